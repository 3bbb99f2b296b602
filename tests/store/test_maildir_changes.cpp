// Deleting and removing items: Deleted Items, identifiers, races with other
// clients and names from outside.
#include <gtest/gtest.h>

#include <map>

#include "store/maildir/MaildirNames.h"
#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// Runs deletes, removals and identifier lookups on Maildir trees on disk and checks after each
// step which files exist, under what names and with what content. Parameterized cases repeat the
// same steps for each layout or each way of renaming. A shared fixture opens a store with three
// messages before each race, so that a test can change files behind a store that is already open.
// EntryIDs taken before a move are looked up again after it, which ties the files on disk to what
// a caller with an old identifier gets.
struct LayoutCase {
    const char* name;
    // Ends in a slash when it is not empty, because the tests append "cur/..." straight to it:
    // "Mail/" + "INBOX/" + "cur/3.c.host:2,S".
    const char* inbox;  // directory of INBOX inside the store
    // Has no trailing slash, unlike inbox, so the tests add "/cur" themselves: Mail/.Trash/cur in
    // one layout, Mail/Trash/cur in the other.
    const char* bin;    // the Deleted Items folder that gets created
};
const LayoutCase kLayouts[] = {{"MaildirPlusPlus", "", ".Trash"}, {"Nested", "INBOX/", "Trash"}};

class MaildirDelete : public ::testing::TestWithParam<LayoutCase> {};

// Takes one store through a move, a permanent delete and Items.Remove. Only the Inbox is made
// beforehand, so the first Delete has to create the bin with its cur/, new/ and tmp/.
TEST_P(MaildirDelete, MovesIntoDeletedItemsThenDeletesForGood) {
    const LayoutCase& lc = GetParam();
    TempTree t;
    const std::string in = std::string("Mail/") + lc.inbox;
    t.Maildir(in);
    // The three names cover different forms: extra parts before the flags, no flag suffix at all
    // in new/, and a plain flagged name. The indexes used below expect them in the order 1, 2, 3.
    t.Message(in + "cur/1.a.host,U=5,FMD5=0cc1:2,FS", "one");
    t.Message(in + "new/2.b.host", "two");
    t.Message(in + "cur/3.c.host:2,S", "three");
    // Files that mail programs keep in the store root. They must not be counted as messages, and
    // their content is compared again at the end.
    const char* control[] = {"Mail/dovecot-uidlist", "Mail/dovecot-keywords", "Mail/maildirsize", "Mail/.uidvalidity",
                             "Mail/.isyncuidmap.db"};
    for (const char* c : control) t.Write(c, std::string("control ") + c);
    struct stat before {};
    // The inode is noted before the first operation, since comparing content alone would miss a
    // file replaced by an identical copy.
    ASSERT_EQ(lstat(t.Path("Mail/dovecot-uidlist").c_str(), &before), 0);

    auto ns = OpenStores({t.Path("Mail")});
    auto inbox = ns->GetDefaultFolder(6);
    auto items = inbox->Items();
    ASSERT_EQ(items->Count(), 3);
    const std::string store = inbox->StoreID();

    items->Item(1)->Delete();  // flags kept, mbsync's parts dropped, no T added
    const std::string bin = std::string("Mail/") + lc.bin;
    EXPECT_FALSE(t.Exists(in + "cur/1.a.host,U=5,FMD5=0cc1:2,FS"));
    // Of 1.a.host,U=5,FMD5=0cc1:2,FS only the part between the base name and the colon is dropped,
    // which gives 1.a.host:2,FS.
    EXPECT_EQ(t.Files(bin + "/cur"), (std::vector<std::string>{"1.a.host:2,FS"}));
    EXPECT_TRUE(t.Exists(bin + "/new") && t.Exists(bin + "/tmp"));
    EXPECT_NE(t.Read(bin + "/cur/1.a.host:2,FS").find("one"), std::string::npos);
    ASSERT_EQ(items->Count(), 2);  // later items moved down
    EXPECT_EQ(items->Item(1)->EntryID(), "2.b.host");

    items->Item(1)->Delete();  // from new/: into cur/ with an empty flag list
    EXPECT_EQ(t.Files(bin + "/cur"), (std::vector<std::string>{"1.a.host:2,FS", "2.b.host:2,"}));

    // Found again in Deleted Items by the same EntryID, and deleted there for good.
    auto moved = ns->GetItemFromID("1.a.host", store);
    // The lookup got the StoreID taken from the Inbox, yet it has to find the message in another
    // folder of that store and report that folder as its parent.
    EXPECT_EQ(moved->Parent()->Name(), "Deleted Items");
    EXPECT_EQ(moved->Subject(), "one");
    // The message already lies in Deleted Items, so this Delete has to destroy the file instead of
    // moving it once more.
    moved->Delete();
    EXPECT_EQ(t.Files(bin + "/cur"), (std::vector<std::string>{"2.b.host:2,"}));
    EXPECT_THROW((void)ns->GetItemFromID("1.a.host", store), AppError);
    EXPECT_EQ(FolderByPath(Top(ns), "Deleted Items")->Items()->Count(), 1);

    // Items.Remove destroys without moving; later items move down.
    t.Message(in + "cur/4.d.host:2,S", "four");
    // The list object is older than 4.d.host but has to count it: 3.c.host and the new file make
    // 2.
    ASSERT_EQ(items->Count(), 2);
    items->Remove(1);
    EXPECT_FALSE(t.Exists(in + "cur/3.c.host:2,S"));
    // An unchanged bin is what tells Remove from Delete here.
    EXPECT_EQ(t.Files(bin + "/cur"), (std::vector<std::string>{"2.b.host:2,"}));
    ASSERT_EQ(items->Count(), 1);
    EXPECT_EQ(items->Item(1)->EntryID(), "4.d.host");
    // One item is left, so index 2 is out of range and must throw instead of destroying another
    // message.
    EXPECT_THROW(items->Remove(2), AppError);

    for (const char* c : control) EXPECT_EQ(t.Read(c), std::string("control ") + c);
    struct stat after {};
    ASSERT_EQ(lstat(t.Path("Mail/dovecot-uidlist").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// The layout name becomes part of the test name, where gtest accepts only letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Layouts, MaildirDelete, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

class MaildirNoOverwrite : public ::testing::TestWithParam<bool> {};

// Once ",U=9" is dropped, the deleted message would also be called 1.a.host:2,S, a name the bin
// already holds with the same flags.
TEST_P(MaildirNoOverwrite, AClashGetsANewNameAndTheIdentifierFollows) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    t.Message("Mail/.Trash/cur/1.a.host:2,S", "already in the bin");
    t.Message("Mail/cur/1.a.host,U=9:2,S", "the one deleted now");
    auto sys = std::make_shared<FaultySysCalls>();
    sys->noRenameAt2 = GetParam();  // link + unlink where renameat2 cannot refuse to replace
    auto ns = OpenStores({t.Path("Mail")}, sys);
    auto inbox = ns->GetDefaultFolder(6);
    inbox->Items()->Item(1)->Delete();

    // A plain rename would silently replace the older file, so both its name and its content are
    // checked.
    EXPECT_NE(t.Read("Mail/.Trash/cur/1.a.host:2,S").find("already in the bin"), std::string::npos);
    auto files = t.Files("Mail/.Trash/cur");
    // Two files in the bin and none in the Inbox mean that nothing was overwritten and that the
    // link and unlink way also removed the source name.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(t.Files("Mail/cur").empty());
    // The code under test picks the new name, so the test finds it by elimination and does not
    // depend on the order of the listing.
    std::string other = files[0] == "1.a.host:2,S" ? files[1] : files[0];
    EXPECT_NE(t.Read("Mail/.Trash/cur/" + other).find("the one deleted now"), std::string::npos);
    // Whatever the new base name is, the flag suffix has to come along: the last four characters
    // are still ":2,S".
    EXPECT_EQ(other.substr(other.size() - 4), ":2,S");
    // The caller still holds the old EntryID: it leads to the moved message.
    auto moved = ns->GetItemFromID("1.a.host", inbox->StoreID());
    EXPECT_EQ(moved->Subject(), "the one deleted now");
    moved->Delete();
    // The identifier passed in was 1.a.host, but the file destroyed is the renamed one. The older
    // file that really bears that base name stays.
    EXPECT_EQ(t.Files("Mail/.Trash/cur"), (std::vector<std::string>{"1.a.host:2,S"}));
}

INSTANTIATE_TEST_SUITE_P(Rename, MaildirNoOverwrite, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LinkUnlink" : "Renameat2"; });

class MaildirRace : public ::testing::Test {
protected:
    void SetUp() override {
        t.Maildir("Mail");
        t.Message("Mail/cur/1.a.host:2,S", "one");
        t.Message("Mail/new/2.b.host", "two");
        t.Message("Mail/cur/3.c.host:2,S", "three");
        ns = OpenStores({t.Path("Mail")});
        items = ns->GetDefaultFolder(6)->Items();
        // A fatal failure in SetUp makes gtest skip the test body, so no race runs against a store
        // that began with the wrong messages.
        ASSERT_EQ(items->Count(), 3);
    }
    // Declared first and so destroyed last: the tree on disk outlives the items and the namespace
    // that work on it.
    TempTree t;
    std::shared_ptr<MailNamespace> ns;
    std::shared_ptr<MailItems> items;
};

TEST_F(MaildirRace, FileRenamedBeforeDeleteIsFoundAgain) {
    auto two = items->Item(2);
    fs::rename(t.Path("Mail/new/2.b.host"), t.Path("Mail/cur/2.b.host:2,S"));  // another client read it
    two->Delete();
    // The flags come from the file as it is now. When the item was taken the file had none, and
    // the bin still gets ":2,S".
    EXPECT_EQ(t.Files("Mail/.Trash/cur"), (std::vector<std::string>{"2.b.host:2,S"}));
    EXPECT_NE(t.Read("Mail/.Trash/cur/2.b.host:2,S").find("two"), std::string::npos);
    EXPECT_EQ(t.Files("Mail/cur"), (std::vector<std::string>{"1.a.host:2,S", "3.c.host:2,S"}));
}

TEST_F(MaildirRace, FileRenamedBeforeRemoveIsFoundAgain) {
    auto three = items->Item(3);
    fs::rename(t.Path("Mail/cur/3.c.host:2,S"), t.Path("Mail/cur/3.c.host:2,FS"));
    EXPECT_EQ(three->Subject(), "three");  // read from its new name
    // Going by the old name would leave 3.c.host:2,FS behind in cur/, which the next check would
    // show.
    items->Remove(3);
    EXPECT_EQ(t.Files("Mail/cur"), (std::vector<std::string>{"1.a.host:2,S"}));
    EXPECT_EQ(t.Files("Mail/new"), (std::vector<std::string>{"2.b.host"}));
}

TEST_F(MaildirRace, FileGoneBeforeDeleteTouchesNothing) {
    auto one = items->Item(1);
    fs::remove(t.Path("Mail/cur/1.a.host:2,S"));
    // Taken after the other client's removal, so that any difference found later comes from the
    // failed Delete alone.
    auto before = t.Snapshot();
    try {
        one->Delete();
        FAIL() << "deleted a message that is gone";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number, ErrNo::NotFound);
    }
    EXPECT_EQ(t.Snapshot(), before);
    // The bin did not exist before, and a delete that finds no message must not leave an empty one
    // behind.
    EXPECT_FALSE(t.Exists("Mail/.Trash"));
}

// Both files have the base name 1.a.host and differ only in their flags, RS and FS. Either could
// be the message the item stood for, so the delete has to fail and change nothing.
TEST_F(MaildirRace, TwoCandidatesAreNotGuessed) {
    auto one = items->Item(1);
    fs::remove(t.Path("Mail/cur/1.a.host:2,S"));
    t.Message("Mail/cur/1.a.host:2,RS", "copy A");
    t.Message("Mail/cur/1.a.host:2,FS", "copy B");
    auto before = t.Snapshot();
    EXPECT_THROW(one->Delete(), AppError);
    EXPECT_EQ(t.Snapshot(), before);
}

TEST_F(MaildirRace, LaterDeliveryIsFoundByIdentifier) {
    const std::string store = ns->GetDefaultFolder(6)->StoreID();
    EXPECT_EQ(ns->GetItemFromID("3.c.host", store)->Subject(), "three");
    // This folder is made after the store was opened, so the lookup must notice folders as well as
    // files that appear later.
    t.Maildir("Mail/.Later");
    t.Message("Mail/.Later/new/9.z.host", "nine");
    EXPECT_EQ(ns->GetItemFromID("9.z.host", store)->Subject(), "nine");
    // An empty store argument is accepted too, while one that names a directory not opened as a
    // store, like "/etc" below, has to end in NotFound.
    EXPECT_EQ(ns->GetItemFromID("9.z.host", "")->Subject(), "nine");
    try {
        (void)ns->GetItemFromID("3.c.host", "/etc");
        FAIL() << "found an item in a store that is not open";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number, ErrNo::NotFound);
    }
}

TEST_F(MaildirRace, NamesFromOutsideNeverBecomePaths) {
    using namespace std::string_literals;
    // Files a path-built lookup would reach.
    t.Message("Mail/cur/../secret", "secret");
    t.Maildir("Mail/.X");
    t.Message("Mail/.X/cur/1.a.host:2,S", "x");
    const std::string store = ns->GetDefaultFolder(6)->StoreID();
    // The s suffix keeps the embedded NUL. As a plain C string that entry would end after 1.a.host
    // and turn into a valid identifier.
    for (const std::string& bad : {"../secret"s, "cur/1.a.host:2,S"s, ".."s, "."s, "1.a.host\0/../x"s, ""s}) {
        try {
            (void)ns->GetItemFromID(bad, store);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const AppError& e) {
            // BadName and not NotFound: the name is refused for its form, even where a file exists
            // at the path it would spell.
            EXPECT_EQ(e.Number, ErrNo::BadName) << bad;
        }
    }
    // Written above as Mail/cur/../secret, which resolves to this path, the very file that
    // "../secret" aims at from cur/.
    EXPECT_TRUE(t.Exists("Mail/secret"));
}

}  // namespace
}  // namespace quillon::maildir::test

namespace quillon::maildir::test {
namespace {

// One base name in several folders: a copy another client made, an older
// file of that name in Deleted Items. Every file gets its own EntryID, each
// looks up to its own file, and a delete acts on that file only.
TEST(MaildirSharedBaseNames, EachFileHasItsOwnEntryIdAndDeletesOnlyItself) {
    for (const LayoutCase& lc : kLayouts) {
        SCOPED_TRACE(lc.name);
        TempTree t;
        const std::string in = std::string("Mail/") + lc.inbox;
        const std::string bin = std::string("Mail/") + lc.bin;
        // lc.inbox is "" for the Maildir++ row, so its first character is the terminating NUL and
        // counts as false.
        const std::string deep = lc.inbox[0] ? "Mail/A/B/" : "Mail/.A.B/";
        t.Maildir(in);
        t.Message(in + "cur/7.same.host:2,S", "inbox copy");
        t.Message(deep + "cur/7.same.host,U=3:2,RS", "deep copy");
        t.Message(bin + "/cur/7.same.host:2,S", "older in the bin");
        t.Message(in + "cur/8.alone.host:2,S", "alone");
        auto ns = OpenStores({t.Path("Mail")});
        auto top = Top(ns);
        auto inbox = ns->GetDefaultFolder(6);
        auto deepFolder = FolderByPath(top, "A/B");
        auto binFolder = FolderByPath(top, "Deleted Items");
        ASSERT_TRUE(deepFolder && binFolder);
        const std::string store = inbox->StoreID();

        std::map<std::string, std::string> subjectOf;  // EntryID -> subject
        for (auto& f : {inbox, deepFolder, binFolder})
            for (int32_t i = 1; i <= f->Items()->Count(); ++i) {
                auto item = f->Items()->Item(i);
                // emplace reports false when the key is already there, so two files that share an
                // EntryID fail here and the identifier is printed.
                EXPECT_TRUE(subjectOf.emplace(item->EntryID(), item->Subject()).second) << item->EntryID();
            }
        // Three files named 7.same.host and one named 8.alone.host.
        ASSERT_EQ(subjectOf.size(), 4u);
        EXPECT_EQ(subjectOf.count("8.alone.host"), 1u);  // a name that does not repeat stays as it is
        for (const auto& [id, subject] : subjectOf) {
            EXPECT_TRUE(MaildirNames::IsSafeComponent(id)) << id;
            EXPECT_EQ(ns->GetItemFromID(id, store)->Subject(), subject) << id;
        }

        // The EntryIDs of the repeated names are picked out by subject, so the test assumes
        // nothing about how they are made distinct.
        std::string inboxId, deepId;
        for (const auto& [id, subject] : subjectOf) {
            if (subject == "inbox copy") inboxId = id;
            if (subject == "deep copy") deepId = id;
        }
        // Moving the Inbox message leaves the older file in the bin alone;
        // the EntryID the caller holds leads to the moved message.
        ns->GetItemFromID(inboxId, store)->Delete();
        EXPECT_NE(t.Read(bin + "/cur/7.same.host:2,S").find("older in the bin"), std::string::npos);
        EXPECT_EQ(t.Files(bin + "/cur").size(), 2u);
        auto moved = ns->GetItemFromID(inboxId, store);
        EXPECT_EQ(moved->Subject(), "inbox copy");
        EXPECT_EQ(moved->Parent()->Name(), "Deleted Items");
        moved->Delete();  // for good, and only that file
        EXPECT_EQ(t.Files(bin + "/cur"), (std::vector<std::string>{"7.same.host:2,S"}));
        EXPECT_NE(t.Read(bin + "/cur/7.same.host:2,S").find("older in the bin"), std::string::npos);
        EXPECT_THROW((void)ns->GetItemFromID(inboxId, store), AppError);

        // The other copy is still itself, and a flag change by another
        // client keeps its EntryID.
        fs::rename(t.Path(deep + "cur/7.same.host,U=3:2,RS"), t.Path(deep + "cur/7.same.host,U=3:2,FRS"));
        // The flags changed from RS to FRS behind the open store, which must still show one
        // message and not an old and a new one.
        ASSERT_EQ(deepFolder->Items()->Count(), 1);
        EXPECT_EQ(deepFolder->Items()->Item(1)->EntryID(), deepId);
        ns->GetItemFromID(deepId, store)->Delete();
        EXPECT_TRUE(t.Files(deep + "cur").empty());
        // The older file and the deep copy. The Inbox copy that was here in between has been
        // destroyed.
        EXPECT_EQ(t.Files(bin + "/cur").size(), 2u);
        auto deepMoved = ns->GetItemFromID(deepId, store);
        EXPECT_EQ(deepMoved->Subject(), "deep copy");
        EXPECT_EQ(deepMoved->Parent()->Name(), "Deleted Items");
    }
}

}  // namespace
}  // namespace quillon::maildir::test
