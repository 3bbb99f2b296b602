// Opening stores, both layouts, names, roles, counts and order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "store/maildir/MaildirListing.h"

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// One line per folder below `f`: indent, shown name, item count, type.
void Dump(const std::shared_ptr<MailFolder>& f, std::vector<std::string>& out, int depth = 0) {
    out.push_back(std::string(size_t(depth) * 2, ' ') + f->Name() + " " + std::to_string(f->Items()->Count()) +
                  (f->DefaultItemType() ? " t" + std::to_string(f->DefaultItemType()) : ""));
    auto children = f->Folders();
    for (int32_t i = 1; i <= children->Count(); ++i) Dump(children->Item(i), out, depth + 1);
}

std::vector<std::string> DumpStore(const std::string& root) {
    auto ns = OpenStores({root});
    EXPECT_TRUE(ns);
    std::vector<std::string> out;
    if (ns) Dump(Top(ns), out);
    return out;
}

TEST(MaildirListing, MaildirPlusPlusLayout) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/100.a.host:2,S");
    t.Message("Mail/new/101.b.host");
    t.Message("Mail/tmp/102.c.host");  // still being delivered
    t.Message("Mail/cur/.hidden");     // not a message
    t.Write("Mail/dovecot-uidlist", "3 V1 N1\n");
    t.Maildir("Mail/.Sent");
    t.Message("Mail/.Sent/cur/200.a.host:2,S");
    t.Maildir("Mail/.Trash");
    t.Maildir("Mail/.Entw&APw-rfe");
    t.Message("Mail/.Entw&APw-rfe/new/300.a.host");
    t.Maildir("Mail/.A.B");  // parent .A exists only through its child
    t.Message("Mail/.A.B/cur/400.a.host:2,");
    t.Maildir("Mail/.Calendar");
    fs::create_directories(t.Path("Mail/.notmuch/xapian"));  // a tool's own directory
    std::vector<std::string> want = {
        "Mail 0",          "  Inbox 2",           "  A 0",          "    B 1",
        "  Calendar 0 t1", "  Entw\xC3\xBCrfe 1", "  Sent Items 1", "  Deleted Items 0",
    };
    EXPECT_EQ(DumpStore(t.Path("Mail")), want);
}

TEST(MaildirListing, NestedLayout) {
    TempTree t;
    t.Maildir("Mail/INBOX");
    t.Message("Mail/INBOX/cur/1.a.host:2,S");
    t.Maildir("Mail/INBOX/Sub");
    t.Message("Mail/INBOX/Sub/new/2.a.host");
    fs::create_directories(t.Path("Mail/Archive"));  // holds only folders
    t.Maildir("Mail/Archive/2023");
    t.Message("Mail/Archive/2023/cur/3.a.host:2,S");
    t.Message("Mail/Archive/2023/cur/4.a.host:2,S");
    t.Maildir("Mail/Sent Messages");
    t.Maildir("Mail/Trash");
    t.Maildir("Mail/Deleted Messages");  // Trash came first: keeps its own name
    t.Maildir("Mail/Tasks");
    t.Maildir("Mail/Notes");
    std::vector<std::string> want = {
        "Mail 0",       "  Inbox 1",      "    Sub 1",    "  Archive 0",       "    2023 2", "  Deleted Messages 0",
        "  Notes 0 t5", "  Sent Items 0", "  Tasks 0 t3", "  Deleted Items 0",
    };
    EXPECT_EQ(DumpStore(t.Path("Mail")), want);
}

// A folder really named as a role beside the folder that holds the role:
// only the role's folder goes by the role's name, the other is shown as
// "<name> (folder)" (numbered when that name is taken too).
TEST(MaildirListing, RoleNameHeldByOneFolderOnly) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested);
        TempTree t;
        const std::string p = nested ? "Mail/" : "Mail/.";
        if (nested) t.Maildir("Mail/INBOX");
        else t.Maildir("Mail");
        t.Maildir(p + "Trash");
        t.Message(p + "Trash/cur/1.a.host:2,S");
        t.Maildir(p + "Deleted Items");
        t.Message(p + "Deleted Items/cur/2.a.host:2,S");
        t.Message(p + "Deleted Items/cur/3.a.host:2,S");
        t.Maildir(p + "Deleted Items (folder)");
        t.Maildir(p + "Sent");
        t.Maildir(p + "Sent Items");
        t.Message(p + "Sent Items/cur/4.a.host:2,S");
        std::vector<std::string> want = {
            "Mail 0",
            "  Inbox 0",
            "  Deleted Items (folder 2) 2",
            "  Deleted Items (folder) 0",
            "  Sent Items 0",
            "  Sent Items (folder) 1",
            "  Deleted Items 1",
        };
        EXPECT_EQ(DumpStore(t.Path("Mail")), want);
        auto ns = OpenStores({t.Path("Mail")});
        ASSERT_TRUE(ns);
        auto bin = ns->GetDefaultFolder(3);
        ASSERT_TRUE(bin);
        EXPECT_EQ(bin->Name(), "Deleted Items");
        EXPECT_EQ(bin->Items()->Count(), 1);  // the Trash
        auto sent = ns->GetDefaultFolder(5);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->Items()->Count(), 0);  // the Sent folder
    }
}

// A folder that is really named "Inbox" beside the store's INBOX is an
// ordinary folder under a name of its own, in every layout; without an
// INBOX of the store it keeps its name.
TEST(MaildirListing, InboxNameHeldByTheStoresInboxOnly) {
    struct Case {
        const char* name;
        std::vector<const char*> maildirs;
        const char* other;  // the ordinary folder's message
        std::vector<std::string> want;
    };
    const std::vector<Case> cases{
        {"Maildir++, the root's cur/ and .Inbox",
         {"Mail", "Mail/.Inbox", "Mail/.Inbox (folder)"},
         "Mail/.Inbox/cur/1.a.host:2,S",
         {"Mail 0", "  Inbox 0", "  Inbox (folder 2) 1", "  Inbox (folder) 0"}},
        {"nested, the root's cur/ and Inbox",
         {"Mail", "Mail/Inbox"},
         "Mail/Inbox/cur/1.a.host:2,S",
         {"Mail 0", "  Inbox 0", "  Inbox (folder) 1"}},
        {"nested, INBOX and Inbox",
         {"Mail/INBOX", "Mail/Inbox"},
         "Mail/Inbox/cur/1.a.host:2,S",
         {"Mail 0", "  Inbox 0", "  Inbox (folder) 1"}},
        {"Maildir++, .Inbox alone", {"Mail/.Inbox"}, "Mail/.Inbox/cur/1.a.host:2,S", {"Mail 0", "  Inbox 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        for (const char* d : c.maildirs) t.Maildir(d);
        t.Message(c.other);
        EXPECT_EQ(DumpStore(t.Path("Mail")), c.want);
        if (c.want.size() < 3) continue;
        auto ns = OpenStores({t.Path("Mail")});
        ASSERT_TRUE(ns);
        auto inbox = ns->GetDefaultFolder(6);
        ASSERT_TRUE(inbox);
        EXPECT_EQ(inbox->Name(), "Inbox");
        EXPECT_EQ(inbox->Items()->Count(), 0);  // the store's own, not the folder of that name
    }
}

TEST(MaildirListing, SymlinkedFolderIsNotShown) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Elsewhere/.X");
    t.Message("Elsewhere/.X/cur/1.a.host:2,S");
    fs::create_directory_symlink(t.Path("Elsewhere/.X"), t.Path("Mail/.X"));
    EXPECT_EQ(DumpStore(t.Path("Mail")), (std::vector<std::string>{"Mail 0", "  Inbox 0"}));
}

TEST(MaildirListing, ConnectorAndNamespace) {
    TempTree t;
    t.Maildir("Mail");
    t.Write("file", "x");
    MaildirConnector none({});
    EXPECT_FALSE(none.GetObject("", "Outlook.Application"));
    EXPECT_FALSE(none.CreateObject("Outlook.Application"));
    MaildirConnector one({t.Path("Mail")});
    auto app = one.CreateObject("Outlook.Application");
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->GetNamespace("IMAP"));
    EXPECT_TRUE(app->GetNamespace("MAPI"));
    EXPECT_FALSE(OpenStores({t.Path("Mail"), t.Path("missing")}));
    EXPECT_FALSE(OpenStores({t.Path("file")}));
}

TEST(MaildirListing, TwoStoresAndTheDefaultInbox) {
    TempTree t;
    t.Maildir("One");
    t.Maildir("One/.Inbox");  // a folder merely named like it
    t.Message("One/.Inbox/cur/1.a.host:2,S");
    t.Message("One/cur/2.a.host:2,S");
    t.Maildir("Two/INBOX");
    t.Message("Two/INBOX/new/3.a.host");
    auto ns = OpenStores({t.Path("One"), t.Path("Two")});
    ASSERT_TRUE(ns);
    auto stores = ns->Folders();
    ASSERT_EQ(stores->Count(), 2);
    EXPECT_EQ(stores->Item(1)->Name(), "One");
    EXPECT_EQ(stores->Item(2)->Name(), "Two");
    EXPECT_FALSE(stores->Item(1)->Parent());
    EXPECT_NE(stores->Item(1)->StoreID(), stores->Item(2)->StoreID());
    auto inbox = ns->GetDefaultFolder(6);
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->StoreID(), stores->Item(1)->StoreID());
    EXPECT_EQ(inbox->Items()->Count(), 1);
    EXPECT_EQ(inbox->Items()->Item(1)->EntryID(), "2.a.host");
    EXPECT_EQ(inbox->Parent()->EntryID(), stores->Item(1)->EntryID());
    auto two = FolderByPath(stores->Item(2), "Inbox");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->Items()->Item(1)->EntryID(), "3.a.host");
    EXPECT_THROW((void)stores->Remove(1), AppError);
    EXPECT_TRUE(t.Exists("One/cur/2.a.host:2,S"));
}

TEST(MaildirListing, OrderIsStableAndArrivalsAppend) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/300.c.host:2,S", "c");
    t.Message("Mail/new/100.a.host", "a");
    t.Message("Mail/cur/200.b.host,U=5:2,RS", "b");
    auto ns = OpenStores({t.Path("Mail")});
    auto items = ns->GetDefaultFolder(6)->Items();
    auto ids = [&] {
        std::vector<std::string> v;
        for (int32_t i = 1; i <= items->Count(); ++i) v.push_back(items->Item(i)->EntryID());
        return v;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"100.a.host", "200.b.host", "300.c.host"}));
    EXPECT_TRUE(items->Item(1)->Unread());
    EXPECT_FALSE(items->Item(2)->Unread());
    EXPECT_EQ(items->Item(3)->Subject(), "c");

    // Another client: delivers mail with a lower name, reads the first one.
    t.Message("Mail/new/050.z.host", "z");
    fs::rename(t.Path("Mail/new/100.a.host"), t.Path("Mail/cur/100.a.host:2,S"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"100.a.host", "200.b.host", "300.c.host", "050.z.host"}));
    EXPECT_FALSE(items->Item(1)->Unread());
    fs::remove(t.Path("Mail/cur/200.b.host,U=5:2,RS"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"100.a.host", "300.c.host", "050.z.host"}));
    EXPECT_THROW((void)items->Item(4), AppError);
}

// Names whose EntryID is not the start of the file name (mbsync's parts in
// the middle) and long runs of deletions in one folder keep every item's
// name, place and identifier.
TEST(MaildirListing, NamesOutsideTheCommonShapeAndManyDeletions) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/1.a.host,U=7,X=1:2,S", "mid");  // EntryID "1.a.host,X=1"
    t.Message("Mail/new/2.b.host,FMD5=ab,U=3", "end");  // EntryID "2.b.host"
    constexpr int kMany = 300;                          // enough names to rebuild the block of names
    for (int i = 0; i < kMany; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "Mail/cur/3%04d.%s.host:2,S", i, std::string(40, 'n').c_str());
        t.Message(name, "n" + std::to_string(i));
    }
    auto ns = OpenStores({t.Path("Mail")});
    auto inbox = ns->GetDefaultFolder(6);
    auto items = inbox->Items();
    ASSERT_EQ(items->Count(), kMany + 2);
    EXPECT_EQ(items->Item(1)->EntryID(), "1.a.host,X=1");
    EXPECT_FALSE(items->Item(1)->Unread());
    EXPECT_EQ(items->Item(2)->EntryID(), "2.b.host");
    EXPECT_TRUE(items->Item(2)->Unread());
    EXPECT_EQ(ns->GetItemFromID("1.a.host,X=1", inbox->StoreID())->Subject(), "mid");

    // Two of every three messages of the long run, from the back (each
    // one's later neighbours move down), then the two odd names.
    for (int i = kMany - 1; i >= 0; --i)
        if (i % 3 != 0) items->Remove(3 + i);
    ASSERT_EQ(items->Count(), kMany / 3 + 2);
    for (int32_t k = 0; k < kMany / 3; ++k) {
        char id[96];
        std::snprintf(id, sizeof id, "3%04d.%s.host", 3 * k, std::string(40, 'n').c_str());
        ASSERT_EQ(items->Item(3 + k)->EntryID(), id) << k;
        ASSERT_EQ(items->Item(3 + k)->Subject(), "n" + std::to_string(3 * k)) << k;
    }
    ns->GetItemFromID("1.a.host,X=1", inbox->StoreID())->Delete();
    items->Item(1)->Delete();
    EXPECT_EQ(t.Files("Mail/.Trash/cur"), (std::vector<std::string>{"1.a.host,X=1:2,S", "2.b.host:2,"}));
    EXPECT_EQ(items->Count(), kMany / 3);
    EXPECT_EQ(ns->GetItemFromID("1.a.host,X=1", inbox->StoreID())->Parent()->Name(), "Deleted Items");
}

// A file looked up by its EntryID in one folder's listing: found while
// listed, gone once forgotten, whatever came between (arrivals that grow
// the lookup table, the entries compacted, the block of names rebuilt);
// of two files under one EntryID the one listed last.
TEST(MaildirListing, FindEntryFollowsForgetsArrivalsAndCompaction) {
    TempTree t;
    t.Maildir("F");
    t.Message("F/cur/1.a.host,U=7,X=1:2,S", "mid");  // EntryID "1.a.host,X=1", apart from the name's start
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) t.Write("F/cur/" + std::to_string(200000 + i) + ".x.host:2,S", "m");
    MaildirListing listing;
    ListedNames dropped;
    ASSERT_TRUE(listing.Refresh(t.Path("F"), dropped));
    std::map<std::string, std::string> want;  // EntryID -> file, for what is listed
    for (const ListedRef f : listing.Files()) want[std::string(f.entryId)] = std::string(f.file);
    ASSERT_EQ(want.size(), size_t(kFiles + 1));
    std::set<std::string> gone;
    auto checkAll = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& [id, file] : want) {
            const auto f = listing.FindEntry(id);
            ASSERT_TRUE(f) << id;
            EXPECT_EQ(f->file, file);
            EXPECT_EQ(f->entryId, id);
        }
        for (const std::string& id : gone) EXPECT_FALSE(listing.FindEntry(id)) << id;
        EXPECT_FALSE(listing.FindEntry("no such id"));
    };
    checkAll("first read");
    ASSERT_EQ(want.count("1.a.host,X=1"), 1u);

    // Forget every third by position, the table already built.
    const ListedNames& files = listing.Files();
    std::vector<size_t> forget;
    for (size_t i = 0; i < files.size(); i += 3) forget.push_back(i);
    for (size_t i : forget) {
        const std::string id(files[i].entryId);
        listing.Forget(i);
        want.erase(id);
        gone.insert(id);
    }
    checkAll("forgotten, not compacted");
    // Arrivals: the table grows several times over.
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back(std::to_string(900000 + i) + ".new.host");
    for (const std::string& n : names) {
        listing.Append({n, "new", n});
        want[n] = n;
    }
    checkAll("after arrivals");
    (void)listing.Files();  // compacts
    checkAll("compacted");
    // Most of them forgotten: the block of names is rebuilt at the next compaction.
    for (size_t i = listing.Files().size(); i-- > 0;)
        if (i % 10 != 0) {
            const std::string id(listing.Files()[i].entryId);
            listing.Forget(i);
            want.erase(id);
            gone.insert(id);
        }
    (void)listing.Files();
    checkAll("names rebuilt");

    // Two files under one EntryID: the later one, then the earlier again.
    const std::string id = want.begin()->first, first = want.begin()->second;
    const std::string second = id + ":2,T";
    listing.Append({id, "cur", second});
    const auto hit = listing.FindEntry(id);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->file, second);
    listing.Forget(listing.Files().size() - 1);
    ASSERT_TRUE(listing.FindEntry(id));
    EXPECT_EQ(listing.FindEntry(id)->file, first);
}

// A walk through the items in order looks at the directories less often
// than once per item; the count still follows other clients at once.
TEST(MaildirListing, CountFollowsOtherClientsDuringAWalkInOrder) {
    TempTree t;
    t.Maildir("Mail");
    for (int i = 0; i < 6; ++i)
        t.Message("Mail/cur/" + std::to_string(100 + i) + ".x.host:2,S", "m" + std::to_string(i));
    auto items = OpenStores({t.Path("Mail")})->GetDefaultFolder(6)->Items();
    ASSERT_EQ(items->Count(), 6);
    EXPECT_EQ(items->Item(1)->Subject(), "m0");
    EXPECT_EQ(items->Item(2)->Subject(), "m1");
    t.Message("Mail/new/200.y.host", "late");
    EXPECT_EQ(items->Count(), 7);
    EXPECT_EQ(items->Item(3)->Subject(), "m2");
    fs::remove(t.Path("Mail/cur/103.x.host:2,S"));
    EXPECT_EQ(items->Count(), 6);
    EXPECT_EQ(items->Item(4)->Subject(), "m4");  // what was the fifth
    EXPECT_EQ(items->Item(6)->Subject(), "late");
    EXPECT_THROW((void)items->Item(7), AppError);
}

TEST(MaildirListing, ItemProperties) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/1.a.host:2,S", "Hi");
    t.Write("Mail/cur/2.a.host:2,S", "Subject: nobody\n\nno sender\n");
    auto viewer = std::make_shared<RecordingViewer>();
    auto ns = OpenStores({t.Path("Mail")}, SysCalls::Real(), viewer);
    auto items = ns->GetDefaultFolder(6)->Items();
    auto first = items->Item(1);
    EXPECT_EQ(first->Class(), ItemClassNo::Mail);
    EXPECT_EQ(first->Subject(), "Hi");
    EXPECT_EQ(first->Parent()->Name(), "Inbox");
    first->Display();
    EXPECT_EQ(viewer->count, 1);
    EXPECT_EQ(viewer->shown.subject, "Hi");
    EXPECT_NE(viewer->shown.headers.find("Subject: Hi\n"), std::string::npos);
    EXPECT_NE(viewer->shown.body.find("Body of Hi"), std::string::npos);
    // The sender's name is whatever the summary reader finds; no sender: empty text.
    EXPECT_EQ(items->Item(2)->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A), "");
    auto item = items->Item(1);
    fs::remove(t.Path("Mail/cur/1.a.host:2,S"));
    auto mapi = item->MAPIOBJECT();
    EXPECT_THROW((void)mapi->GetProp(PR_SENDER_NAME_A), AppError);
    EXPECT_THROW(item->Display(), AppError);
    auto noViewer = OpenStores({t.Path("Mail")});
    EXPECT_THROW(noViewer->GetDefaultFolder(6)->Items()->Item(1)->Display(), AppError);
}

TEST(MaildirListing, CommittedFixture) {
    std::vector<std::string> want = {
        "maildir 0", "  Inbox 3", "  Archive 0", "    2023 1", "  Sent Items 1", "  Deleted Items 1",
    };
    EXPECT_EQ(DumpStore(QUILLON_TEST_DATA "/maildir"), want);
}

}  // namespace
}  // namespace quillon::maildir::test

namespace quillon::maildir::test {
namespace {

// A large folder whose files another client renames without pause: asking
// for the listing again and again reads the directories only now and then,
// and every message is in the listing exactly once at every look.
TEST(MaildirListingUnderLoad, ReadsOfAFolderRenamedAtFullSpeedAreBounded) {
    TempTree t;
    t.Maildir("F");
    const int kFiles = 8000;
    for (int i = 0; i < kFiles; ++i) t.Write("F/cur/" + std::to_string(100000 + i) + ".x:2,S", "m");
    MaildirListing listing;
    ListedNames dropped;
    ASSERT_TRUE(listing.Refresh(t.Path("F"), dropped));
    const uint64_t first = listing.Reads();

    std::atomic<bool> run{true};
    std::atomic<long> renames{0};
    std::thread other([&] {
        std::vector<bool> flagged(kFiles, false);
        for (unsigned seed = 1; run;) {
            seed = seed * 1103515245u + 12345u;
            const int i = int((seed >> 8) % kFiles);
            const std::string base = t.Path("F/cur/" + std::to_string(100000 + i) + ".x:2,");
            const std::string from = base + (flagged[size_t(i)] ? "FS" : "S");
            const std::string to = base + (flagged[size_t(i)] ? "S" : "FS");
            if (::rename(from.c_str(), to.c_str()) == 0) flagged[size_t(i)] = !flagged[size_t(i)], ++renames;
        }
    });
    const int kLooks = 2000;
    size_t wrongSize = 0;
    for (int i = 0; i < kLooks; ++i) {
        (void)listing.Refresh(t.Path("F"), dropped);
        if (listing.Files().size() != size_t(kFiles)) ++wrongSize;
    }
    run = false;
    other.join();
    EXPECT_GT(renames.load(), 0);
    EXPECT_EQ(wrongSize, 0u);
    EXPECT_LT(listing.Reads() - first, uint64_t(kLooks / 10));
    std::set<std::string_view> ids;
    for (const ListedRef f : listing.Files()) ids.insert(f.entryId);
    EXPECT_EQ(ids.size(), size_t(kFiles));
}

// The bound is for folders that keep changing: a large folder that changes
// once, right after it was read, shows the change at the next look.
TEST(MaildirListingUnderLoad, OneDeliveryRightAfterAReadIsSeenAtOnce) {
    TempTree t;
    t.Maildir("F");
    const int kFiles = 8000;  // a read of well over the bound's threshold
    for (int i = 0; i < kFiles; ++i) t.Write("F/cur/" + std::to_string(100000 + i) + ".x:2,S", "m");
    MaildirListing listing;
    ListedNames dropped;
    ASSERT_TRUE(listing.Refresh(t.Path("F"), dropped));
    t.Write("F/new/1.late", "late");
    EXPECT_TRUE(listing.Refresh(t.Path("F"), dropped));
    EXPECT_EQ(listing.Files().size(), size_t(kFiles) + 1);
}

}  // namespace
}  // namespace quillon::maildir::test
