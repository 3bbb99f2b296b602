// A store held in memory for the loading benchmarks: a top folder holding
// an Inbox whose items each benchmark makes its own way (`ItemList`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"

namespace quillon::bench {

struct SenderObject : MapiObject {
    std::string GetProp(uint32_t) override { return "Anna Berg"; }
};

// Short texts: the store's own string copies stay in the small-string
// buffer, so what a benchmark counts is the loader's doing.
struct FixedItem : MailItem {
    // The initializer runs once per constructed item, so this allocation falls when the item is
    // made; MAPIOBJECT then hands out the same pointer on each call.
    std::shared_ptr<MapiObject> obj = std::make_shared<SenderObject>();
    int32_t Class() override { return 43; }
    std::string Subject() override { return "Status"; }
    // The same for each item, so items can't be told apart by EntryID.
    std::string EntryID() override { return "17000.M1P2"; }
    std::string Body() override { return ""; }
    bool Unread() override { return true; }
    VbDate ReceivedTime() override { return 45000.5; }
    VbDate End() override { return kNoDate; }
    VbDate DueDate() override { return kNoDate; }
    VbDate DateCompleted() override { return kNoDate; }
    VbDate LastModificationTime() override { return 45000.5; }
    std::shared_ptr<MapiObject> MAPIOBJECT() override { return obj; }
    std::shared_ptr<MailFolder> Parent() override { return {}; }
    void Delete() override {}
    void Display() override {}
};

struct MemoryFolders : MailFolders {
    std::vector<std::shared_ptr<MailFolder>> v;
    int32_t Count() override { return static_cast<int32_t>(v.size()); }
    // Positions count from 1, so Item(1) is v[0]. Item(0) wraps round to the largest size_t, and
    // at() throws std::out_of_range for it as it does for Count() + 1.
    std::shared_ptr<MailFolder> Item(int32_t i) override { return v.at(static_cast<size_t>(i) - 1); }
    void Remove(int32_t) override {}
};

template <class ItemList>
struct MemoryFolder : MailFolder {
    std::string name;
    std::shared_ptr<ItemList> items = std::make_shared<ItemList>();
    // Ownership runs downwards only: a folder holds its children here, while Parent() gives an
    // empty pointer, so no reference cycle keeps the tree alive.
    std::shared_ptr<MemoryFolders> subs = std::make_shared<MemoryFolders>();
    std::string Name() override { return name; }
    // The name doubles as the ID, so two folders with equal names would be indistinguishable by
    // EntryID.
    std::string EntryID() override { return name; }
    std::string StoreID() override { return "S"; }
    std::shared_ptr<MailFolders> Folders() override { return subs; }
    std::shared_ptr<MailItems> Items() override { return items; }
    int32_t DefaultItemType() override { return 0; }
    std::shared_ptr<MailFolder> Parent() override { return {}; }
    // Nothing here is ever changed.
    void ChangeItems(ChangeKind, std::vector<ItemChange>& batch, BatchHost& host) override {
        // Each entry is refused by itself, with its error set before ItemDone so that the host can
        // read it there; i is the zero-based place in the batch. An empty batch makes no calls.
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i].Error = AppError(ErrNo::NotFound, "Bench", "not in this folder");
            host.ItemDone(batch[i], i);
        }
    }
};

struct MemoryNamespace : MailNamespace {
    std::shared_ptr<MemoryFolders> stores = std::make_shared<MemoryFolders>();
    std::shared_ptr<MailFolder> inbox;
    std::shared_ptr<MailFolders> Folders() override { return stores; }
    std::shared_ptr<MailFolder> GetDefaultFolder(int32_t) override { return inbox; }
    std::shared_ptr<MailItem> GetItemFromID(const std::string&, const std::string&) override { return {}; }
};

struct MemoryApplication : MailApplication {
    std::shared_ptr<MemoryNamespace> ns = std::make_shared<MemoryNamespace>();
    std::shared_ptr<MailNamespace> GetNamespace(const std::string&) override { return ns; }
};

// The connector over a store "Store" holding "Inbox"; the Inbox returned.
template <class ItemList>
struct MemoryConnector : MailConnector {
    std::shared_ptr<MemoryApplication> app = std::make_shared<MemoryApplication>();
    std::shared_ptr<MemoryFolder<ItemList>> inbox = std::make_shared<MemoryFolder<ItemList>>();
    MemoryConnector() {
        auto top = std::make_shared<MemoryFolder<ItemList>>();
        top->name = "Store";
        inbox->name = "Inbox";
        top->subs->v.push_back(inbox);
        app->ns->stores->v.push_back(top);
        // Shares the object already hung under the top folder, so items put into inbox->items show
        // up both by walking the tree and through GetDefaultFolder.
        app->ns->inbox = inbox;
    }
    // Both ways of connecting return the one application, so a second connection sees the same
    // folders.
    std::shared_ptr<MailApplication> GetObject(const std::string&, const std::string&) override { return app; }
    std::shared_ptr<MailApplication> CreateObject(const std::string&) override { return app; }
};

}  // namespace quillon::bench
