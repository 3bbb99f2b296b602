// A batch of moves keeps its books on the store's side thread while the
// caller's thread asks and renames: a rename that fails is taken on the
// usual way from its errno, so each failure ends as it did item by item,
// and every message is in one place, listed there, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

std::string Id(int i) { return NumberedId(i); }

using Host = RecordingHost;

std::vector<ItemChange> Batch(int first, int last) {
    std::vector<ItemChange> b;
    for (int i = first; i <= last; ++i) {
        ItemChange c;
        c.EntryID = Id(i);
        b.push_back(std::move(c));
    }
    return b;
}

// The real calls, the first rename of one file answered with `err`
// (and, for `before`, something done to the tree just then); safe from
// any thread, and it notes which threads opened directories.
class FailOneRename : public SysCalls {
public:
    std::string file;
    int err = 0;
    std::function<void()> before;
    std::set<std::thread::id> openers;

    int OpenAt(int d, const char* p, int f, mode_t m) override {
        {
            std::lock_guard<std::mutex> l(m_);
            openers.insert(std::this_thread::get_id());
        }
        return SysCalls::OpenAt(d, p, f, m);
    }

    int RenameAt2(int od, const char* op, int nd, const char* np, unsigned f) override {
        {
            std::lock_guard<std::mutex> l(m_);
            if (!failed_ && file == op) {
                failed_ = true;
                if (before) before();
                errno = err;
                return -1;
            }
        }
        return SysCalls::RenameAt2(od, op, nd, np, f);
    }

private:
    std::mutex m_;
    bool failed_ = false;
};

// Every message's body, wherever it is in the tree: each must be there once.
std::multiset<std::string> Bodies(const TempTree& t) {
    std::multiset<std::string> out;
    for (const std::string& entry : t.Snapshot("Mail"))
        if (entry.find("/tmp/") == std::string::npos) out.insert(entry.substr(entry.find("Body of")));
    return out;
}

TEST(MaildirSideThread, AFailedRenameEndsAsItWouldItemByItem) {
    struct Case {
        const char* name;
        int err;
        bool moved;      // the item ends in Deleted Items
        bool sameName;   // ... under its own base name
        bool elsewhere;  // another program moved the file to new/ just then
    } cases[] = {
        {"name taken in the bin", EEXIST, true, false, false},
        {"another filesystem", EXDEV, true, true, false},
        {"no rename without replacing", EINVAL, true, true, false},
        {"moved by another program", ENOENT, true, true, true},
        // Gone at the try and back under its name by the next look: moved.
        {"renamed away and back by another program", ENOENT, true, true, false},
        {"the disk failed", EIO, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempTree t;
        t.Maildir("Mail");
        t.Maildir("Mail/.Trash");
        for (int i = 1; i <= 8; ++i) t.Message("Mail/cur/" + Id(i) + ":2,S", "m" + std::to_string(i));
        // One in new/: its directory is opened while the batch runs.
        fs::rename(t.Path("Mail/cur/" + Id(6) + ":2,S"), t.Path("Mail/new/" + Id(6)));
        auto sys = std::make_shared<FailOneRename>();
        sys->file = Id(4) + ":2,S";
        sys->err = k.err;
        if (k.elsewhere)
            sys->before = [&] { fs::rename(t.Path("Mail/cur/" + Id(4) + ":2,S"), t.Path("Mail/new/" + Id(4))); };
        auto ns = OpenStores({t.Path("Mail")}, sys);
        auto inbox = ns->GetDefaultFolder(6);
        auto bin = ns->GetDefaultFolder(3);
        ASSERT_EQ(inbox->Items()->Count(), 8);
        ASSERT_EQ(bin->Items()->Count(), 0);
        const auto bodies = Bodies(t);

        std::vector<ItemChange> batch = Batch(2, 7);
        Host host;
        inbox->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);

        const auto self = std::this_thread::get_id();
        EXPECT_TRUE(std::any_of(sys->openers.begin(), sys->openers.end(), [&](auto id) { return id != self; }))
            << "the batch did not run beside the caller";
        EXPECT_EQ(host.asked, batch.size());
        ASSERT_EQ(host.done.size(), batch.size());
        for (size_t i = 0; i < host.done.size(); ++i) EXPECT_EQ(host.done[i].first, i);
        for (size_t i = 0; i < batch.size(); ++i) {
            const ItemChange& c = batch[i];
            SCOPED_TRACE(c.EntryID);
            const bool failing = c.EntryID == Id(4);
            if (failing && !k.moved) {
                EXPECT_FALSE(c.Done);
                ASSERT_TRUE(c.Error);
                EXPECT_EQ(c.Error->Scope, ErrorScope::Item);
                EXPECT_TRUE(t.Exists("Mail/cur/" + Id(4) + ":2,S"));
                continue;
            }
            ASSERT_TRUE(c.Done);
            ASSERT_FALSE(c.NewEntryID.empty());
            EXPECT_EQ(c.NewEntryID == c.EntryID, !failing || k.sameName);
            auto moved = ns->GetItemFromID(c.NewEntryID, inbox->StoreID());
            EXPECT_EQ(moved->Parent()->EntryID(), bin->EntryID());
            EXPECT_EQ(moved->Subject(), "m" + std::to_string(std::stoi(c.EntryID)));
            EXPECT_TRUE(t.Exists("Mail/" + c.After)) << c.After;
        }
        // Nothing lost or doubled, and the listings agree with the disk.
        EXPECT_EQ(Bodies(t), bodies);
        const size_t inBin = t.Files("Mail/.Trash/cur").size();
        EXPECT_EQ(inBin, k.moved ? 6u : 5u);
        EXPECT_EQ(bin->Items()->Count(), int32_t(inBin));
        EXPECT_EQ(inbox->Items()->Count(), int32_t(t.Files("Mail/cur").size() + t.Files("Mail/new").size()));
        EXPECT_TRUE(t.Files("Mail/.Trash/tmp").empty());
    }
}

// A stop asked for before an item leaves it and the rest where they are;
// each item's question is asked once, after the item before it moved.
TEST(MaildirSideThread, CancelledMidBatchLeavesTheRestUntouched) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    for (int i = 1; i <= 6; ++i) t.Message("Mail/cur/" + Id(i) + ":2,S", "m" + std::to_string(i));
    auto ns = OpenStores({t.Path("Mail")});
    auto inbox = ns->GetDefaultFolder(6);
    std::vector<ItemChange> batch = Batch(1, 6);
    Host host;
    std::vector<size_t> inBinWhenAsked;
    host.stop = [&](size_t asked) {
        inBinWhenAsked.push_back(t.Files("Mail/.Trash/cur").size());
        return asked >= 3;
    };
    inbox->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    EXPECT_EQ(host.asked, 4u);
    EXPECT_EQ(inBinWhenAsked, (std::vector<size_t>{0, 1, 2, 3}));
    ASSERT_EQ(host.done.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(batch[i].Done, i < 3) << i;
        if (i >= 3) {
            ASSERT_TRUE(batch[i].Error);
            EXPECT_EQ(batch[i].Error->Scope, ErrorScope::Cancelled);
            EXPECT_TRUE(t.Exists("Mail/cur/" + Id(int(i) + 1) + ":2,S"));
        }
    }
    EXPECT_EQ(t.Files("Mail/.Trash/cur").size(), 3u);
    EXPECT_EQ(ns->GetDefaultFolder(3)->Items()->Count(), 3);
    EXPECT_EQ(inbox->Items()->Count(), 3);
}

}  // namespace
}  // namespace quillon::maildir::test
