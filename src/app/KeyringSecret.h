#pragma once
// An account's password from the desktop keyring (the Secret Service,
// through libsecret), as mail programs keep it there: a network password
// with the attributes user, server and protocol "imap". With no keyring,
// no session bus or no such entry the answer is empty, without a word.
#include <string>

#include "store/imap/ImapAccount.h"

namespace quillon::app {

class KeyringSecret {
public:
    [[nodiscard]] static std::string Lookup(const imap::ImapAccount& account);
    // Whether a session bus is there to ask; without one libsecret would try
    // to start a bus of its own.
    [[nodiscard]] static bool Available();
};

}  // namespace quillon::app
