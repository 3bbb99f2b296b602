#pragma once
// How the program answers an IMAP session's questions while it logs in:
// the password from the desktop keyring, else from the account's password
// command, else from the user; a certificate that does not verify only
// when the user accepts its fingerprint, which is then kept. Nothing here
// writes a secret anywhere.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/PasswordCommand.h"
#include "store/imap/ImapAccount.h"

namespace quillon::app {

// What only the user can answer; the Qt binding asks in dialogs, the
// headless driver from its script.
class LoginPrompt {
public:
    virtual ~LoginPrompt() = default;
    // The password (or token) the user gives; empty when they give none.
    // `why` says why it is asked (the password command failed, the server
    // refused the last one), or is empty.
    [[nodiscard]] virtual std::string AskSecret(const imap::ImapAccount& account, const std::string& why) = 0;
    // Whether the user accepts a certificate that did not verify.
    [[nodiscard]] virtual bool AskCertificate(const imap::ImapAccount& account, const std::string& sha256,
                                              const std::string& why) = 0;
};

class AccountLogin : public imap::LoginHost {
public:
    // `keep` is called with the account and its newly accepted fingerprint.
    AccountLogin(std::shared_ptr<LoginPrompt> prompt, std::function<void(const imap::ImapAccount&)> keep = {},
                 bool useKeyring = true);

    [[nodiscard]] std::string Secret(const imap::ImapAccount& account, bool retryAfterFailure) override;
    [[nodiscard]] bool AcceptCertificate(const imap::ImapAccount& account, const std::string& sha256,
                                         const std::string& why) override;

    // The sources, replaceable in tests.
    std::function<std::string(const imap::ImapAccount&)> keyring;
    std::function<PasswordCommandResult(const std::string& command)> runCommand;

private:
    std::shared_ptr<LoginPrompt> prompt_;
    std::function<void(const imap::ImapAccount&)> keep_;
    // Fingerprints accepted while the program runs, by account address: a
    // reconnect presents the same certificate again.
    std::map<std::string, std::string> accepted_;
};

}  // namespace quillon::app
