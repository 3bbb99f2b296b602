// Items asked for in order are read ahead; what Item(i) gives must not change.
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace quillon::maildir::test
