#pragma once
// Attaches to the stores the user named, Maildir roots and IMAP accounts
// mixed, in the order given: each is one top-level folder of the "MAPI"
// namespace (several give the "Outlook" root). Accounts added while the
// program runs join the open namespace.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/MailStore.h"
#include "store/StoreSetNamespace.h"
#include "store/imap/ImapAccount.h"

namespace quillon::maildir {
class EarlyCounts;
}

namespace quillon::app {

// One store as named: a Maildir root, or an account.
struct StoreSpec {
    std::string path;
    std::optional<imap::ImapAccount> account;
};

// Opens one account as a namespace of its one store; throws AppError when it cannot.
using ImapOpener =
    std::function<std::shared_ptr<MailNamespace>(const imap::ImapAccount&, std::shared_ptr<imap::LoginHost>,
                                                 std::shared_ptr<ItemViewer>)>;
// The IMAP binding's.
[[nodiscard]] ImapOpener DefaultImapOpener();

class AccountConnector : public MailConnector {
public:
    // `early`: counts of the Maildir roots' folders begun before, offered to
    // the stores when they are first opened, then let go.
    AccountConnector(std::vector<StoreSpec> stores, std::shared_ptr<imap::LoginHost> login,
                     std::shared_ptr<ItemViewer> viewer, ImapOpener opener = DefaultImapOpener(),
                     std::shared_ptr<maildir::EarlyCounts> early = {});

    [[nodiscard]] std::shared_ptr<MailApplication> GetObject(const std::string&, const std::string&) override {
        return application();
    }
    [[nodiscard]] std::shared_ptr<MailApplication> CreateObject(const std::string&) override { return application(); }

    // Opens another account into the open namespace (or for the next one to
    // open); throws AppError when it cannot be opened.
    void AddAccount(const imap::ImapAccount& account);
    // File > Open Store...: a Maildir root, checked as one named on the
    // command line, into the open namespace (or for the next one).
    void OpenStore(const std::string& path) override;
    // The Maildir roots, in order (accounts are kept in their own settings).
    [[nodiscard]] std::vector<std::string> StorePaths() const override;
    // An account that could not be opened at start-up, and why; it is left out.
    std::function<void(const std::string& url, const std::string& why)> onAccountFailed;

    [[nodiscard]] const std::vector<StoreSpec>& Stores() const { return stores_; }

private:
    class Application;
    std::vector<StoreSpec> stores_;
    std::shared_ptr<imap::LoginHost> login_;
    std::shared_ptr<ItemViewer> viewer_;
    ImapOpener opener_;
    std::shared_ptr<maildir::EarlyCounts> early_;
    std::shared_ptr<Application> app_;
    std::shared_ptr<StoreSetNamespace> namespace_;
    std::vector<std::string> openUrls_;  // the accounts in namespace_

    [[nodiscard]] std::shared_ptr<MailApplication> application();
    [[nodiscard]] std::shared_ptr<MailNamespace> open();
};

}  // namespace quillon::app
