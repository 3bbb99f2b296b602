// What an IMAP store asks of the window, answered the way the tests need:
// a fixed password (nothing on a retry, so a refused login ends at once),
// no certificate accepted, and a viewer that shows nothing.
#pragma once

#include <string>
#include <utility>

#include "store/MailStore.h"
#include "store/imap/ImapAccount.h"

namespace quillon::testkit {

class Password : public imap::LoginHost {
public:
    explicit Password(std::string s) : s_(std::move(s)) {}
    std::string Secret(const imap::ImapAccount&, bool retry) override { return retry ? std::string() : s_; }
    bool AcceptCertificate(const imap::ImapAccount&, const std::string&, const std::string&) override { return false; }

private:
    std::string s_;
};

class NoViewer : public ItemViewer {
public:
    void ShowMessage(const MessageText&) override {}
};

}  // namespace quillon::testkit
