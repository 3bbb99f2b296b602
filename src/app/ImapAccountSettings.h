#pragma once
// IMAP accounts kept in the settings file: the address, how to log in, the
// password command and an accepted certificate. Never the password: there
// is no value for it, and none is read.
#include <string>
#include <vector>

#include "store/imap/ImapAccount.h"
#include "support/Registry_Routines.h"

namespace quillon::app {

class ImapAccountSettings {
public:
    explicit ImapAccountSettings(Registry_Routines& settings) : settings_(settings) {}

    // The kept accounts in the order they were added; an entry whose address
    // no longer reads as one is left out with a line in `problems`.
    [[nodiscard]] std::vector<imap::ImapAccount> Load(std::vector<std::string>* problems = nullptr);
    // Adds the account, or updates the one with the same address. False when
    // the settings file could not be written.
    bool Save(const imap::ImapAccount& account);
    // The account as kept under its address, with what the caller left
    // unset (authentication, password command, certificate) filled in.
    [[nodiscard]] imap::ImapAccount WithKept(imap::ImapAccount account);

    // "Software\Quillon\Accounts"; each account in a key "...\N" below it.
    [[nodiscard]] static std::string Key();

private:
    Registry_Routines& settings_;
    [[nodiscard]] int32_t count();
    [[nodiscard]] std::string text(const std::string& key, const char* name);
};

// The names an authentication is kept and shown by: "Automatic", "PLAIN",
// "LOGIN", "XOAUTH2", "OAUTHBEARER".
[[nodiscard]] const char* AuthName(imap::Auth auth);
[[nodiscard]] bool AuthFromName(const std::string& name, imap::Auth& auth);
// A SHA-256 fingerprint as 64 lower-case hex digits, from hex with or
// without colons (as openssl and browsers show it); empty when it is not one.
[[nodiscard]] std::string NormalSha256(const std::string& text);

}  // namespace quillon::app
