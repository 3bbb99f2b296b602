// Items asked for in order are read ahead; what Item(i) gives must not change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

std::shared_ptr<MailItems> InboxItems(const std::string& root) {
    auto ns = OpenStores({root});
    return ns->GetDefaultFolder(6)->Items();
}

TEST(ReadAhead, InOrderWalkGivesEveryItemsOwnSummary) {
    TempTree t;
    t.Maildir("Mail");
    constexpr int kCount = 700;  // more than one read-ahead window
    for (int i = 0; i < kCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Mail/cur/%05d.x.host:2,S", i);
        t.Message(name, "Subject " + std::to_string(i));
    }
    auto items = InboxItems(t.Path("Mail"));
    ASSERT_EQ(items->Count(), kCount);
    for (int32_t i = 1; i <= kCount; ++i) {
        auto x = items->Item(i);
        ASSERT_EQ(x->Subject(), "Subject " + std::to_string(i - 1)) << i;
        ASSERT_EQ(x->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A), "Ann");
    }
    // A jump back and a second walk still give the listed items.
    EXPECT_EQ(items->Item(5)->Subject(), "Subject 4");
    EXPECT_EQ(items->Item(6)->Subject(), "Subject 5");
}

TEST(ReadAhead, FileChangedAfterItWasReadAheadGivesItsNewContent) {
    TempTree t;
    t.Maildir("Mail");
    for (int i = 0; i < 10; ++i)
        t.Message("Mail/cur/" + std::to_string(100 + i) + ".x.host:2,", "Old " + std::to_string(i));
    auto items = InboxItems(t.Path("Mail"));
    ASSERT_EQ(items->Count(), 10);
    EXPECT_EQ(items->Item(1)->Subject(), "Old 0");
    EXPECT_EQ(items->Item(2)->Subject(), "Old 1");  // the rest is being read ahead now
    // Another client replaces message 5 (new flags, new content) and removes message 4.
    ASSERT_EQ(std::remove(t.Path("Mail/cur/104.x.host:2,").c_str()), 0);
    ASSERT_EQ(std::remove(t.Path("Mail/cur/103.x.host:2,").c_str()), 0);
    t.Message("Mail/cur/104.x.host:2,S", "New 4");
    EXPECT_EQ(items->Count(), 9);
    EXPECT_EQ(items->Item(3)->Subject(), "Old 2");
    EXPECT_EQ(items->Item(4)->Subject(), "New 4");
    EXPECT_FALSE(items->Item(4)->Unread());
    EXPECT_EQ(items->Item(5)->Subject(), "Old 5");
    EXPECT_EQ(items->Item(9)->Subject(), "Old 9");
}

// The store keeps 256 folder directories open; the others' messages are
// read through one spare descriptor that the next folder takes over.
TEST(ReadAhead, FoldersBeyondTheKeptDirectoriesReadTheirOwnMessages) {
    TempTree t;
    t.Maildir("Mail");
    constexpr int kFolders = 300;
    auto name = [](int f) {
        char n[16];
        std::snprintf(n, sizeof n, "F%03d", f);
        return std::string(n);
    };
    for (int f = 0; f < kFolders; ++f)
        for (int m = 0; m < 3; ++m)
            t.Message("Mail/." + name(f) + "/cur/" + std::to_string(m) + ".x.host:2,S",
                      name(f) + " " + std::to_string(m));
    auto ns = OpenStores({t.Path("Mail")});
    auto top = Top(ns);
    std::vector<std::shared_ptr<MailItems>> items;
    for (int f = 0; f < kFolders; ++f) {
        auto folder = FolderByPath(top, name(f));
        ASSERT_TRUE(folder) << f;
        items.push_back(folder->Items());
        ASSERT_EQ(items.back()->Count(), 3) << f;
    }
    // Walks in order, each item taken right after another folder's.
    for (int32_t m = 1; m <= 3; ++m)
        for (int f = kFolders - 1; f >= 0; --f) {
            auto item = items[size_t(f)]->Item(m);
            ASSERT_EQ(item->Subject(), name(f) + " " + std::to_string(m - 1)) << f;
            if (f % 50 == 0) {
                EXPECT_NE(item->Body().find("Body of " + name(f)), std::string::npos) << f;
            }
        }
}

// Every member the loading run keeps, compared as a whole.
void ExpectSame(const ListedItem& got, const ListedItem& want) {
    EXPECT_EQ(got.Index, want.Index);
    EXPECT_EQ(got.Class, want.Class);
    EXPECT_EQ(got.Subject, want.Subject);
    EXPECT_EQ(got.EntryID, want.EntryID);
    EXPECT_EQ(got.Unread, want.Unread);
    EXPECT_EQ(got.ReceivedTime, want.ReceivedTime);
    EXPECT_EQ(got.End, want.End);
    EXPECT_EQ(got.DueDate, want.DueDate);
    EXPECT_EQ(got.DateCompleted, want.DateCompleted);
    EXPECT_EQ(got.LastModificationTime, want.LastModificationTime);
    EXPECT_EQ(got.SenderName, want.SenderName);
    EXPECT_EQ(got.BodyStart, want.BodyStart);
    EXPECT_EQ(got.Size, want.Size);
    EXPECT_EQ(bool(got.Error), bool(want.Error));
}

// Messages of every shape a reused batch slot could carry over wrongly:
// with and without a sender, mail and notes (a note keeps its body start),
// read and unread, long and short subjects.
void WriteMixed(const TempTree& t, const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/cur/%05d.x.host:2,%s", dir.c_str(), i, i % 3 ? "S" : "");
        const std::string subject = i % 4 ? "Subject " + std::to_string(i) + " of a longer kind than fifteen" : "S";
        std::string text;
        if (i % 5 != 1) text += "From: Writer " + std::to_string(i % 7) + " <w@example.org>\n";
        if (i % 6 == 2) text += "X-Uniform-Type-Identifier: com.apple.mail-note\n";
        text += "Subject: " + subject + "\nDate: Mon, " + std::to_string(1 + i % 28) +
                " Jan 2024 10:00:00 +0000\n\nNote text " + std::to_string(i) + "\n";
        t.Write(name, text);
    }
}

// The summaries a walk in batches hands over, one vector filled again and
// again, are each the listed file's own, whatever the batch sizes, the jumps
// between them and the other folder walked meanwhile through the same readers.
TEST(ReadAhead, BatchesIntoOneVectorMatchEachItemReadAlone) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Other");
    constexpr int kCount = 1500;  // several read-ahead windows, not a multiple of a chunk
    WriteMixed(t, "Mail", kCount);
    WriteMixed(t, "Mail/.Other", 300);
    auto ns = OpenStores({t.Path("Mail")});
    auto items = ns->GetDefaultFolder(6)->Items();
    auto other = FolderByPath(Top(ns), "Other")->Items();
    ASSERT_EQ(items->Count(), kCount);

    // Read alone: every call a jump, so nothing is read ahead.
    std::vector<ListedItem> want(kCount);
    {
        auto alone = OpenStores({t.Path("Mail")})->GetDefaultFolder(6)->Items();
        for (int32_t i = kCount; i >= 1; --i) {
            std::vector<ListedItem> one = alone->Summaries(i, 1);
            ASSERT_EQ(one.size(), 1u);
            want[size_t(i) - 1] = std::move(one[0]);
        }
    }
    int notes = 0, noSender = 0;
    for (const ListedItem& w : want) {
        notes += w.Class == ItemClassNo::Note;
        noSender += w.SenderName.empty();
    }
    ASSERT_GT(notes, 0);
    ASSERT_GT(noSender, 0);

    // (first, max) in turn; the other folder is walked after each batch.
    const std::vector<std::pair<int32_t, int32_t>> walk = {
        {1, 100},   {101, 100},  {201, 7},    {208, 1},    {209, 300}, {50, 100},  // a jump back
        {150, 100}, {250, 1000}, {1250, 100}, {1350, 200},                         // the end: fewer come back
    };
    std::vector<ListedItem> batch, otherBatch;
    int32_t otherNext = 1;
    for (const auto& [first, max] : walk) {
        SCOPED_TRACE(first);
        items->SummariesInto(first, max, batch);
        const int32_t expect = std::min(max, kCount - first + 1);
        ASSERT_EQ(int32_t(batch.size()), expect);
        for (int32_t k = 0; k < expect; ++k) {
            SCOPED_TRACE(first + k);
            ExpectSame(batch[size_t(k)], want[size_t(first + k) - 1]);
        }
        if (otherNext <= 300) {
            other->SummariesInto(otherNext, 40, otherBatch);
            ASSERT_FALSE(otherBatch.empty());
            EXPECT_EQ(otherBatch.front().Index, otherNext);
            otherNext += int32_t(otherBatch.size());
        }
    }
    items->SummariesInto(kCount + 1, 10, batch);
    EXPECT_TRUE(batch.empty());
}

// A file renamed by another client after its summary was read ahead under
// the old name is read as it is listed now, in the batch walk too.
TEST(ReadAhead, BatchWalkReadsAFileReplacedAfterItWasReadAhead) {
    TempTree t;
    t.Maildir("Mail");
    for (int i = 0; i < 200; ++i)
        t.Message("Mail/cur/" + std::to_string(1000 + i) + ".x.host:2,", "Old " + std::to_string(i));
    auto items = InboxItems(t.Path("Mail"));
    std::vector<ListedItem> batch;
    items->SummariesInto(1, 100, batch);  // the rest is being read ahead now
    ASSERT_EQ(batch.size(), 100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Message 151 gets new flags and content; 150 goes.
    std::filesystem::remove(t.Path("Mail/cur/1150.x.host:2,"));
    std::filesystem::remove(t.Path("Mail/cur/1149.x.host:2,"));
    t.Message("Mail/cur/1150.x.host:2,S", "New 150");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the walk's look interval
    items->SummariesInto(101, 100, batch);
    ASSERT_EQ(batch.size(), 99u);
    EXPECT_EQ(batch[48].Subject, "Old 148");  // position 149
    EXPECT_EQ(batch[49].Subject, "New 150");
    EXPECT_EQ(batch[49].EntryID, "1150.x.host");
    EXPECT_FALSE(batch[49].Unread);
    EXPECT_EQ(batch[50].Subject, "Old 151");
    EXPECT_EQ(batch[98].Subject, "Old 199");
}

}  // namespace
}  // namespace quillon::maildir::test
