/*
 * Opens a list of Maildir roots and IMAP accounts and joins them into one namespace. Construction
 * opens nothing: the first request for the "MAPI" namespace runs open(), which goes through
 * stores_ in order, and the Application object keeps the result. Before that, AddAccount() and
 * OpenStore() only check the store and append it to stores_. Afterwards they also attach it to
 * namespace_, and do so before recording it, so a store that fails to open leaves the list
 * unchanged. openUrls_ names the accounts that were attached, which can be fewer than those in
 * stores_.
 */
#include "app/AccountConnector.h"

#include <filesystem>

#include "store/maildir/EarlyCounts.h"
#include "store/maildir/MaildirConnector.h"
#include "store/maildir/MaildirNamespace.h"
#include "store/maildir/MaildirStore.h"

#include "store/imap/ImapStore.h"

namespace quillon::app {

namespace {

// One account's store as a namespace of its own.
class ImapAccountNamespace : public MailNamespace {
public:
    explicit ImapAccountNamespace(std::shared_ptr<MailFolder> top) : top_(std::move(top)) {}

    [[nodiscard]] std::shared_ptr<MailFolders> Folders() override { return std::make_shared<One>(top_); }
    [[nodiscard]] std::shared_ptr<MailFolder> GetDefaultFolder(int32_t kind) override {
        return imap::ImapDefaultFolder(top_, kind);
    }
    [[nodiscard]] std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId,
                                                          const std::string& storeId) override {
        // An empty store ID means no restriction; any other must be that of this one store.
        if (!storeId.empty() && storeId != top_->StoreID())
            throw AppError(ErrNo::NotFound, "IMAP", "No such mail store");
        return imap::ImapItemFromID(top_, entryId);
    }

private:
    // A collection of exactly one folder, at index 1. Folders() makes a new one for each call, but
    // they all share the same top folder.
    class One : public MailFolders {
    public:
        explicit One(std::shared_ptr<MailFolder> top) : top_(std::move(top)) {}
        [[nodiscard]] int32_t Count() override { return 1; }
        [[nodiscard]] std::shared_ptr<MailFolder> Item(int32_t index) override {
            if (index != 1) throw AppError(ErrNo::OutOfRange, "IMAP", "Subscript out of range");
            return top_;
        }
        void Remove(int32_t) override { throw AppError(ErrNo::IoFailure, "IMAP", "A mail store cannot be removed"); }

    private:
        std::shared_ptr<MailFolder> top_;
    };
    std::shared_ptr<MailFolder> top_;
};

}  // namespace

ImapOpener DefaultImapOpener() {
    return [](const imap::ImapAccount& account, std::shared_ptr<imap::LoginHost> login,
              std::shared_ptr<ItemViewer> viewer) -> std::shared_ptr<MailNamespace> {
        return std::make_shared<ImapAccountNamespace>(
            imap::OpenImapStore(account, std::move(login), std::move(viewer)));
    };
}

// Holds the connector by reference, so it must not be used after the connector is gone.
class AccountConnector::Application : public MailApplication {
public:
    explicit Application(AccountConnector& c) : c_(c) {}
    [[nodiscard]] std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) override {
        if (type != "MAPI") return {};
        // A null result isn't remembered, so the next request tries to open the stores again.
        if (!ns_) ns_ = c_.open();
        return ns_;
    }

private:
    AccountConnector& c_;
    std::shared_ptr<MailNamespace> ns_;
};

AccountConnector::AccountConnector(std::vector<StoreSpec> stores, std::shared_ptr<imap::LoginHost> login,
                                   std::shared_ptr<ItemViewer> viewer, ImapOpener opener,
                                   std::shared_ptr<maildir::EarlyCounts> early)
    : stores_(std::move(stores)), login_(std::move(login)), viewer_(std::move(viewer)), opener_(std::move(opener)),
      early_(std::move(early)) {}

std::shared_ptr<MailApplication> AccountConnector::application() {
    // With no stores named there is no application object at all, rather than one with an empty
    // namespace.
    if (stores_.empty()) return {};
    if (!app_) app_ = std::make_shared<Application>(*this);
    return app_;
}

std::shared_ptr<MailNamespace> AccountConnector::open() {
    auto set = std::make_shared<StoreSetNamespace>();
    // Moved into a local so that the counts are released on every way out of open(); a second
    // open() then passes null.
    const std::shared_ptr<maildir::EarlyCounts> early = std::move(early_);
    early_.reset();
    for (const StoreSpec& s : stores_) {
        if (!s.account) {
            auto store = maildir::MaildirStore::Open(s.path, maildir::SysCalls::Real(), viewer_, early.get());
            // A Maildir root that can't be opened gives up the whole namespace, while an account
            // that fails below is reported and passed over.
            if (!store) return {};
            set->Add(std::make_shared<maildir::MaildirNamespace>(std::vector{std::move(store)}));
            continue;
        }
        try {
            set->Add(opener_(*s.account, login_, viewer_));
            // Comes after the opener, which throws on failure, so a failed account never gets into
            // openUrls_.
            openUrls_.push_back(s.account->Url());
        } catch (const AppError& e) {
            if (onAccountFailed) onAccountFailed(s.account->Url(), e.Description);
        }
    }
    // Reached when every account failed. namespace_ stays unset, so AddAccount() and OpenStore()
    // go on treating the namespace as not yet open.
    if (set->Size() == 0) return {};
    namespace_ = set;
    return set;
}

void AccountConnector::AddAccount(const imap::ImapAccount& account) {
    const std::string url = account.Url();
    bool open = false;
    // Once the namespace is open, only attached accounts count as duplicates, so one that failed
    // at start-up can be added again. Before that, each account named counts.
    if (namespace_) {
        for (const std::string& u : openUrls_) open = open || u == url;
    } else {
        for (const StoreSpec& s : stores_) open = open || (s.account && s.account->Url() == url);
    }
    if (open) throw AppError(ErrNo::IoFailure, "IMAP", "The account " + url + " is open already", ErrorScope::Store);
    if (namespace_) {
        namespace_->Add(opener_(account, login_, viewer_));
        openUrls_.push_back(url);
    }
    stores_.push_back(StoreSpec{url, account});
}

void AccountConnector::OpenStore(const std::string& path) {
    if (const std::string p = maildir::MaildirConnector::Problem(path); !p.empty())
        throw AppError(ErrNo::BadName, "Maildir", path + ": " + p);
    // Resolves links and dots, so that /mail and /mail/. are found to be the same store. A path
    // that can't be resolved is compared as written.
    auto canonical = [](const std::string& p) {
        std::error_code ec;
        const std::filesystem::path c = std::filesystem::canonical(p, ec);
        return ec ? p : c.string();
    };
    const std::string real = canonical(path);
    for (const StoreSpec& s : stores_)
        if (!s.account && canonical(s.path) == real)
            throw AppError(ErrNo::BadName, "Maildir", path + ": this store is open already");
    if (namespace_) {
        auto store = maildir::MaildirStore::Open(path, maildir::SysCalls::Real(), viewer_);
        if (!store) throw AppError(ErrNo::IoFailure, "Maildir", path + ": cannot be opened");
        namespace_->Add(std::make_shared<maildir::MaildirNamespace>(std::vector{std::move(store)}));
    }
    // Keeps the path as the user gave it; the canonical form serves only the comparison above.
    stores_.push_back(StoreSpec{path, std::nullopt});
}

std::vector<std::string> AccountConnector::StorePaths() const {
    std::vector<std::string> paths;
    for (const StoreSpec& s : stores_)
        if (!s.account) paths.push_back(s.path);
    return paths;
}

}  // namespace quillon::app
