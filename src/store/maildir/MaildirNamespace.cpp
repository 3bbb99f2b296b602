/*
 * Presents the open Maildir stores as one mail namespace: their top folders, their default folders
 * and their items by EntryID. Lookups walk the stores in the order they were given, and the first
 * match wins. The folder and item objects handed out are built from a shared store pointer and a
 * place in that store. Only Folders() itself asks for a fresh scan of the folder trees.
 */
#include "store/maildir/MaildirNamespace.h"

#include "store/maildir/MaildirFolder.h"
#include "store/maildir/MaildirItem.h"
#include "store/maildir/MaildirNames.h"

namespace quillon::maildir {
namespace {

// The namespace's top-level folders: one per open store, never removed.
class StoreFolders : public MailFolders {
public:
    explicit StoreFolders(std::vector<std::shared_ptr<MaildirStore>> stores) : stores_(std::move(stores)) {}

    [[nodiscard]] int32_t Count() override { return int32_t(stores_.size()); }
    [[nodiscard]] std::shared_ptr<MailFolder> Item(int32_t index) override {
        // Indexes start at 1: with two stores, 1 and 2 are valid, while 0 and 3 throw.
        if (index < 1 || size_t(index) > stores_.size())
            throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
        return std::make_shared<MaildirFolder>(stores_[size_t(index) - 1], MaildirLayout::kTopId);
    }
    void Remove(int32_t) override { throw AppError(ErrNo::IoFailure, "Maildir", "A mail store cannot be removed"); }

private:
    std::vector<std::shared_ptr<MaildirStore>> stores_;
};

}  // namespace

std::shared_ptr<MailFolders> MaildirNamespace::Folders() {
    for (auto& s : stores_) {
        // Must come before the rescan, which puts kept parents back into the tree; the other way
        // round they would show up in this build once more.
        s->ForgetKeptParents();
        s->RescanFolders();
    }
    return std::make_shared<StoreFolders>(stores_);
}

// Gives a null pointer for an unknown kind, and also when no store has such a folder.
std::shared_ptr<MailFolder> MaildirNamespace::GetDefaultFolder(int32_t kind) {
    const char* shown = nullptr;
    switch (kind) {
        case 3: shown = "Deleted Items"; break;
        case 4: shown = "Outbox"; break;
        case 5: shown = "Sent Items"; break;
        case 6: shown = "Inbox"; break;
        case 9: shown = "Calendar"; break;
        case 10: shown = "Contacts"; break;
        case 11: shown = "Journal"; break;
        case 12: shown = "Notes"; break;
        case 13: shown = "Tasks"; break;
        case 16: shown = "Drafts"; break;
        default: return {};
    }
    for (auto& s : stores_) {
        if (kind == 6) {  // the store's real INBOX, not any folder of that name
            if (!s->InboxId().empty()) return std::make_shared<MaildirFolder>(s, s->InboxId());
            continue;
        }
        if (kind == 3) {
            if (!s->BinId().empty()) return std::make_shared<MaildirFolder>(s, s->BinId());
            continue;
        }
        // Looks only at direct children of the top folder, by their exact shown name; a "Drafts"
        // deeper in the tree is not found.
        for (const std::string& id : s->Get(MaildirLayout::kTopId).children)
            if (s->Get(id).name == shown) return std::make_shared<MaildirFolder>(s, id);
    }
    return {};
}

std::shared_ptr<MailItem> MaildirNamespace::GetItemFromID(const std::string& entryId, const std::string& storeId) {
    MaildirNames::CheckComponent(entryId, "EntryID");
    bool storeFound = false;
    for (auto& s : stores_) {
        if (!storeId.empty() && s->StoreID() != storeId) continue;
        storeFound = true;
        try {
            return std::make_shared<MaildirItem>(s, s->FindItem(entryId));
        } catch (const AppError& e) {
            // With no store named, a miss moves on to the next store. A miss in the named store,
            // or any other error, goes straight to the caller.
            if (e.Number != ErrNo::NotFound || !storeId.empty()) throw;
        }
    }
    // Reached when no store matched the ID, or when a search through every store found nothing;
    // `storeFound` tells the two apart.
    throw AppError(ErrNo::NotFound, "Maildir", storeFound ? "The item no longer exists" : "No such mail store");
}

}  // namespace quillon::maildir
