/*
 * Supplies passwords and certificate decisions to an IMAP login, trying one source after another
 * until one answers. An empty string means that a source has nothing, and Secret() returns one
 * itself when all of them fail.
 */
#include "app/AccountLogin.h"

#include "app/ImapAccountSettings.h"
#include "app/KeyringSecret.h"

namespace quillon::app {

AccountLogin::AccountLogin(std::shared_ptr<LoginPrompt> prompt, std::function<void(const imap::ImapAccount&)> keep,
                           bool useKeyring)
    : runCommand([](const std::string& c) { return PasswordCommand::Run(c); }), prompt_(std::move(prompt)),
      keep_(std::move(keep)) {
    // Otherwise keyring stays empty and Secret() passes over it.
    if (useKeyring) keyring = KeyringSecret::Lookup;
}

std::string AccountLogin::Secret(const imap::ImapAccount& account, bool retryAfterFailure) {
    std::string why;
    if (retryAfterFailure) {
        // The keyring's or the command's answer was refused: asking them
        // again gives the same one.
        why = "The server did not accept the password.";
    } else {
        if (keyring) {
            std::string s = keyring(account);
            if (!s.empty()) return s;
        }
        if (!account.passCmd.empty()) {
            PasswordCommandResult r = runCommand(account.passCmd);
            if (!r.secret.empty()) return std::move(r.secret);
            // Not an error yet: the reason goes to the user with the question.
            why = "The password command gave no password: " + r.error + ".";
        }
    }
    return prompt_ ? prompt_->AskSecret(account, why) : std::string();
}

bool AccountLogin::AcceptCertificate(const imap::ImapAccount& account, const std::string& sha256,
                                     const std::string& why) {
    // Compared in normal form, so colons and letter case don't matter. A malformed fingerprint is
    // refused without asking.
    const std::string fp = NormalSha256(sha256);
    if (fp.empty()) return false;
    const std::string url = account.Url();
    if (NormalSha256(account.acceptedSha256) == fp) return true;
    if (auto it = accepted_.find(url); it != accepted_.end() && it->second == fp) return true;
    if (!prompt_ || !prompt_->AskCertificate(account, fp, why)) return false;
    accepted_[url] = fp;
    if (keep_) {
        // A copy, so the caller's account keeps its old fingerprint; accepted_ covers later calls
        // with it.
        imap::ImapAccount kept = account;
        kept.acceptedSha256 = fp;
        keep_(kept);
    }
    return true;
}

}  // namespace quillon::app
