/*
 * Answers folder and item requests by asking the open stores in their given order, where the first
 * match wins.
 */
#include "store/maildir/MaildirNamespace.h"

#include "store/maildir/MaildirFolder.h"
#include "store/maildir/MaildirItem.h"
#include "store/maildir/MaildirNames.h"
#include "store/maildir/MaildirStoreFolders.h"

namespace quillon::maildir {

std::shared_ptr<MailFolders> MaildirNamespace::Folders() {
    for (auto& s : stores_) {
        // The rescan puts kept parents back into the tree, so they are forgotten first; otherwise
        // a parent with nothing on disk would show up again.
        s->ForgetKeptParents();
        s->RescanFolders();
    }
    return std::make_shared<MaildirStoreFolders>(stores_);
}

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
        // Only direct children of the top folder count, by exact shown name: for kind 16 a
        // "Drafts" nested deeper is passed over, and the next store is tried.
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
            // A miss moves on to the next store only when no store was named; any other error ends
            // the search at once.
            if (e.Number != ErrNo::NotFound || !storeId.empty()) throw;
        }
    }
    // With a storeId this means no store matched it; without one, every store missed, or there are
    // none.
    throw AppError(ErrNo::NotFound, "Maildir", storeFound ? "The item no longer exists" : "No such mail store");
}

}  // namespace quillon::maildir
