// Runs of changes: listings, the EntryID index and directory descriptors are
// kept in step across many moves and deletions without reading the
// directories again, and another client's change is still seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "store/maildir/MaildirFolder.h"
#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

std::string Id(int i) { return NumberedId(i); }

std::vector<std::string> Ids(const std::shared_ptr<MailItems>& items) {
    std::vector<std::string> v;
    for (int32_t i = 1; i <= items->Count(); ++i) v.push_back(items->Item(i)->EntryID());
    return v;
}

// A folder read in name order, then arrivals out of order appended: moves and
// permanent deletions (into the bin, found there again, unlinked) in one run,
// from both parts of the listing, with another client renaming a file midway.
TEST(MaildirBatch, RunOfMovesAndDeletionsKeepsListingIndexAndDiskInStep) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    for (int i = 10; i < 70; ++i) t.Message("Mail/cur/" + Id(i) + ":2,S", "m" + std::to_string(i));
    std::map<std::string, std::string> subjectOf;
    for (int i = 10; i < 70; ++i) subjectOf[Id(i)] = "m" + std::to_string(i);
    auto ns = OpenStores({t.Path("Mail")});
    auto inbox = ns->GetDefaultFolder(6);
    auto items = inbox->Items();
    const std::string store = inbox->StoreID();
    ASSERT_EQ(items->Count(), 60);
    for (int i : {5, 2, 8}) {
        t.Message("Mail/new/" + Id(i), "late" + std::to_string(i));
        subjectOf[Id(i)] = "late" + std::to_string(i);
    }
    ASSERT_EQ(items->Count(), 63);

    // Every third stays, the others alternate between a move and a
    // permanent deletion; 040 (moved) is renamed by another client first.
    std::vector<std::string> want = Ids(items), inBin;
    std::set<std::string> destroyed;
    int step = 0;
    for (const std::string& id : Ids(items)) {
        ++step;
        if (step % 3 == 0) continue;
        if (id == Id(40)) fs::rename(t.Path("Mail/cur/" + id + ":2,S"), t.Path("Mail/cur/" + id + ":2,RS"));
        ns->GetItemFromID(id, store)->Delete();
        want.erase(std::find(want.begin(), want.end(), id));
        if (step % 3 == 1) {
            inBin.push_back(id);
        } else {
            ns->GetItemFromID(id, store)->Delete();  // found in the bin, destroyed there
            destroyed.insert(id);
        }
    }
    ASSERT_EQ(std::count(inBin.begin(), inBin.end(), Id(40)), 1);
    EXPECT_EQ(Ids(items), want);
    for (int32_t i = 1; i <= items->Count(); ++i) EXPECT_EQ(items->Item(i)->Subject(), subjectOf[want[size_t(i) - 1]]);
    auto bin = FolderByPath(Top(ns), "Deleted Items")->Items();
    EXPECT_EQ(Ids(bin), inBin);
    std::vector<std::string> onDisk = t.Files("Mail/.Trash/cur"), expected;
    for (const std::string& id : inBin) expected.push_back(id + (id == Id(40) ? ":2,RS" : id < "010" ? ":2," : ":2,S"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(onDisk, expected);
    EXPECT_EQ(t.Files("Mail/cur").size() + t.Files("Mail/new").size(), want.size());
    for (const std::string& id : destroyed) EXPECT_THROW((void)ns->GetItemFromID(id, store), AppError) << id;
    for (const std::string& id : inBin) EXPECT_EQ(ns->GetItemFromID(id, store)->Parent()->Name(), "Deleted Items");
}

// After our own change the directories' new times are taken as ours only
// when nothing is newer: a delivery by another client right after is counted.
TEST(MaildirBatch, AnotherClientsChangeAfterOursIsCounted) {
    for (const char* sub : {"new", "cur"}) {
        TempTree t;
        t.Maildir("Mail");
        t.Maildir("Mail/.Trash");
        for (int i = 0; i < 4; ++i) t.Message("Mail/cur/" + Id(i) + ":2,S");
        auto ns = OpenStores({t.Path("Mail")});
        auto items = ns->GetDefaultFolder(6)->Items();
        ASSERT_EQ(items->Count(), 4);
        items->Item(1)->Delete();
        t.Message(std::string("Mail/") + sub + "/" + Id(9) + (sub[0] == 'c' ? ":2,S" : ""), "late");
        // A clock tick after ours, whatever the machine's tick is.
        struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, t.Path(std::string("Mail/") + sub).c_str(), later, 0), 0);
        EXPECT_EQ(items->Count(), 4) << sub;
        EXPECT_EQ(items->Item(4)->Subject(), "late") << sub;
    }
}

// Every directory a run of changes touched is synced after the batch.
class SyncLog : public SysCalls {
public:
    std::set<std::string> synced;  // read once the store is closed
    int Fdatasync(int fd) override {
        char link[64], path[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        if (n > 0) {
            std::lock_guard<std::mutex> l(m_);  // also called from the sync thread
            synced.insert(std::string(path, size_t(n)));
        }
        return SysCalls::Fdatasync(fd);
    }

private:
    std::mutex m_;
};

TEST(MaildirBatch, ChangedDirectoriesAreSyncedAfterTheBatch) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    t.Maildir("Mail/.Old");
    t.Message("Mail/cur/" + Id(1) + ":2,S");
    t.Message("Mail/new/" + Id(2));
    t.Message("Mail/.Old/cur/" + Id(3) + ":2,S");
    auto sys = std::make_shared<SyncLog>();
    {
        auto ns = OpenStores({t.Path("Mail")}, sys);
        auto items = ns->GetDefaultFolder(6)->Items();
        items->Item(2)->Delete();
        items->Item(1)->Delete();
        FolderByPath(Top(ns), "Old")->Items()->Remove(1);
    }
    const std::string root = fs::canonical(t.Path("Mail")).string();
    for (const char* d : {"/cur", "/new", "/.Trash/cur", "/.Old/cur"}) EXPECT_TRUE(sys->synced.count(root + d)) << d;
    EXPECT_TRUE(t.Exists("Mail/.Trash/cur/" + Id(1) + ":2,S") && t.Exists("Mail/.Trash/cur/" + Id(2) + ":2,"));
}

// Every field a listing gives an item, but its place.
std::string Fields(const ListedItem& l) {
    return std::to_string(l.Class) + "|" + l.Subject + "|" + l.EntryID + "|" + (l.Unread ? "u" : "r") + "|" +
           std::to_string(l.ReceivedTime) + "|" + std::to_string(l.End) + "|" + std::to_string(l.DueDate) + "|" +
           std::to_string(l.DateCompleted) + "|" + std::to_string(l.LastModificationTime) + "|" + l.SenderName + "|" +
           l.BodyStart + "|" + std::to_string(l.Size) + "|" + (l.Error ? "error" : "");
}

std::vector<std::string> Walk(MailItems& items, int32_t step) {
    std::vector<std::string> v;
    std::vector<ListedItem> batch;
    for (int32_t i = 1; i <= items.Count(); i += step) {
        items.SummariesInto(i, step, batch);
        for (const ListedItem& l : batch) v.push_back(std::to_string(l.Index) + ":" + Fields(l));
    }
    return v;
}

struct NoStop : BatchHost {
    bool Cancelled() override { return false; }
    void ItemDone(const ItemChange&, size_t) override {}
};

// Moves that hand down what the caller knew of every other item: a walk of
// the bin in batches takes those (and reads the others, ahead on the
// workers) with the listing's EntryID and flags, and each only once;
// Summaries() reads every file. Both give what reading every file gives.
TEST(MaildirBatch, KnownItemsOfAMoveComeBackFromTheBinOnceAndInPlace) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    // The bin's own first, as a new session sorts them.
    for (int i = 100; i < 160; ++i)
        t.Write("Mail/cur/" + Id(i) + (i % 3 ? ":2,S" : ":2,"),
                "From: Ann <ann@example.org>\nSubject: m" + std::to_string(i) + std::string(size_t(i - 100), 'x') +
                    "\nDate: Mon, " + std::to_string(i % 28 + 1) + " Jan 2024 10:00:00 +0000\n\nBody\n");
    for (int i = 0; i < 10; ++i) t.Message("Mail/.Trash/cur/" + Id(i) + ":2,S", "old" + std::to_string(i));
    auto ns = OpenStores({t.Path("Mail")});
    auto inbox = ns->GetDefaultFolder(6);
    auto binFolder = FolderByPath(Top(ns), "Deleted Items");
    ASSERT_TRUE(binFolder);
    MaildirStore& store = dynamic_cast<MaildirFolder&>(*binFolder).Store();
    auto bin = binFolder->Items();
    ASSERT_EQ(bin->Count(), 10);
    const std::vector<ListedItem> listed = inbox->Items()->Summaries(1, 60);
    ASSERT_EQ(listed.size(), 60u);
    NoStop host;
    for (size_t from = 0; from < listed.size(); from += 25) {
        std::vector<ItemChange> batch;
        for (size_t i = from; i < std::min(listed.size(), from + 25); ++i) {
            ItemChange c;
            c.EntryID = listed[i].EntryID;
            if (i % 2) c.Known = listed[i];
            batch.push_back(std::move(c));
        }
        inbox->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        for (const ItemChange& c : batch) ASSERT_TRUE(c.Done) << c.EntryID;
    }
    ASSERT_EQ(bin->Count(), 70);

    auto fresh = [&] {
        auto other = OpenStores({t.Path("Mail")});
        return Walk(*FolderByPath(Top(other), "Deleted Items")->Items(), 70);
    };
    std::vector<std::string> read;
    for (const ListedItem& l : bin->Summaries(1, 70)) read.push_back(std::to_string(l.Index) + ":" + Fields(l));
    EXPECT_EQ(store.CarriedTaken(), 0u);  // a full read leaves them
    const std::vector<std::string> want = fresh();
    EXPECT_EQ(read, want);
    for (int32_t step : {7, 100}) {
        SCOPED_TRACE(step);
        const uint64_t before = store.CarriedTaken();
        EXPECT_EQ(Walk(*binFolder->Items(), step), want);
        EXPECT_EQ(store.CarriedTaken() - before, step == 7 ? 30u : 0u);  // once only
    }
}

}  // namespace
}  // namespace quillon::maildir::test
