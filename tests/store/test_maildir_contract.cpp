// The batch members of the store contract on the Maildir binding: summaries
// and EntryIDs in batches, and batch changes with a result per item.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

std::string Id(int i) { return NumberedId(i); }

using Host = RecordingHost;

std::vector<ItemChange> Batch(const std::vector<std::string>& ids) {
    std::vector<ItemChange> b;
    for (const std::string& id : ids) {
        ItemChange c;
        c.EntryID = id;
        b.push_back(std::move(c));
    }
    return b;
}

// A store: INBOX with messages 1..n, a Trash, and a folder "Other".
struct Store {
    TempTree t;
    std::shared_ptr<MailNamespace> ns;
    std::shared_ptr<MailFolder> inbox, bin;
    explicit Store(int n) {
        t.Maildir("Mail");
        t.Maildir("Mail/.Trash");
        t.Maildir("Mail/.Other");
        for (int i = 1; i <= n; ++i) t.Message("Mail/cur/" + Id(i) + ":2,S", "m" + std::to_string(i));
        ns = OpenStores({t.Path("Mail")});
        inbox = ns->GetDefaultFolder(6);
        bin = ns->GetDefaultFolder(3);
    }
};

TEST(MaildirContract, SummariesAndEntryIDsInBatchesMatchTheItems) {
    Store s(250);
    auto items = s.inbox->Items();
    std::vector<ListedItem> all;
    for (int32_t first = 1;; first += 100) {
        std::vector<ListedItem> b = items->Summaries(first, 100);
        ASSERT_LE(b.size(), 100u);
        all.insert(all.end(), b.begin(), b.end());
        if (b.size() < 100) break;
    }
    ASSERT_EQ(all.size(), 250u);
    const std::vector<std::string> ids = items->EntryIDs(1, 1000);
    ASSERT_EQ(ids.size(), 250u);
    // A jump back (no read-ahead) gives the same as the walk.
    const std::vector<ListedItem> again = items->Summaries(120, 3);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].EntryID, all[119].EntryID);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const auto item = items->Item(int32_t(i) + 1);
        EXPECT_EQ(all[i].Index, int32_t(i) + 1);
        EXPECT_FALSE(all[i].Error);
        EXPECT_EQ(all[i].EntryID, item->EntryID());
        EXPECT_EQ(ids[i], item->EntryID());
        EXPECT_EQ(all[i].Subject, item->Subject());
        EXPECT_EQ(all[i].Class, ItemClassNo::Mail);
        EXPECT_EQ(all[i].SenderName, "Ann");
        EXPECT_FALSE(all[i].Unread);
        EXPECT_EQ(all[i].ReceivedTime, item->ReceivedTime());
    }
    EXPECT_EQ(items->EntryIDs(249, 10).size(), 2u);
    EXPECT_TRUE(items->Summaries(251, 10).empty());
}

TEST(MaildirContract, UnreadableItemComesBackWithAnError) {
    Store s(3);
    // Replaced by a link to nowhere: listed, never opened.
    std::filesystem::remove(s.t.Path("Mail/cur/" + Id(2) + ":2,S"));
    std::filesystem::create_symlink("/nonexistent/quillon", s.t.Path("Mail/cur/" + Id(2) + ":2,S"));
    const std::vector<ListedItem> b = s.inbox->Items()->Summaries(1, 10);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_FALSE(b[0].Error);
    ASSERT_TRUE(b[1].Error);
    EXPECT_EQ(b[1].Error->Scope, ErrorScope::Item);
    EXPECT_EQ(b[1].Index, 2);
    EXPECT_FALSE(b[2].Error);
}

// Results in the batch's order, reported as they come; an item moved away
// by another client is NotFound and nothing else is touched.
TEST(MaildirContract, ResultsPerItemInOrderAndNotFoundForAnItemMovedAway) {
    for (ChangeKind kind : {ChangeKind::MoveToDeletedItems, ChangeKind::Destroy}) {
        SCOPED_TRACE(int(kind));
        Store s(6);
        // Another client moves message 3 into Other.
        std::filesystem::rename(s.t.Path("Mail/cur/" + Id(3) + ":2,S"), s.t.Path("Mail/.Other/cur/" + Id(3) + ":2,S"));
        std::vector<ItemChange> batch = Batch({Id(5), Id(3), Id(1), "nosuch.x.host"});
        Host host;
        s.inbox->ChangeItems(kind, batch, host);
        ASSERT_EQ(host.done.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(host.done[i].first, i);
        EXPECT_TRUE(batch[0].Done);
        EXPECT_TRUE(batch[2].Done);
        for (size_t i : {1u, 3u}) {
            EXPECT_FALSE(batch[i].Done);
            ASSERT_TRUE(batch[i].Error);
            EXPECT_EQ(batch[i].Error->Number, ErrNo::NotFound);
            EXPECT_EQ(batch[i].Error->Scope, ErrorScope::Item);
        }
        EXPECT_TRUE(s.t.Exists("Mail/.Other/cur/" + Id(3) + ":2,S"));
        for (int i : {2, 4, 6}) EXPECT_TRUE(s.t.Exists("Mail/cur/" + Id(i) + ":2,S")) << i;
        for (int i : {1, 5}) EXPECT_FALSE(s.t.Exists("Mail/cur/" + Id(i) + ":2,S")) << i;
        if (kind == ChangeKind::MoveToDeletedItems) {
            // In Deleted Items under the new EntryID it reports.
            EXPECT_EQ(s.t.Files("Mail/.Trash/cur").size(), 2u);
            ASSERT_FALSE(batch[0].NewEntryID.empty());
            auto moved = s.ns->GetItemFromID(batch[0].NewEntryID, s.inbox->StoreID());
            EXPECT_EQ(moved->Parent()->EntryID(), s.bin->EntryID());
            EXPECT_EQ(moved->Subject(), "m5");
            // The second step: destroyed there by the same change.
            std::vector<ItemChange> second = Batch({batch[0].NewEntryID, batch[2].NewEntryID});
            Host h2;
            s.bin->ChangeItems(ChangeKind::MoveToDeletedItems, second, h2);
            EXPECT_TRUE(second[0].Done && second[1].Done);
            EXPECT_TRUE(second[0].NewEntryID.empty());
            EXPECT_TRUE(s.t.Files("Mail/.Trash/cur").empty());
        } else {
            EXPECT_TRUE(batch[0].NewEntryID.empty());
            EXPECT_TRUE(s.t.Files("Mail/.Trash/cur").empty());
        }
        EXPECT_EQ(s.inbox->Items()->Count(), 3);
    }
}

TEST(MaildirContract, CancelledForTheRestOnceTheHostStops) {
    Store s(5);
    std::vector<ItemChange> batch = Batch({Id(1), Id(2), Id(3), Id(4)});
    Host host;
    host.stop = [](size_t asked) { return asked >= 2; };
    s.inbox->ChangeItems(ChangeKind::Destroy, batch, host);
    ASSERT_EQ(host.done.size(), 4u);
    EXPECT_TRUE(batch[0].Done && batch[1].Done);
    for (size_t i : {2u, 3u}) {
        EXPECT_FALSE(batch[i].Done);
        ASSERT_TRUE(batch[i].Error);
        EXPECT_EQ(batch[i].Error->Scope, ErrorScope::Cancelled);
    }
    EXPECT_EQ(host.asked, 3u);  // not asked again once stopped
    for (int i : {3, 4, 5}) EXPECT_TRUE(s.t.Exists("Mail/cur/" + Id(i) + ":2,S")) << i;
}

// The store's root renamed away (its descriptor still open): Store scope,
// the rest of the batch not tried, nothing changed.
TEST(MaildirContract, StoreScopeWhenTheStoreIsGone) {
    Store s(3);
    (void)s.inbox->Items()->Count();
    std::filesystem::rename(s.t.Path("Mail"), s.t.Path("Gone"));
    std::vector<ItemChange> batch = Batch({Id(1), Id(2), Id(3)});
    Host host;
    s.inbox->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    ASSERT_EQ(host.done.size(), 3u);
    for (const ItemChange& c : batch) {
        EXPECT_FALSE(c.Done);
        ASSERT_TRUE(c.Error);
        EXPECT_EQ(c.Error->Scope, ErrorScope::Store);
    }
    EXPECT_EQ(host.asked, 0u);
    for (int i : {1, 2, 3}) EXPECT_TRUE(s.t.Exists("Gone/cur/" + Id(i) + ":2,S")) << i;
}

// The folder's directory removed by another client midway: Folder scope
// from there on, the rest of the batch not tried; what was done stays done.
TEST(MaildirContract, FolderScopeWhenTheFolderIsGone) {
    Store s(0);
    for (int i = 1; i <= 4; ++i) s.t.Message("Mail/.Other/cur/" + Id(i) + ":2,S", "o" + std::to_string(i));
    auto ns = OpenStores({s.t.Path("Mail")});
    auto other = FolderByPath(Top(ns), "Other");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->Items()->Count(), 4);
    std::vector<ItemChange> batch = Batch({Id(1), Id(2), Id(3), Id(4)});
    Host host;
    host.stop = [&](size_t asked) {
        if (asked == 1) std::filesystem::remove_all(s.t.Path("Mail/.Other"));
        return false;
    };
    other->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    ASSERT_EQ(host.done.size(), 4u);
    EXPECT_TRUE(batch[0].Done);
    for (size_t i : {1u, 2u, 3u}) {
        EXPECT_FALSE(batch[i].Done) << i;
        ASSERT_TRUE(batch[i].Error) << i;
        EXPECT_EQ(batch[i].Error->Scope, ErrorScope::Folder) << i;
    }
    EXPECT_EQ(host.asked, 2u);  // not asked again once the folder was gone
    EXPECT_EQ(s.t.Files("Mail/.Trash/cur").size(), 1u);
}

}  // namespace
}  // namespace quillon::maildir::test
