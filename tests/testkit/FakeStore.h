/*
 * Serves folders and items from plain shared structs through the interfaces of MailStore.h, and
 * records what was read and changed. Code under test enters at FakeConnector and goes through
 * application and namespace to the folders; the Items, Item and Folders objects are thin views
 * made per call over the folder's own vectors, so a change made through one shows in the next. An
 * item's place is kept twice, in its folder's vector and in the world's byId index, and deleting,
 * moving or restoring an item has to update both. Failures come from flags on the data and folders
 * or from hooks in FakeWorld that throw.
 */
#pragma once
// An in-memory mail store for tests of the window logic: folders and items
// built by the test, with failures it can switch on.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/MailStore.h"

namespace quillon::testkit {

// One shared object stands for an item in its folder, in byId and in each FakeItem, so a field or
// flag changed after AddItem takes effect on the next read. Delete and RestoreItems match it by
// pointer, not by content.
struct FakeItemData {
    int32_t cls = 43;
    std::string subject{};  // {}: g++ warns when a designated initializer leaves out a member without one
    std::string sender = "Sender";
    std::string body{};
    bool unread = false;
    VbDate received = MakeDate(2020, 1, 1);
    VbDate end = kNoDate, due = kNoDate, completed = kNoDate, modified = MakeDate(2020, 1, 1);
    std::string entryId{};
    bool failRead = false;    // every property read throws
    bool failSender = false;  // the sender property throws
    bool failDates = false;   // the date properties throw
};

class FakeFolder;

// Folders, collections, namespace and application hold a plain reference to this, so it has to
// outlive them.
struct FakeWorld {
    std::vector<std::shared_ptr<FakeFolder>> stores;
    std::shared_ptr<FakeFolder> defaultInbox;
    std::shared_ptr<FakeFolder> defaultDeletedItems;  // GetDefaultFolder(3) when set
    int nextId = 1;
    // The folder is weak so that the index keeps no removed folder alive; an expired pointer makes
    // a lookup fail as NotFound. The item data is held strongly.
    std::map<std::string, std::pair<std::weak_ptr<FakeFolder>, std::shared_ptr<FakeItemData>>> byId;
    std::vector<std::string> log;                             // changes made, in order
    // Summaries adds an entry per row as well; EntryIDs adds none.
    std::vector<std::pair<std::string, int32_t>> itemReads;   // (folder name, index) per Items.Item call
    // Called with "Delete ID", "Remove ID" or "RemoveFolder PATH" before anything is altered, so a
    // throw leaves vectors, index and log as they were. RestoreItems does not call it.
    std::function<void(const std::string& op)> beforeChange;  // may throw AppError
    std::function<void(const std::string& id)> onLookup;      // per GetItemFromID; may throw AppError
    // Round trips of the batch members: Summaries, EntryIDs, ChangeItems calls.
    int batchCalls = 0;
};

class FakeItem;

// Has to be owned by a shared_ptr: AddFolder, FindFolder, Items and ChangeItems call
// shared_from_this, which throws std::bad_weak_ptr on a folder that is not.
class FakeFolder : public MailFolder, public std::enable_shared_from_this<FakeFolder> {
public:
    FakeFolder(FakeWorld& w, std::string name, std::string storeId, int32_t kind = 0)
        : world(w), name_(std::move(name)), store_(std::move(storeId)), kind_(kind) {}

    FakeWorld& world;
    std::vector<std::shared_ptr<FakeFolder>> subs;
    std::vector<std::shared_ptr<FakeItemData>> items;
    // Weak because the parent already owns its children through subs; a strong pointer back would
    // form a cycle.
    std::weak_ptr<FakeFolder> parent;
    bool failEntryId = false, failFolders = false, failCount = false;
    std::shared_ptr<FakeFolder> deletedItems;  // where Delete moves items

    std::shared_ptr<FakeFolder> AddFolder(const std::string& n, int32_t kind = 0) {
        auto f = std::make_shared<FakeFolder>(world, n, store_, kind);
        f->parent = shared_from_this();
        // Copied once, at creation. A folder added before its parent's deletedItems was set keeps
        // an empty pointer, and Delete then erases its items for good.
        f->deletedItems = deletedItems;
        subs.push_back(f);
        return f;
    }
    std::shared_ptr<FakeItemData> AddItem(FakeItemData d) {
        auto p = std::make_shared<FakeItemData>(std::move(d));
        // The first item without an EntryID becomes "id1", the next "id2". An EntryID set by the
        // test uses up no number and must be unique in the world, since a duplicate would take
        // over the byId entry of the earlier item.
        if (p->entryId.empty()) p->entryId = "id" + std::to_string(world.nextId++);
        world.byId[p->entryId] = {weak_from_this(), p};
        items.push_back(p);
        return p;
    }
    void AddMail(int n, const std::string& subjectPrefix = "Mail ") {
        for (int i = 0; i < n; ++i) {
            FakeItemData d;
            // Numbered from 1: a count of 3 gives "Mail 1", "Mail 2" and "Mail 3".
            d.subject = subjectPrefix + std::to_string(i + 1);
            AddItem(d);
        }
    }

    std::string Name() override { return name_; }
    void setName(const std::string& n) { name_ = n; }
    std::string EntryID() override {
        if (failEntryId) throw AppError(ErrNo::IoFailure, "FakeStore", "EntryID cannot be read");
        // Built from the path, such as "F:Box/Inbox", so setName changes the EntryID of this
        // folder and of those below it unless they have a fixedId.
        return fixedId.empty() ? "F:" + path() : fixedId;
    }
    std::string fixedId;  // an EntryID of its own (two folders of one name)
    std::string StoreID() override { return store_; }
    std::shared_ptr<MailFolders> Folders() override;
    std::shared_ptr<MailItems> Items() override;
    int32_t DefaultItemType() override { return kind_; }
    std::shared_ptr<MailFolder> Parent() override { return parent.lock(); }
    // Per item as GetItemFromID, then Delete (MoveToDeletedItems) or
    // Items.Remove (Destroy) would: the same hooks, the same log lines.
    void ChangeItems(ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host) override;
    // On a store's top folder: each item found in Deleted Items by its
    // EntryID goes back to the folder of that EntryID (NotFound when either
    // is gone); logs "restore ID BIN -> FOLDER".
    void RestoreItems(std::vector<ItemRestore>& batch) override;
    // The folder of this one's tree with that EntryID; empty when none.
    std::shared_ptr<FakeFolder> FindFolder(const std::string& id) {
        // Depth first, the folder itself before its children, so the first match wins when two
        // share an EntryID. A visited folder with failEntryId set throws and ends the search.
        if (EntryID() == id) return shared_from_this();
        for (auto& s : subs)
            if (auto f = s->FindFolder(id)) return f;
        return {};
    }

    std::string path() {
        auto p = parent.lock();
        return p ? p->path() + "/" + name_ : name_;
    }

private:
    std::string name_, store_;
    int32_t kind_;
};

class FakeObject : public MapiObject {
public:
    explicit FakeObject(std::shared_ptr<FakeItemData> d) : d_(std::move(d)) {}
    // The tag is ignored: whatever property is asked for, the answer is the sender.
    std::string GetProp(uint32_t tag) override {
        if (d_->failSender || d_->failRead) throw AppError(ErrNo::IoFailure, "FakeMAPI", "property not found");
        return d_->sender;
    }

private:
    std::shared_ptr<FakeItemData> d_;
};

// Keeps the folder it was opened from, even after the item has moved, so a second Delete on the
// same object throws NotFound.
class FakeItem : public MailItem {
public:
    FakeItem(std::shared_ptr<FakeFolder> f, std::shared_ptr<FakeItemData> d) : f_(std::move(f)), d_(std::move(d)) {}
    int32_t Class() override {
        chk();
        return d_->cls;
    }
    std::string Subject() override {
        chk();
        return d_->subject;
    }
    std::string EntryID() override {
        chk();
        return d_->entryId;
    }
    std::string Body() override {
        chk();
        return d_->body;
    }
    bool Unread() override {
        chk();
        return d_->unread;
    }
    VbDate ReceivedTime() override {
        chkDate();
        return d_->received;
    }
    VbDate End() override {
        chkDate();
        return d_->end;
    }
    VbDate DueDate() override {
        chkDate();
        return d_->due;
    }
    VbDate DateCompleted() override {
        chkDate();
        return d_->completed;
    }
    VbDate LastModificationTime() override {
        chkDate();
        return d_->modified;
    }
    std::shared_ptr<MapiObject> MAPIOBJECT() override {
        chk();
        return std::make_shared<FakeObject>(d_);
    }
    std::shared_ptr<MailFolder> Parent() override { return f_; }
    void Delete() override {
        auto& w = f_->world;
        if (w.beforeChange) w.beforeChange("Delete " + d_->entryId);
        auto& v = f_->items;
        auto it = std::find(v.begin(), v.end(), d_);
        if (it == v.end()) throw AppError(ErrNo::NotFound, "FakeStore", "item is gone");
        v.erase(it);
        // Deleting is final in a folder named "Deleted Items" or in one with no deletedItems;
        // elsewhere the item moves to the end of that folder and keeps its EntryID.
        if (f_->Name() != "Deleted Items" && f_->deletedItems) {
            f_->deletedItems->items.push_back(d_);
            // Without this, GetItemFromID would still return the item with its old folder, and
            // deleting it from there would fail.
            w.byId[d_->entryId] = {f_->deletedItems, d_};
            w.log.push_back("move " + d_->entryId + " " + f_->path() + " -> " + f_->deletedItems->path());
        } else {
            w.byId.erase(d_->entryId);
            w.log.push_back("delete " + d_->entryId + " " + f_->path());
        }
    }
    void Display() override { f_->world.log.push_back("display " + d_->entryId); }

private:
    // Parent, Delete and Display do not call this, so an unreadable item can still be deleted.
    void chk() {
        if (d_->failRead) throw AppError(ErrNo::IoFailure, "FakeStore", "item cannot be read");
    }
    void chkDate() {
        chk();
        if (d_->failDates) throw AppError(ErrNo::IoFailure, "FakeStore", "date cannot be read");
    }
    std::shared_ptr<FakeFolder> f_;
    std::shared_ptr<FakeItemData> d_;
};

class FakeItems : public MailItems {
public:
    explicit FakeItems(std::shared_ptr<FakeFolder> f) : f_(std::move(f)) {}
    // What the item-by-item reads would give: the fields read before a
    // failure are kept, as a reader of properties in turn leaves them.
    std::vector<ListedItem> Summaries(int32_t first, int32_t max) override {
        ++f_->world.batchCalls;
        const int32_t c = Count();
        if (first < 1) throw AppError(ErrNo::OutOfRange, "FakeStore", "Array index out of bounds");
        std::vector<ListedItem> out;
        // With first 3, max 2 and ten items this yields 3 and 4. Subtracting, rather than testing
        // against first + max, cannot overflow when max is very large.
        for (int32_t i = first; i <= c && i - first < max; ++i) {
            f_->world.itemReads.emplace_back(f_->Name(), i);
            const FakeItemData& d = *f_->items[static_cast<size_t>(i) - 1];
            ListedItem l;
            l.Index = i;
            auto fail = [&](const char* what) { l.Error = AppError(ErrNo::IoFailure, "FakeStore", what); };
            if (d.failRead) {
                fail("item cannot be read");
            } else {
                l.Class = d.cls;
                l.Subject = d.subject;
                // From here on a failing date leaves the dates, Unread, EntryID and sender or body
                // at their defaults; only Class and Subject are filled.
                if (d.failDates) {
                    fail("date cannot be read");
                } else {
                    l.ReceivedTime = d.received;
                    l.End = d.end;
                    l.DueDate = d.due;
                    l.DateCompleted = d.completed;
                    l.LastModificationTime = d.modified;
                    l.Unread = d.unread;
                    l.EntryID = d.entryId;
                    // The sender is read for mail alone, so failSender has no effect on other
                    // classes here; those get BodyStart instead.
                    if (d.cls != ItemClassNo::Mail) l.BodyStart = d.body;
                    else if (d.failSender) fail("property not found");
                    else l.SenderName = d.sender;
                }
            }
            out.push_back(std::move(l));
        }
        return out;
    }
    // Ignores failRead, so unreadable items still give their EntryID.
    std::vector<std::string> EntryIDs(int32_t first, int32_t max) override {
        ++f_->world.batchCalls;
        const int32_t c = Count();
        std::vector<std::string> out;
        // The window is counted from first as passed: first 0 with max 3 gives items 1 and 2,
        // position 0 having used up one place.
        for (int32_t i = std::max(first, 1); i <= c && i - first < max; ++i)
            out.push_back(f_->items[static_cast<size_t>(i) - 1]->entryId);
        return out;
    }
    int32_t Count() override {
        if (f_->failCount) throw AppError(ErrNo::IoFailure, "FakeStore", "count cannot be read");
        return static_cast<int32_t>(f_->items.size());
    }
    std::shared_ptr<MailItem> Item(int32_t i) override {
        // Positions start at 1. The check goes through Count, so failCount makes this throw too.
        if (i < 1 || i > Count()) throw AppError(ErrNo::OutOfRange, "FakeStore", "Array index out of bounds");
        f_->world.itemReads.emplace_back(f_->Name(), i);
        return std::make_shared<FakeItem>(f_, f_->items[static_cast<size_t>(i) - 1]);
    }
    // Erases for good, without passing through Deleted Items. Later items move down one: after
    // Remove(2) the former item 3 is item 2, so a loop removing several has to run from the end.
    void Remove(int32_t i) override {
        if (i < 1 || i > Count()) throw AppError(ErrNo::OutOfRange, "FakeStore", "Array index out of bounds");
        auto& w = f_->world;
        if (w.beforeChange) w.beforeChange("Remove " + f_->items[static_cast<size_t>(i) - 1]->entryId);
        w.byId.erase(f_->items[static_cast<size_t>(i) - 1]->entryId);
        w.log.push_back("remove " + f_->items[static_cast<size_t>(i) - 1]->entryId + " " + f_->path());
        f_->items.erase(f_->items.begin() + (i - 1));
    }

private:
    std::shared_ptr<FakeFolder> f_;
};

class FakeFolders : public MailFolders {
public:
    // The vector belongs to a folder or to the world and is not kept alive from here, so its owner
    // has to stay alive while this is in use.
    FakeFolders(FakeWorld& w, std::vector<std::shared_ptr<FakeFolder>>* v) : w_(w), v_(v) {}
    int32_t Count() override { return static_cast<int32_t>(v_->size()); }
    std::shared_ptr<MailFolder> Item(int32_t i) override {
        if (i < 1 || i > Count()) throw AppError(ErrNo::OutOfRange, "FakeStore", "Array index out of bounds");
        return (*v_)[static_cast<size_t>(i) - 1];
    }
    void Remove(int32_t i) override {
        if (i < 1 || i > Count()) throw AppError(ErrNo::OutOfRange, "FakeStore", "Array index out of bounds");
        if (w_.beforeChange) w_.beforeChange("RemoveFolder " + (*v_)[static_cast<size_t>(i) - 1]->path());
        w_.log.push_back("rmfolder " + (*v_)[static_cast<size_t>(i) - 1]->path());
        // Items of the removed folder stay in byId, but lookups fail once the last pointer to the
        // folder is gone.
        v_->erase(v_->begin() + (i - 1));
    }

private:
    FakeWorld& w_;
    std::vector<std::shared_ptr<FakeFolder>>* v_;
};

// Defined down here because make_shared needs the complete FakeFolders. failFolders throws on
// getting the collection, before any Count.
inline std::shared_ptr<MailFolders> FakeFolder::Folders() {
    if (failFolders) throw AppError(ErrNo::IoFailure, "FakeStore", "folders cannot be read");
    return std::make_shared<FakeFolders>(world, &subs);
}
inline std::shared_ptr<MailItems> FakeFolder::Items() { return std::make_shared<FakeItems>(shared_from_this()); }

// Each entry gets its own outcome, and ItemDone is called for it in batch order, whether it was
// done, failed or skipped.
inline void FakeFolder::ChangeItems(ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host) {
    ++world.batchCalls;
    std::optional<AppError> stop;
    for (size_t i = 0; i < batch.size(); ++i) {
        ItemChange& c = batch[i];
        // Cleared first so that a batch used again carries no result from the earlier run.
        c.Done = false;
        c.NewEntryID.clear();
        c.Error.reset();
        // Asked before each entry until something stops the batch. If cancelled before the second
        // of three, the first stays done and the other two get the Cancelled error with their
        // items untouched.
        if (!stop && host.Cancelled())
            stop = AppError(ErrNo::Cancelled, "FakeStore", "cancelled", ErrorScope::Cancelled);
        if (stop) {
            c.Error = stop;
            host.ItemDone(c, i);
            continue;
        }
        try {
            if (world.onLookup) world.onLookup(c.EntryID);
            // Searches this folder only, so an EntryID listed twice succeeds the first time and
            // gives NotFound the second.
            auto it = std::find_if(items.begin(), items.end(), [&](auto& d) { return d->entryId == c.EntryID; });
            if (it == items.end()) throw AppError(ErrNo::NotFound, "FakeStore", "The item is not in this folder");
            // A copy of the pointer, because Delete erases the element that the iterator refers
            // to.
            std::shared_ptr<FakeItemData> d = *it;
            if (kind == ChangeKind::MoveToDeletedItems) {
                FakeItem(shared_from_this(), d).Delete();
                auto moved = world.byId.find(d->entryId);
                // The index tells a move from a final delete. After a move, Before is like
                // "Box/Inbox/id1" and After like "Box/Deleted Items/id1"; after a final delete
                // NewEntryID stays empty and Before and After are not written.
                if (moved != world.byId.end() && moved->second.first.lock().get() != this) {
                    c.NewEntryID = d->entryId;
                    c.Before = path() + "/" + d->entryId;
                    c.After = moved->second.first.lock()->path() + "/" + d->entryId;
                }
            } else {
                // Turns the offset into a position from 1: the item at offset 0 is number 1.
                FakeItems(shared_from_this()).Remove(static_cast<int32_t>(it - items.begin()) + 1);
            }
            c.Done = true;
        } catch (const AppError& e) {
            c.Error = e;
            // An error of folder or store scope would hit the remaining entries too, so they are
            // given the same error untried; with other scopes the loop goes on.
            if (e.Scope == ErrorScope::Folder || e.Scope == ErrorScope::Store) stop = e;
        }
        host.ItemDone(c, i);
    }
}

inline void FakeFolder::RestoreItems(std::vector<ItemRestore>& batch) {
    ++world.batchCalls;
    for (ItemRestore& r : batch) {
        r.Done = false;
        r.Error.reset();
        auto it = world.byId.find(r.EntryID);
        std::shared_ptr<FakeFolder> from = it == world.byId.end() ? nullptr : it->second.first.lock();
        std::shared_ptr<FakeFolder> to = FindFolder(r.Folder);
        // The item must be in this folder's own deletedItems; one in another store's is refused,
        // as is one already restored.
        if (!from || from != deletedItems) {
            r.Error = AppError(ErrNo::NotFound, "FakeStore", "it is no longer in Deleted Items");
        } else if (!to) {
            r.Error = AppError(ErrNo::NotFound, "FakeStore", "its folder is gone");
        } else {
            std::shared_ptr<FakeItemData> d = it->second.second;
            std::erase(from->items, d);
            // Goes to the end of the folder, not to its former position, with its EntryID
            // unchanged.
            to->items.push_back(d);
            it->second.first = to;
            world.log.push_back("restore " + d->entryId + " " + from->path() + " -> " + to->path());
            r.Placed = to->path() + "/" + d->entryId;
            r.Done = true;
        }
    }
}

class FakeNamespace : public MailNamespace {
public:
    explicit FakeNamespace(FakeWorld& w) : w_(w) {}
    std::shared_ptr<MailFolders> Folders() override { return std::make_shared<FakeFolders>(w_, &w_.stores); }
    std::shared_ptr<MailFolder> GetDefaultFolder(int32_t kind) override {
        // Any other kind, or 3 with no folder set, gives defaultInbox, which is empty unless the
        // test sets it.
        if (kind == 3 && w_.defaultDeletedItems) return w_.defaultDeletedItems;
        return w_.defaultInbox;
    }
    // The store argument is ignored, as byId covers all stores of the world. An unknown EntryID
    // and a vanished folder give the same NotFound.
    std::shared_ptr<MailItem> GetItemFromID(const std::string& id, const std::string& store) override {
        if (w_.onLookup) w_.onLookup(id);
        auto it = w_.byId.find(id);
        if (it == w_.byId.end()) throw AppError(ErrNo::NotFound, "FakeStore", "The item is gone");
        auto f = it->second.first.lock();
        if (!f) throw AppError(ErrNo::NotFound, "FakeStore", "The item is gone");
        return std::make_shared<FakeItem>(f, it->second.second);
    }

private:
    FakeWorld& w_;
};

class FakeApplication : public MailApplication {
public:
    explicit FakeApplication(FakeWorld& w) : w_(w) {}
    bool failNamespace = false;
    std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) override {
        // Answers with an empty pointer rather than an exception, so callers have to test the
        // result.
        if (failNamespace || type != "MAPI") return {};
        return std::make_shared<FakeNamespace>(w_);
    }

private:
    FakeWorld& w_;
};

class FakeConnector : public MailConnector {
public:
    explicit FakeConnector(FakeWorld& w) : app(std::make_shared<FakeApplication>(w)) {}
    // Public so that a test can set failNamespace on the application it will be handed; both ways
    // of getting one return this same object.
    std::shared_ptr<FakeApplication> app;
    bool attach = true;
    std::shared_ptr<MailApplication> GetObject(const std::string&, const std::string&) override {
        return attach ? app : nullptr;
    }
    std::shared_ptr<MailApplication> CreateObject(const std::string&) override { return attach ? app : nullptr; }
};

// A store with a top folder and a Deleted Items folder that Delete moves to.
inline std::shared_ptr<FakeFolder> AddStore(FakeWorld& w, const std::string& name) {
    auto top = std::make_shared<FakeFolder>(w, name, "S:" + name);
    w.stores.push_back(top);
    auto del = top->AddFolder("Deleted Items");
    // Has to come before the test adds folders, which copy this pointer when they are created.
    top->deletedItems = del;
    // Set separately, since this folder was created while the top folder's pointer was still
    // empty. Folders added below it inherit the pointer, so items deleted there move up into
    // Deleted Items first.
    del->deletedItems = del;
    return top;
}

}  // namespace quillon::testkit

#include "cache/FolderRecords.h"

namespace quillon::testkit {
// An item slot in the order the fields are read: class, excerpt, subject,
// date, unread, EntryID.
inline ItemData Slot(int32_t cls, const std::string& excerpt, const std::string& subject, VbDate date, bool unread,
                     const std::string& entryId) {
    ItemData d;
    d.ItemClass = cls;
    d.Excerpt = excerpt;
    d.Subject = subject;
    d.ItemDate = date;
    d.Unread = unread;
    d.EntryID = entryId;
    return d;
}
}  // namespace quillon::testkit
