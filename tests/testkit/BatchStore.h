/*
 * Serves the mail store interfaces from vectors held by one BatchWorld and counts what the calls
 * would cost over a network. A test fills a world with CopyOf and gives it to a BatchConnector;
 * the application, namespace, folders and items reached from there refer back to that world, which
 * must outlive them. Calls that stand for a request pass through Trip or Trips, so a test can
 * compare the counters afterwards. Single deletes, removals by index and batch changes take an
 * item out through the same method, BatchFolder::Take.
 */
#pragma once
// A second binding for tests: a store in memory that behaves as a remote
// one. Every call is a round trip with the latency you set; the batch
// members carry `perTrip` items a trip. A moved item gets a new EntryID in
// Deleted Items, as on a server that numbers each folder's messages. Built
// as a copy of a fake store's folders and items.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/MailStore.h"
#include "testkit/FakeStore.h"

namespace quillon::testkit {

// CopyOf fills this by position, so a field added or moved here must be changed there too. The
// five dates share a type, and swapping two of them would still compile.
struct BatchItemData {
    int32_t cls = ItemClassNo::Mail;
    std::string subject, sender, body, entryId;
    bool unread = false;
    VbDate received = kNoDate, end = kNoDate, due = kNoDate, completed = kNoDate, modified = kNoDate;
};

class BatchFolder;

// trips includes the calls counted in itemTrips. perTrip must be above zero, as it is the step of
// the loops that split work into trips.
struct BatchWorld {
    std::chrono::microseconds latency{0};
    size_t perTrip = 50;
    int trips = 0;      // every round trip
    int itemTrips = 0;  // round trips that carried one item
    std::vector<std::shared_ptr<BatchFolder>> stores;
    std::shared_ptr<BatchFolder> inbox;
    int nextId = 1;

    // Counts even when the latency is zero, so call counts can be tested without waiting.
    void Trip(bool oneItem = false) {
        ++trips;
        if (oneItem) ++itemTrips;
        if (latency.count() > 0) std::this_thread::sleep_for(latency);
    }
    // Trips for n items of a batch member (one at least: the answer).
    void Trips(size_t n) {
        // For 120 items at 50 a trip, done runs 0, 50, 100: three trips. For 0 items the first
        // test still lets one through, and exactly 50 items also take one.
        for (size_t done = 0; done == 0 || done < n; done += perTrip) Trip();
    }
    // The same folders and items as `fake`, Deleted Items as each store's bin.
    void CopyOf(const FakeWorld& fake);
};

// Must be owned by a shared_ptr, since Items() hands out shared_from_this().
class BatchFolder : public MailFolder, public std::enable_shared_from_this<BatchFolder> {
public:
    BatchFolder(BatchWorld& w, std::string name, std::string storeId)
        : world(w), name_(std::move(name)), store_(std::move(storeId)) {}

    BatchWorld& world;
    std::vector<std::shared_ptr<BatchFolder>> subs;
    std::vector<std::shared_ptr<BatchItemData>> items;
    // Parent and bin are weak, because subs already owns downwards and a strong link back would
    // keep the folders alive for good.
    std::weak_ptr<BatchFolder> parent;
    std::weak_ptr<BatchFolder> bin;
    int32_t kind = 0;

    // Walks up to the top folder, whose parent is empty, joining names with slashes. EntryID is
    // made from this path, so it follows from a folder's place and is not stored.
    std::string path() const {
        auto p = parent.lock();
        return p ? p->path() + "/" + name_ : name_;
    }
    std::string Name() override { return name_; }
    std::string EntryID() override { return "B:" + path(); }
    std::string StoreID() override { return store_; }
    std::shared_ptr<MailFolders> Folders() override;
    std::shared_ptr<MailItems> Items() override;
    int32_t DefaultItemType() override { return kind; }
    std::shared_ptr<MailFolder> Parent() override { return parent.lock(); }
    void ChangeItems(ChangeKind k, std::vector<ItemChange>& batch, BatchHost& host) override;

    // Takes the item out of this folder: into the bin under a new EntryID,
    // or destroyed. Returns the new EntryID (empty: destroyed).
    std::string Take(std::shared_ptr<BatchItemData> d, ChangeKind k) {  // by value: it may be an element of items
        // The item must be in this folder, as find's result is erased unchecked. The callers see
        // to that by searching first or by checking the index.
        items.erase(std::find(items.begin(), items.end(), d));
        auto b = bin.lock();
        // Destroyed too when the folder has no bin or is the bin itself, so deleting something
        // from Deleted Items removes it for good.
        if (k == ChangeKind::Destroy || !b || b.get() == this) return {};
        // The counter belongs to the world, so moved items from different folders get different
        // IDs. The data is shared, so a BatchItem still held shows the new ID as well.
        d->entryId = "moved-" + std::to_string(world.nextId++);
        b->items.push_back(d);
        return d->entryId;
    }

private:
    std::string name_, store_;
};

// Reading fields costs no trip: the call that fetched the item has paid for it. The folder is the
// one it was fetched from, and stays so after the item has moved.
class BatchItem : public MailItem {
public:
    BatchItem(std::shared_ptr<BatchFolder> f, std::shared_ptr<BatchItemData> d) : f_(std::move(f)), d_(std::move(d)) {}
    int32_t Class() override { return d_->cls; }
    std::string Subject() override { return d_->subject; }
    std::string EntryID() override { return d_->entryId; }
    std::string Body() override { return d_->body; }
    bool Unread() override { return d_->unread; }
    VbDate ReceivedTime() override { return d_->received; }
    VbDate End() override { return d_->end; }
    VbDate DueDate() override { return d_->due; }
    VbDate DateCompleted() override { return d_->completed; }
    VbDate LastModificationTime() override { return d_->modified; }
    std::shared_ptr<MapiObject> MAPIOBJECT() override {
        struct Sender : MapiObject {
            std::string name;
            // The property tag is ignored; whatever is asked for, the answer is the sender's name.
            std::string GetProp(uint32_t) override { return name; }
        };
        auto s = std::make_shared<Sender>();
        s->name = d_->sender;
        return s;
    }
    std::shared_ptr<MailFolder> Parent() override { return f_; }
    void Delete() override {
        // The trip is counted before the check, since a server must be asked to learn that the
        // item is gone. A second Delete on the same object therefore costs a trip and throws
        // NotFound.
        f_->world.Trip(true);
        if (std::find(f_->items.begin(), f_->items.end(), d_) == f_->items.end())
            throw AppError(ErrNo::NotFound, "BatchStore", "gone");
        f_->Take(d_, ChangeKind::MoveToDeletedItems);
    }
    void Display() override {}

private:
    std::shared_ptr<BatchFolder> f_;
    std::shared_ptr<BatchItemData> d_;
};

class BatchItems : public MailItems {
public:
    explicit BatchItems(std::shared_ptr<BatchFolder> f) : f_(std::move(f)) {}
    int32_t Count() override {
        f_->world.Trip();
        return static_cast<int32_t>(f_->items.size());
    }
    std::shared_ptr<MailItem> Item(int32_t i) override {
        f_->world.Trip(true);
        // Indexes start at 1. The test for i < 1 comes first, so a negative number is not turned
        // into a huge size_t.
        if (i < 1 || size_t(i) > f_->items.size()) throw AppError(ErrNo::OutOfRange, "BatchStore", "out of range");
        return std::make_shared<BatchItem>(f_, f_->items[size_t(i) - 1]);
    }
    void Remove(int32_t i) override {
        f_->world.Trip(true);
        if (i < 1 || size_t(i) > f_->items.size()) throw AppError(ErrNo::OutOfRange, "BatchStore", "out of range");
        // Removal by index destroys the item, unlike BatchItem::Delete, which moves it to the bin
        // when there is one.
        f_->Take(f_->items[size_t(i) - 1], ChangeKind::Destroy);
    }
    std::vector<ListedItem> Summaries(int32_t first, int32_t max) override {
        std::vector<ListedItem> out;
        // With first 51 and max 50 this covers items 51 to 100, or fewer if the folder ends
        // sooner. The limit is measured from first as given, so a first of 0 starts at item 1 and
        // yields one item fewer than max.
        for (int32_t i = std::max(first, 1); size_t(i) <= f_->items.size() && i - first < max; ++i) {
            const BatchItemData& d = *f_->items[size_t(i) - 1];
            ListedItem l;
            l.Index = i;
            l.Class = d.cls;
            l.Subject = d.subject;
            l.EntryID = d.entryId;
            l.Unread = d.unread;
            l.ReceivedTime = d.received;
            l.End = d.end;
            l.DueDate = d.due;
            l.DateCompleted = d.completed;
            l.LastModificationTime = d.modified;
            l.SenderName = d.sender;
            // Only the first 64 bytes of the body are listed; the whole text is available from the
            // item.
            l.BodyStart = d.body.substr(0, 64);
            out.push_back(std::move(l));
        }
        // Charged by the number of items found, and an empty answer still costs one trip.
        f_->world.Trips(out.size());
        return out;
    }
    std::vector<std::string> EntryIDs(int32_t first, int32_t max) override {
        // One trip however many IDs are returned, unlike Summaries, which pays per group.
        f_->world.Trip();
        std::vector<std::string> out;
        for (int32_t i = std::max(first, 1); size_t(i) <= f_->items.size() && i - first < max; ++i)
            out.push_back(f_->items[size_t(i) - 1]->entryId);
        return out;
    }

private:
    std::shared_ptr<BatchFolder> f_;
};

// Points at the owner's own vector, so Remove changes the real folder list, and the owner must
// outlive this object. Opening a folder's list costs the trip; Count and Item are then free.
class BatchFolders : public MailFolders {
public:
    BatchFolders(BatchWorld& w, std::vector<std::shared_ptr<BatchFolder>>* v) : w_(w), v_(v) {}
    int32_t Count() override { return static_cast<int32_t>(v_->size()); }
    std::shared_ptr<MailFolder> Item(int32_t i) override {
        if (i < 1 || size_t(i) > v_->size()) throw AppError(ErrNo::OutOfRange, "BatchStore", "out of range");
        return (*v_)[size_t(i) - 1];
    }
    void Remove(int32_t i) override {
        w_.Trip();
        if (i < 1 || size_t(i) > v_->size()) throw AppError(ErrNo::OutOfRange, "BatchStore", "out of range");
        v_->erase(v_->begin() + (i - 1));
    }

private:
    BatchWorld& w_;
    std::vector<std::shared_ptr<BatchFolder>>* v_;
};

inline std::shared_ptr<MailFolders> BatchFolder::Folders() {
    world.Trip();
    return std::make_shared<BatchFolders>(world, &subs);
}
inline std::shared_ptr<MailItems> BatchFolder::Items() { return std::make_shared<BatchItems>(shared_from_this()); }

// Works through the batch in groups of perTrip. With 120 items at 50, the groups start at 0, 50
// and 100 and take three trips. Items are looked up by EntryID and fail one by one: an ID named
// twice succeeds once and then gives NotFound, as the item has left or has a new ID.
inline void BatchFolder::ChangeItems(ChangeKind k, std::vector<ItemChange>& batch, BatchHost& host) {
    // Once set, it stays set: the remaining items get this error, no further trips are counted and
    // the host is not asked again. Cancelled before the second group of 120, items 50 to 119 are
    // reported as cancelled.
    std::optional<AppError> stop;
    for (size_t start = 0; start < batch.size(); start += world.perTrip) {
        const size_t end = std::min(batch.size(), start + world.perTrip);
        // Asked before each round trip, not before each item.
        if (!stop && host.Cancelled())
            stop = AppError(ErrNo::Cancelled, "BatchStore", "cancelled", ErrorScope::Cancelled);
        if (!stop) world.Trip();
        for (size_t i = start; i < end; ++i) {
            ItemChange& c = batch[i];
            // Results left from an earlier use of the same entry are cleared. While nothing has
            // stopped the run, stop is empty, so assigning it clears the old error as well.
            c.Done = false;
            c.NewEntryID.clear();
            c.Error = stop;
            if (!stop) {
                auto it = std::find_if(items.begin(), items.end(), [&](auto& d) { return d->entryId == c.EntryID; });
                if (it == items.end()) {
                    c.Error = AppError(ErrNo::NotFound, "BatchStore", "not in this folder");
                } else {
                    c.NewEntryID = Take(*it, k);
                    c.Done = true;
                }
            }
            // Called for failed and cancelled items too, so the host hears about the whole batch,
            // with each item's index in it.
            host.ItemDone(c, i);
        }
    }
}

class BatchNamespace : public MailNamespace {
public:
    explicit BatchNamespace(BatchWorld& w) : w_(w) {}
    std::shared_ptr<MailFolders> Folders() override { return std::make_shared<BatchFolders>(w_, &w_.stores); }
    std::shared_ptr<MailFolder> GetDefaultFolder(int32_t) override { return w_.inbox; }
    std::shared_ptr<MailItem> GetItemFromID(const std::string& id, const std::string&) override {
        // One trip for the whole search, since a server finds an ID by itself. The walk covers
        // folders at any depth in the stores, including a bin that is among them; a moved item is
        // found under its new ID only.
        w_.Trip(true);
        std::vector<std::shared_ptr<BatchFolder>> todo = w_.stores;
        while (!todo.empty()) {
            auto f = todo.back();
            todo.pop_back();
            for (auto& d : f->items)
                if (d->entryId == id) return std::make_shared<BatchItem>(f, d);
            todo.insert(todo.end(), f->subs.begin(), f->subs.end());
        }
        throw AppError(ErrNo::NotFound, "BatchStore", "no such item");
    }

private:
    BatchWorld& w_;
};

// GetObject and CreateObject both give a new application on the same world, so changes made
// through one are seen through the other.
class BatchConnector : public MailConnector {
public:
    explicit BatchConnector(BatchWorld& w) : w_(w) {}
    std::shared_ptr<MailApplication> GetObject(const std::string&, const std::string&) override { return App(); }
    std::shared_ptr<MailApplication> CreateObject(const std::string&) override { return App(); }

private:
    std::shared_ptr<MailApplication> App() {
        struct A : MailApplication {
            BatchWorld& w;
            explicit A(BatchWorld& w) : w(w) {}
            std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) override {
                // Only the "MAPI" type is known; other types get a null namespace.
                return type == "MAPI" ? std::make_shared<BatchNamespace>(w) : nullptr;
            }
        };
        return std::make_shared<A>(w_);
    }
    BatchWorld& w_;
};

// Adds to stores without clearing them, so it is meant for a new world. The data is copied, and
// later changes here do not reach the fake store.
inline void BatchWorld::CopyOf(const FakeWorld& fake) {
    std::map<const FakeFolder*, std::shared_ptr<BatchFolder>> made;
    struct Copy {
        BatchWorld& w;
        std::map<const FakeFolder*, std::shared_ptr<BatchFolder>>& made;
        std::shared_ptr<BatchFolder> operator()(FakeFolder& f, const std::shared_ptr<BatchFolder>& parent) {
            auto b = std::make_shared<BatchFolder>(w, f.Name(), f.StoreID());
            b->parent = parent;
            b->kind = f.DefaultItemType();
            // Remembers which copy belongs to which fake folder, so links between folders can be
            // carried over.
            made[&f] = b;
            for (auto& d : f.items)
                b->items.push_back(std::make_shared<BatchItemData>(
                    BatchItemData{d->cls, d->subject, d->sender, d->body, d->entryId, d->unread, d->received, d->end,
                                  d->due, d->completed, d->modified}));
            for (auto& s : f.subs) b->subs.push_back((*this)(*s, b));
            return b;
        }
    } copy{*this, made};
    for (auto& s : fake.stores) stores.push_back(copy(*s, nullptr));
    // Bins are linked in a second pass, because a folder may be copied before its bin. A bin or
    // inbox that is not among the copied folders makes at() throw.
    for (auto& [f, b] : made)
        if (f->deletedItems) b->bin = made.at(f->deletedItems.get());
    if (fake.defaultInbox) inbox = made.at(fake.defaultInbox.get());
}

// Subjects of a folder's items, by path of names below its store's top folder.
inline std::vector<std::string> SubjectsAt(const std::shared_ptr<BatchFolder>& top, const std::string& path) {
    // Reads the folders directly, so checking a result does not change the trip counters. An empty
    // path gives the top folder's own items.
    std::shared_ptr<BatchFolder> f = top;
    size_t start = 0;
    while (f && start < path.size()) {
        const size_t slash = path.find('/', start);
        // For "A/B" the first round takes "A" and moves start to 2; the second finds no slash,
        // takes "B" and ends the loop.
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? path.size() : slash + 1;
        std::shared_ptr<BatchFolder> next;
        for (auto& s : f->subs)
            if (s->Name() == part) next = s;
        f = next;
    }
    std::vector<std::string> v;
    // A single marker entry, so a wrong path is not mistaken for an empty folder.
    if (!f) return {"(no folder)"};
    for (auto& d : f->items) v.push_back(d->subject);
    return v;
}

}  // namespace quillon::testkit
