// A folder's count before its first listing: the same number the listing
// finds, by the same rules, and the listing made later as if it had been
// made when counted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "store/maildir/MaildirStore.h"
#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// Counts are only taken as a listing's when the directories' last change
// is older than a clock tick.
void LetTheDirectoriesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

std::shared_ptr<MaildirStore> OpenStore(const TempTree& t) {
    auto s = MaildirStore::Open(t.Path("Mail"), nullptr, nullptr);
    EXPECT_TRUE(s);
    return s;
}

TEST(MaildirCount, CountBeforeTheListingFollowsItsRules) {
    struct Case {
        const char* folder;
        size_t files;
    };
    const Case cases[] = {
        {".Plain", 2}, {".Skipped", 1}, {".Odd", 3}, {".Sync", 4}, {".LinkedNew", 1}, {".NoNew", 1}, {".Empty", 0},
    };
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Plain");
    t.Message("Mail/.Plain/cur/1.a.host:2,S");
    t.Message("Mail/.Plain/new/2.b.host");
    // Still being delivered, and dot files: not messages.
    t.Maildir("Mail/.Skipped");
    t.Message("Mail/.Skipped/cur/1.a.host:2,S");
    t.Message("Mail/.Skipped/tmp/2.b.host");
    t.Message("Mail/.Skipped/cur/.hidden");
    t.Message("Mail/.Skipped/new/.2.b.host.lock");
    // A directory and a FIFO are left out, links are listed (even dangling ones).
    t.Maildir("Mail/.Odd");
    t.Message("Mail/.Odd/cur/1.a.host:2,S");
    fs::create_directories(t.Path("Mail/.Odd/cur/2.b.host:2,S"));
    ASSERT_EQ(mkfifo(t.Path("Mail/.Odd/new/3.c.host").c_str(), 0600), 0);
    fs::create_symlink(t.Path("Mail/.Odd/cur/1.a.host:2,S"), t.Path("Mail/.Odd/cur/4.d.host:2,S"));
    fs::create_symlink(t.Path("Mail/.Odd/nowhere"), t.Path("Mail/.Odd/new/5.e.host"));
    // mbsync's and offlineimap's names, and one base name in cur/ and new/.
    t.Maildir("Mail/.Sync");
    t.Message("Mail/.Sync/cur/1.a.host,U=5,FMD5=0cc1:2,FS");
    t.Message("Mail/.Sync/cur/1700000000_0.42.host,U=12,FMD5=7e33429f656f1e6e9d79b29c3f82c57e:2,S");
    t.Message("Mail/.Sync/cur/3.c.host:2,S");
    t.Message("Mail/.Sync/new/3.c.host");
    // new/ a link to another folder's: not followed.
    t.Maildir("Mail/.LinkedNew");
    t.Message("Mail/.LinkedNew/cur/1.a.host:2,S");
    fs::remove(t.Path("Mail/.LinkedNew/new"));
    fs::create_directory_symlink(t.Path("Mail/.Plain/new"), t.Path("Mail/.LinkedNew/new"));
    t.Maildir("Mail/.NoNew");
    fs::remove(t.Path("Mail/.NoNew/new"));
    t.Message("Mail/.NoNew/cur/1.a.host:2,S");
    t.Maildir("Mail/.Empty");
    LetTheDirectoriesSettle();

    auto counted = OpenStore(t);  // counted first, listed after
    auto listed = OpenStore(t);   // listed at once
    ASSERT_TRUE(counted && listed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(listed->Files(c.folder).size(), c.files);
        EXPECT_EQ(counted->Count(c.folder), c.files);
        EXPECT_EQ(counted->ReadError(c.folder), "");
        EXPECT_FALSE(counted->Get(c.folder).listing.Valid());  // counted, not listed
    }
    // Listed later, from what the count read: the same entries in the same order.
    auto entries = [](const ListedNames& names) {
        std::vector<std::string> out;
        for (const ListedRef f : names) out.push_back(std::string(f.entryId) + " " + f.sub + "/" + std::string(f.file));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(entries(counted->Files(c.folder)), entries(listed->Files(c.folder)));
        EXPECT_EQ(counted->Count(c.folder), c.files);
    }
}

// More folders than the store keeps directories open for: every one counted.
TEST(MaildirCount, EveryFolderOfALargeTreeIsCounted) {
    TempTree t;
    t.Maildir("Mail");
    std::vector<std::string> ids;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ".F%03d", i);
        ids.emplace_back(name);
        t.Maildir(std::string("Mail/") + name);
        for (int k = 0; k <= i % 3; ++k)
            t.Message(std::string("Mail/") + name + "/cur/" + std::to_string(i) + "." + std::to_string(k) +
                      ".host:2,S");
    }
    LetTheDirectoriesSettle();
    auto s = OpenStore(t);
    ASSERT_TRUE(s);
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(s->Count(ids[i]), i % 3 + 1);
        EXPECT_FALSE(s->Get(ids[i]).listing.Valid());
    }
    for (size_t i = ids.size(); i-- > 0;) EXPECT_EQ(s->Files(ids[i]).size(), i % 3 + 1) << ids[i];
}

// A count stands only while the directories are as they were when counted.
TEST(MaildirCount, CountFollowsChangesAfterIt) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/1.a.host:2,S");
    t.Message("Mail/new/2.b.host");
    const int dir = ::open(t.Path("Mail").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // Changed in the same clock tick: a count then is not to be trusted.
    EXPECT_FALSE(MaildirListing::Count(dir).settled);
    LetTheDirectoriesSettle();
    const ListingCount c = MaildirListing::Count(dir);
    EXPECT_TRUE(c.settled);
    EXPECT_EQ(c.files, 2u);
    EXPECT_TRUE(MaildirListing::CountStillTrue(dir, c));

    auto s = OpenStore(t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Count("."), 2u);
    EXPECT_FALSE(s->Get(".").listing.Valid());
    t.Message("Mail/new/3.c.host");
    EXPECT_FALSE(MaildirListing::CountStillTrue(dir, c));
    EXPECT_EQ(s->Count("."), 3u);
    fs::remove(t.Path("Mail/cur/1.a.host:2,S"));
    fs::remove(t.Path("Mail/new/2.b.host"));
    EXPECT_EQ(s->Count("."), 1u);
    EXPECT_EQ(s->Files(".").size(), 1u);
    ::close(dir);
}

// A base name in two folders stays with the folder counted first, whichever
// folder is listed first afterwards: the EntryIDs are those a listing at
// each count would have given.
TEST(MaildirCount, BaseNamesGoToTheFolderCountedFirst) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Sent");
    t.Message("Mail/cur/7.same.host:2,S", "inbox copy");
    t.Message("Mail/.Sent/cur/7.same.host:2,S", "sent copy");
    t.Message("Mail/.Sent/cur/8.alone.host:2,S");
    LetTheDirectoriesSettle();

    auto listedInOrder = OpenStore(t);
    ASSERT_TRUE(listedInOrder);
    const std::string inboxId(listedInOrder->Files(".")[0].entryId);
    const std::string sentId(listedInOrder->Files(".Sent")[0].entryId);
    EXPECT_EQ(inboxId, "7.same.host");
    EXPECT_NE(sentId, inboxId);

    auto s = OpenStore(t);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Count("."), 1u);
    EXPECT_EQ(s->Count(".Sent"), 2u);
    EXPECT_FALSE(s->Get(".").listing.Valid());
    EXPECT_FALSE(s->Get(".Sent").listing.Valid());
    const ListedNames& sent = s->Files(".Sent");  // listed before the Inbox
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].entryId, sentId);
    EXPECT_EQ(sent[1].entryId, "8.alone.host");
    ASSERT_EQ(s->Files(".").size(), 1u);
    EXPECT_EQ(s->Files(".")[0].entryId, inboxId);
    EXPECT_EQ(s->FindItem(sentId).file.file(), "7.same.host:2,S");
    EXPECT_EQ(s->FindItem(sentId).folderId, ".Sent");
    EXPECT_EQ(s->FindItem(inboxId).folderId, ".");
}

}  // namespace
}  // namespace quillon::maildir::test
