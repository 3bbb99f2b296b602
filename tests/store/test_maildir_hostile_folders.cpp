// Folder trees nobody here wrote: Dovecot's nested layout, parents that exist
// only through their children, subscriptions, deep chains, unreadable
// folders, names with control characters, and removals that cannot finish.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <functional>

#include "store/maildir/MaildirNames.h"
#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// One line per folder below `f`: indent, shown name, item count, and "?"
// with the reason when the folder could not be read.
void Dump(const std::shared_ptr<MailFolder>& f, std::vector<std::string>& out, int depth = 0) {
    // A folder that cannot be read still gets its line: the reason is appended after " ? " and the
    // walk carries on, so one bad folder does not hide its siblings from the comparison. Depth 2
    // gives four spaces of indent.
    const std::string why = f->ReadError();
    out.push_back(std::string(size_t(depth) * 2, ' ') + f->Name() + " " + std::to_string(f->Items()->Count()) +
                  (why.empty() ? "" : " ? " + why));
    // Collections here count from 1, so the loop runs from 1 to Count() inclusive. Children are
    // printed right after their parent, which makes the output a depth-first listing.
    auto children = f->Folders();
    for (int32_t i = 1; i <= children->Count(); ++i) Dump(children->Item(i), out, depth + 1);
}

// Opens a fresh store on `root` and returns its listing. If the store does not open, the failure
// is recorded and the list stays empty, so the caller's comparison fails too instead of crashing
// on a null pointer.
std::vector<std::string> DumpStore(const std::string& root) {
    auto ns = OpenStores({root});
    EXPECT_TRUE(ns);
    std::vector<std::string> out;
    if (ns) Dump(Top(ns), out);
    return out;
}

std::shared_ptr<MailFolders> ParentList(const std::shared_ptr<MailFolder>& f) { return f->Parent()->Folders(); }

// Remove() takes a position, so the folder is first looked up by EntryID in its parent's list. An
// AppError from Remove() passes through to the caller, and several tests depend on that. FAIL()
// ends just this helper, not the test that called it.
void RemoveFolder(const std::shared_ptr<MailFolder>& f) {
    auto list = ParentList(f);
    for (int32_t i = 1; i <= list->Count(); ++i)
        if (list->Item(i)->EntryID() == f->EntryID()) return list->Remove(i);
    FAIL() << "not listed in its parent: " << f->EntryID();
}

// --- Dovecot's nested layout ---------------------------------------------------

TEST(MaildirHostileFolders, DovecotFsLayoutInboxInTheRootFoldersBelow) {
    // A Maildir at the root with undotted directories below it. Directories that are not Maildirs
    // are shown with a count of 0 when a Maildir lies further down, as Archive and 2019 do.
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/1.in.host:2,S");
    t.Maildir("Mail/Archive/2019/Q1");  // Archive and 2019 are plain directories
    t.Message("Mail/Archive/2019/Q1/cur/2.q.host:2,S");
    // A message in new/ counts as well: Q1 holds one in cur/ and one in new/, hence "Q1 2" below.
    t.Message("Mail/Archive/2019/Q1/new/3.q.host");
    t.Maildir("Mail/Caf&AOk- Cr&AOg-me");
    t.Message("Mail/Caf&AOk- Cr&AOg-me/cur/4.c.host:2,S");
    t.Maildir("Mail/R&D");         // not modified UTF-7: stays as it is
    t.Maildir("Mail/Tom&Jerry-");  // nor this
    t.Maildir("Mail/Trash");
    // A plain file in the root must not turn up as a folder in the listing.
    t.Write("Mail/dovecot-uidlist", "3 V1 N1\n");
    // Inbox comes first and Trash appears last as Deleted Items. &AOk- and &AOg- decode to U+00E9
    // and U+00E8, shown as UTF-8, while the two names that are not valid modified UTF-7 keep their
    // ampersands.
    const std::vector<std::string> want = {
        "Mail 0",  "  Inbox 1",      "  Archive 0",       "    2019 0", "      Q1 2", "  Caf\xC3\xA9 Cr\xC3\xA8me 1",
        "  R&D 0", "  Tom&Jerry- 0", "  Deleted Items 0",
    };
    EXPECT_EQ(DumpStore(t.Path("Mail")), want);
}

TEST(MaildirHostileFolders, LayoutDetection) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // Maildirs below the root ("" = the root)
        std::vector<const char*> dirs;     // plain directories
        const char* shown;                 // the top folders, by shown name
    };
    // Dotted names win: with ".A" present the plain directory X is not shown. ".B.C" alone yields
    // a top folder B, and "A/B/C" alone yields A, since missing parents are filled in. A directory
    // without any Maildir in it, such as courierimapkeywords, is not shown.
    const Case cases[] = {
        {"plus plus", {"", ".A", ".B.C"}, {}, "Inbox A B"},
        {"plus plus wins over plain dirs", {"", ".A", "X"}, {}, "Inbox A"},
        {"root inbox only", {""}, {"courierimapkeywords"}, "Inbox"},
        {"fs layout", {"", "A"}, {}, "Inbox A"},
        {"fs layout, deep only", {"", "A/B/C"}, {}, "Inbox A"},
        {"nested with INBOX dir", {"INBOX", "A"}, {}, "Inbox A"},
    };
    for (const Case& c : cases) {
        TempTree t;
        fs::create_directories(t.Path("Mail"));
        // An empty string stands for the root itself, so "" makes "Mail" while ".A" makes
        // "Mail/.A"; without the test on *f the root would get a trailing slash.
        for (const char* f : c.folders) t.Maildir(std::string("Mail") + (*f ? "/" : "") + f);
        for (const char* d : c.dirs) fs::create_directories(t.Path(std::string("Mail/") + d));
        auto ns = OpenStores({t.Path("Mail")});
        auto top = Top(ns)->Folders();
        std::string shown;
        // Joins the names with single spaces in the order the store lists them, so a wrong order
        // fails the case just as a wrong set does.
        for (int32_t i = 1; i <= top->Count(); ++i) shown += (i > 1 ? " " : "") + top->Item(i)->Name();
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(MaildirHostileFolders, DovecotFsLayoutBinIsAPlainDirectory) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/1.in.host:2,S");
    t.Maildir("Mail/Lists");
    t.Message("Mail/Lists/cur/2.l.host:2,S");
    auto ns = OpenStores({t.Path("Mail")});
    auto lists = FolderByPath(Top(ns), "Lists");
    ASSERT_TRUE(lists);
    // No bin exists yet, so this delete has to create one. Its name must follow the layout found
    // at opening: "Trash" beside "Lists", not the dotted ".Trash". The message keeps its file
    // name.
    lists->Items()->Item(1)->Delete();
    EXPECT_TRUE(t.Exists("Mail/Trash/cur/2.l.host:2,S"));
    EXPECT_FALSE(t.Exists("Mail/.Trash"));
}

// --- parents that exist only through their children ---------------------------

TEST(MaildirHostileFolders, ParentsOnlyImpliedAreRemovedOnceTheirChildrenAre) {
    // Just the directory .Archive.2019.Q1 exists; Archive and Archive/2019 come from the dots in
    // its name and have no directory of their own.
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Archive.2019.Q1");
    t.Message("Mail/.Archive.2019.Q1/cur/1.q.host:2,S");
    t.Maildir("Mail/.Later");
    auto ns = OpenStores({t.Path("Mail")});
    auto archive = FolderByPath(Top(ns), "Archive");
    auto y2019 = FolderByPath(Top(ns), "Archive/2019");
    auto q1 = FolderByPath(Top(ns), "Archive/2019/Q1");
    ASSERT_TRUE(archive && y2019 && q1);
    // Children first, as a Delete Folders run goes.
    RemoveFolder(q1);
    EXPECT_FALSE(t.Exists("Mail/.Archive.2019.Q1"));
    EXPECT_EQ(y2019->Name(), "2019");  // still there, with nothing on disk
    EXPECT_EQ(y2019->Folders()->Count(), 0);
    // There is no directory to delete for this folder, so the removal must succeed on the tree
    // alone and not report something missing.
    RemoveFolder(y2019);
    // The pointer outlives the folder. Using it after the removal must give an AppError rather
    // than stale data.
    EXPECT_THROW((void)y2019->Name(), AppError);
    RemoveFolder(archive);
    auto top = Top(ns)->Folders();
    // What remains is Inbox and Later: removing the implied parents must not touch an unrelated
    // sibling.
    ASSERT_EQ(top->Count(), 2);
    EXPECT_EQ(top->Item(1)->Name(), "Inbox");
    EXPECT_EQ(top->Item(2)->Name(), "Later");
}

TEST(MaildirHostileFolders, AKeptParentIsNotShownInANewTree) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Archive.2019");
    auto ns = OpenStores({t.Path("Mail")});
    auto top = Top(ns);
    RemoveFolder(FolderByPath(top, "Archive/2019"));
    EXPECT_TRUE(FolderByPath(top, "Archive"));  // the running tree keeps its node's folder
    // `top` was fetched before the removal and still lists Archive. Asking the namespace again
    // builds from what is on disk, where nothing implies Archive any longer.
    auto fresh = ns->Folders();                 // what a new tree is built from
    EXPECT_FALSE(FolderByPath(fresh->Item(1), "Archive"));
}

// --- subscriptions ---------------------------------------------------------------

struct SubsCase {
    const char* name;
    // Unused slots are nullptr, which the test skips when it creates the folders.
    const char* folders[3];  // Maildirs below the root
    const char* remove;      // shown path of the folder to remove
    const char* before;
    const char* after;
};

// GoogleTest finds this overload by argument lookup and prints the case name on failure, in place
// of a dump of the struct's bytes.
void PrintTo(const SubsCase& c, std::ostream* os) { *os << c.name; }

class MaildirSubscriptions : public ::testing::TestWithParam<SubsCase> {};

TEST_P(MaildirSubscriptions, RemovedFoldersAreUnsubscribedByRename) {
    const SubsCase& c = GetParam();
    TempTree t;
    t.Maildir("Mail");
    for (const char* f : c.folders)
        if (f) t.Maildir(std::string("Mail/") + f);
    t.Write("Mail/subscriptions", c.before);
    // The mode is set explicitly so that the later check can tell a mode carried over to the
    // replacement file from one that merely came from the umask.
    ASSERT_EQ(chmod(t.Path("Mail/subscriptions").c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(t.Path("Mail/subscriptions").c_str(), &before), 0);
    auto ns = OpenStores({t.Path("Mail")});
    auto f = FolderByPath(Top(ns), c.remove);
    ASSERT_TRUE(f);
    RemoveFolder(f);
    EXPECT_EQ(t.Read("Mail/subscriptions"), c.after);
    struct stat after {};
    ASSERT_EQ(stat(t.Path("Mail/subscriptions").c_str(), &after), 0);
    // The inode numbers are comparable because a rename needs the new file to exist while the old
    // one still does, so the old number cannot have been reused.
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place, as Dovecot does
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_FALSE(t.Exists("Mail/subscriptions.lock"));
}

// Removing A must also drop its child's line but keep AB, so matching on the bare prefix "A" would
// be wrong: a separator has to follow. That separator is a tab in the version 2 format; in the old
// one it is a dot or a slash, depending on the layout. Other lines, the blank one and a last line
// without a newline stay byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MaildirSubscriptions,
    ::testing::Values(SubsCase{"PlusPlus",
                               {".A", ".A.B", ".AB"},
                               "A",
                               "V\t2\n\nA\nA\tB\nAB\nV\t2x\nINBOX\n",
                               "V\t2\n\nAB\nV\t2x\nINBOX\n"},
                      SubsCase{"PlusPlusChild",
                               {".A.B", ".Caf&AOk-", nullptr},
                               "A/B",
                               "V\t2\n\nA\tB\nCaf&AOk-\n",
                               "V\t2\n\nCaf&AOk-\n"},
                      SubsCase{"PlusPlusEncoded",
                               {".Caf&AOk-", nullptr, nullptr},
                               "Caf\xC3\xA9",
                               "V\t2\n\nCaf&AOk-\nTrash",
                               "V\t2\n\nTrash"},
                      SubsCase{"Nested", {"INBOX", "A/B", "AB"}, "A", "V\t2\n\nA\nA\tB\nAB\n", "V\t2\n\nAB\n"},
                      SubsCase{"OldFormatPlusPlus", {".A", ".A.B", ".AB"}, "A", "A\nA.B\nAB\n", "AB\n"},
                      SubsCase{"OldFormatNested", {"INBOX", "A/B", "AB"}, "A", "A\nA/B\nAB\n", "AB\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaildirHostileFolders, SubscriptionsLeftAloneWhenAbsentOrLocked) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.A");
    t.Maildir("Mail/.B");
    auto ns = OpenStores({t.Path("Mail")});
    // With no subscriptions file there is nothing to edit, and the removal must not create one or
    // leave a lock behind.
    RemoveFolder(FolderByPath(Top(ns), "A"));
    EXPECT_FALSE(t.Exists("Mail/subscriptions"));
    EXPECT_FALSE(t.Exists("Mail/subscriptions.lock"));
    // Another client holds Dovecot's lock: the file is not touched, the lock stays.
    t.Write("Mail/subscriptions", "V\t2\n\nB\n");
    t.Write("Mail/subscriptions.lock", "");
    // The lock holds up the unsubscribing, not the removal: the folder goes while its line stays
    // in the file.
    RemoveFolder(FolderByPath(Top(ns), "B"));
    EXPECT_FALSE(t.Exists("Mail/.B"));
    EXPECT_EQ(t.Read("Mail/subscriptions"), "V\t2\n\nB\n");
    EXPECT_TRUE(t.Exists("Mail/subscriptions.lock"));
}

// --- removals that cannot finish ---------------------------------------------------

TEST(MaildirHostileFolders, AFolderThatCannotBeRemovedWholeStaysAValidMaildir) {
    // Runs once for each layout, since the folder is ".D" in one and "D" in the other, while its
    // shown name is D in both.
    for (const char* dir : {".D", "D"}) {
        TempTree t;
        t.Maildir("Mail");
        // Makes the nested layout: with INBOX present and cur/ taken out of the root, the root is
        // no longer a Maildir itself. The comma keeps both steps under the if.
        if (dir[0] != '.') t.Maildir("Mail/INBOX"), fs::remove_all(t.Path("Mail/cur"));
        const std::string d = std::string("Mail/") + dir;
        t.Maildir(d);
        t.Message(d + "/cur/1.keep.host:2,S", "stuck");
        t.Message(d + "/cur/2.go.host:2,S", "goes");
        t.Message(d + "/new/3.go.host", "goes too");
        auto sys = std::make_shared<FaultySysCalls>();
        // Pins one message in place with EPERM, so the removal gets partway: the other two
        // messages can go, this one cannot.
        sys->failName = "1.keep.host:2,S";
        sys->failErrno = EPERM;
        auto ns = OpenStores({t.Path("Mail")}, sys);
        auto f = FolderByPath(Top(ns), "D");
        ASSERT_TRUE(f) << dir;
        try {
            RemoveFolder(f);
            ADD_FAILURE() << "reported as removed";
        } catch (const AppError& e) {
            EXPECT_EQ(e.Number, ErrNo::Incomplete);
        }
        // All three subdirectories must be there at the end. A folder missing one would no longer
        // be a valid Maildir, and the message left in it could drop out of sight.
        for (const char* sub : {"/cur", "/new", "/tmp"}) EXPECT_TRUE(t.Exists(d + sub)) << dir << sub;
        EXPECT_EQ(t.Files(d + "/cur"), std::vector<std::string>{"1.keep.host:2,S"}) << dir;
        EXPECT_TRUE(t.Files(d + "/new").empty());
        // Still a folder of the store, holding what stayed.
        auto again = FolderByPath(Top(ns), "D");
        ASSERT_TRUE(again) << dir;
        EXPECT_EQ(again->Items()->Count(), 1);
    }
}

// Delivers a message into new/ at the moment the removal takes tmp/ away,
// as a busy client would.
class DeliveringSysCalls : public FaultySysCalls {
public:
    std::function<void()> onRemoveTmp;
    int UnlinkAt(int d, const char* p, int f) override {
        // AT_REMOVEDIR tells the removal of the directory from that of a file named "tmp".
        // std::exchange empties the hook before running it, so the delivery happens once even if
        // the removal is tried again; the real call then goes ahead.
        if ((f & AT_REMOVEDIR) && std::string(p) == "tmp" && onRemoveTmp) std::exchange(onRemoveTmp, nullptr)();
        return FaultySysCalls::UnlinkAt(d, p, f);
    }
};

TEST(MaildirHostileFolders, MailArrivingDuringARemovalStaysInAWholeFolder) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Busy");
    t.Message("Mail/.Busy/cur/1.old.host:2,S", "old");
    auto sys = std::make_shared<DeliveringSysCalls>();
    sys->onRemoveTmp = [&] { t.Message("Mail/.Busy/new/2.arrived.host", "arrived"); };
    auto ns = OpenStores({t.Path("Mail")}, sys);
    try {
        RemoveFolder(FolderByPath(Top(ns), "Busy"));
        ADD_FAILURE() << "reported as removed";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number, ErrNo::Incomplete);
        // The error text has to name the folder, so that the user can tell which one was left
        // behind.
        EXPECT_NE(e.Description.find("Busy"), std::string::npos);
    }
    EXPECT_TRUE(t.Files("Mail/.Busy/cur").empty());
    // The late message must survive although the removal had already emptied cur/.
    EXPECT_EQ(t.Files("Mail/.Busy/new"), std::vector<std::string>{"2.arrived.host"});
    EXPECT_TRUE(t.Exists("Mail/.Busy/tmp"));
}

// --- deep chains -----------------------------------------------------------------

// A chain of `depth` directories "d" below `rel`, made by descriptors (a
// path cannot reach that deep), the last one a Maildir: its descriptor, or -1.
int MakeChain(const TempTree& t, const std::string& rel, int depth) {
    fs::create_directories(t.Path(rel));
    int fd = open(t.Path(rel).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
        // Each step names a single component relative to the open parent, so the path length limit
        // never applies. A failure gives -1, which ends the loop.
        const int next = mkdirat(fd, "d", 0700) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
        // The parent is closed before moving on, so one descriptor is open between steps however
        // deep the chain gets; keeping them all could exhaust the process limit.
        close(fd);
        fd = next;
    }
    // After a failure fd is -1 and the remaining rounds do nothing, so it is not closed twice.
    for (const char* sub : {"cur", "new", "tmp"})
        if (fd >= 0 && mkdirat(fd, sub, 0700) != 0) close(fd), fd = -1;
    return fd;
}

// O_EXCL makes an existing name an error, so a message is never overwritten by accident. A short
// write counts as failure.
bool WriteAt(int dir, const std::string& name, const std::string& text) {
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close() stands first so that the descriptor is released even when the write failed.
    return close(fd) == 0 && ok;
}

// Looks at the entry itself, not at what it points to: a symlink counts as present whatever its
// target.
bool ExistsAt(int dir, const std::string& name) {
    struct stat st {};
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

TEST(MaildirHostileFolders, FoldersBeyondAPathOf4KBAreListedAndCounted) {
    constexpr int kDepth = 2500;  // "d/" per level: 5,000 bytes below the root
    TempTree t;
    t.Maildir("Mail/INBOX");
    const int fd = MakeChain(t, "Mail/Chain", kDepth);
    ASSERT_GE(fd, 0);
    // An empty file is enough for a message to be counted. If it could not be created, the count
    // checked below would be 0.
    close(openat(fd, "cur/1.deep.host:2,S", O_WRONLY | O_CREAT, 0600));
    close(fd);

    auto ns = OpenStores({t.Path("Mail")});
    std::shared_ptr<MailFolder> f = FolderByPath(Top(ns), "Chain");
    ASSERT_TRUE(f);
    int depth = 0;
    while (f->Folders()->Count() == 1) f = f->Folders()->Item(1), ++depth;
    // The walk starts at Chain with depth 0 and adds one for each "d", so a full chain gives
    // exactly 2500.
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(f->Items()->Count(), 1);
    EXPECT_EQ(f->ReadError(), "");
    RemoveFolder(FolderByPath(Top(ns), "Chain"));  // TempTree's cleanup cannot go that deep
    EXPECT_FALSE(t.Exists("Mail/Chain"));
}

TEST(MaildirHostileFolders, MessagesBeyondAPathOf4KBLoadShowMoveAndDelete) {
    constexpr int kDepth = 2500;
    TempTree t;
    t.Maildir("Mail/INBOX");  // no Trash yet: the first move makes it
    t.Write("elsewhere", "From: Ann <ann@example.org>\nSubject: Linked\nDate: Sun, 9 May 2021 12:00:00 +0000\n\nx\n");
    // Opening a pipe for reading normally blocks until a writer comes, and here none does. Reading
    // through the link without a check would hang the test.
    ASSERT_EQ(mkfifo(t.Path("pipe").c_str(), 0600), 0);
    const int deep = MakeChain(t, "Mail/Chain", kDepth);
    ASSERT_GE(deep, 0);
    // More than two messages: the first items are read by the item itself,
    // the rest ahead on worker threads.
    constexpr int kMessages = 6;
    // For i = 3 this writes 103.deep.host:2,S with subject "Deep 3", dated 13 March, which the
    // loop below expects as "2021-03-13".
    for (int i = 1; i <= kMessages; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(WriteAt(deep, "cur/10" + n + ".deep.host:2,S",
                            "From: Ann <ann@example.org>\nSubject: Deep " + n + "\nDate: Wed, 1" + n +
                                " Mar 2021 12:00:00 +0000\n\nBody of deep " + n + "\n"));
    }
    // Symlinked messages as anywhere: read through the link, a pipe refused.
    ASSERT_EQ(symlinkat(t.Path("elsewhere").c_str(), deep, "cur/201.link.host:2,S"), 0);
    ASSERT_EQ(symlinkat(t.Path("pipe").c_str(), deep, "cur/202.pipe.host:2,S"), 0);

    auto viewer = std::make_shared<RecordingViewer>();
    auto ns = OpenStores({t.Path("Mail")}, SysCalls::Real(), viewer);
    std::shared_ptr<MailFolder> f = FolderByPath(Top(ns), "Chain");
    ASSERT_TRUE(f);
    for (int depth = 0; depth < kDepth && f->Folders()->Count() == 1; ++depth) f = f->Folders()->Item(1);
    auto items = f->Items();
    ASSERT_EQ(items->Count(), kMessages + 2);
    // IDs are kept because positions shift as messages are deleted, while an ID goes on naming the
    // same message.
    std::vector<std::string> ids;
    for (int32_t i = 1; i <= kMessages; ++i) {
        auto item = items->Item(i);
        const std::string n = std::to_string(i);
        EXPECT_EQ(item->Subject(), "Deep " + n);
        EXPECT_EQ(FormatDate(item->ReceivedTime()), "2021-03-1" + n);
        EXPECT_EQ(item->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A), "Ann");
        ids.push_back(item->EntryID());
    }
    // The two links follow the six messages, at positions 7 and 8.
    auto linked = items->Item(kMessages + 1);
    EXPECT_EQ(linked->Subject(), "Linked");
    EXPECT_EQ(FormatDate(linked->ReceivedTime()), "2021-05-09");
    EXPECT_THROW((void)items->Item(kMessages + 2)->Subject(), AppError);  // never a wait
    // A jump (no read-ahead), the body, and the viewer.
    auto third = items->Item(3);
    EXPECT_EQ(third->Subject(), "Deep 3");
    EXPECT_NE(third->Body().find("Body of deep 3"), std::string::npos);
    third->Display();
    EXPECT_EQ(viewer->count, 1);
    EXPECT_NE(viewer->shown.headers.find("Subject: Deep 3\n"), std::string::npos);
    EXPECT_NE(viewer->shown.body.find("Body of deep 3"), std::string::npos);

    // A move run takes the first three and the link into Deleted Items; a
    // permanent delete moves the others there and destroys them there.
    const std::string store = f->StoreID();
    for (int32_t i = 1; i <= 3; ++i) ns->GetItemFromID(ids[size_t(i) - 1], store)->Delete();
    linked->Delete();
    for (int32_t i = 4; i <= kMessages; ++i) {
        ns->GetItemFromID(ids[size_t(i) - 1], store)->Delete();
        // The ID was taken before the move and must still find the message in Deleted Items, where
        // the second Delete() destroys it.
        ns->GetItemFromID(ids[size_t(i) - 1], store)->Delete();
    }
    // 104 to 106 are missing here because they were deleted a second time; the link was moved
    // under its own name.
    EXPECT_EQ(t.Files("Mail/Trash/cur"), (std::vector<std::string>{"101.deep.host:2,S", "102.deep.host:2,S",
                                                                   "103.deep.host:2,S", "201.link.host:2,S"}));
    EXPECT_TRUE(fs::is_symlink(t.Path("Mail/Trash/cur/201.link.host:2,S")));
    EXPECT_TRUE(t.Exists("elsewhere"));
    for (int i = 1; i <= kMessages; ++i)
        EXPECT_FALSE(ExistsAt(deep, "cur/10" + std::to_string(i) + ".deep.host:2,S")) << i;
    EXPECT_TRUE(ExistsAt(deep, "cur/202.pipe.host:2,S"));
    // Of the eight entries, six messages and one link are gone. The collection fetched earlier
    // must reflect that without being fetched again.
    EXPECT_EQ(items->Count(), 1);
    items->Remove(1);  // the link to the pipe, unlinked as a link
    EXPECT_FALSE(ExistsAt(deep, "cur/202.pipe.host:2,S"));
    EXPECT_TRUE(t.Exists("pipe"));
    close(deep);
    RemoveFolder(FolderByPath(Top(ns), "Chain"));  // TempTree's cleanup cannot go that deep
    EXPECT_FALSE(t.Exists("Mail/Chain"));
}

// --- unreadable folders ------------------------------------------------------------

// Runs `check` as an ordinary user in a child process (permissions stop
// nothing for root); the tree is handed to that user first.
void AsOrdinaryUser(const TempTree& t, const std::function<void()>& check) {
    const bool root = geteuid() == 0;
    if (root) {
        // The iterator does not visit the top directory itself, so that is handed over separately
        // below. lchown changes a link rather than its target, which may lie outside the tree.
        for (const auto& e : fs::recursive_directory_iterator(t.Path())) {
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chown(t.Path().c_str(), 65534, 65534), 0);
    }
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Exit code 2 sets a failed switch apart from failed checks, which give 1.
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        check();
        fflush(nullptr);
        // _exit skips destructors, so the child's copy of the TempTree does not delete the
        // directory the parent still uses. It skips flushing as well, hence the fflush before it.
        // The exit code is how a failure reaches the parent's test.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks failed as an ordinary user";
}

TEST(MaildirHostileFolders, UnreadableFoldersAreShownWithTheirCountUnknown) {
    TempTree t;
    t.Maildir("Mail");
    t.Message("Mail/cur/1.in.host:2,S");
    t.Maildir("Mail/.Locked");
    t.Message("Mail/.Locked/cur/2.l.host:2,S");
    t.Maildir("Mail/.NoCur");
    t.Message("Mail/.NoCur/cur/3.n.host:2,S");
    t.Maildir("Mail/.Fine");
    t.Message("Mail/.Fine/cur/4.f.host:2,S");
    TempTree n;
    n.Maildir("Mail/INBOX");
    n.Maildir("Mail/Locked");
    n.Message("Mail/Locked/cur/5.l.host:2,S");
    n.Maildir("Mail/Locked/Below");
    n.Maildir("Mail/NoCur");
    n.Message("Mail/NoCur/cur/6.n.host:2,S");
    // Two ways to be unreadable: Locked is closed as a whole, NoCur can be entered but its cur/
    // cannot be listed. Both must show up with the reason.
    ASSERT_EQ(chmod(t.Path("Mail/.Locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(t.Path("Mail/.NoCur/cur").c_str(), 0), 0);
    ASSERT_EQ(chmod(n.Path("Mail/Locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(n.Path("Mail/NoCur/cur").c_str(), 0), 0);
    // The expected text comes from strerror, so the comparison does not depend on how the platform
    // words the error.
    const std::string denied = std::strerror(EACCES);
    AsOrdinaryUser(t, [&] {
        EXPECT_EQ(DumpStore(t.Path("Mail")), (std::vector<std::string>{
                                                 "Mail 0",
                                                 "  Inbox 1",
                                                 "  Fine 1",
                                                 "  Locked 0 ? " + denied,
                                                 "  NoCur 0 ? " + denied,
                                             }));
    });
    // Below is not expected in the list: it lies inside Locked, which cannot be opened, so its
    // existence cannot be known.
    AsOrdinaryUser(n, [&] {
        EXPECT_EQ(DumpStore(n.Path("Mail")), (std::vector<std::string>{
                                                 "Mail 0",
                                                 "  Inbox 0",
                                                 "  Locked 0 ? " + denied,
                                                 "  NoCur 0 ? " + denied,
                                             }));
    });
    // Gives the permissions back so that the trees can be deleted afterwards; without read and
    // search rights an ordinary user could not empty these directories. Each tree has some of the
    // paths, hence the Exists() test.
    for (const TempTree* tree : {&t, &n})
        for (const char* p : {"Mail/.Locked", "Mail/.NoCur/cur", "Mail/Locked", "Mail/NoCur/cur"})
            if (tree->Exists(p)) chmod(tree->Path(p).c_str(), 0700);
}

// --- names with control characters -------------------------------------------------

TEST(MaildirHostileFolders, ControlCharactersInNamesAreShownVisibly) {
    struct Case {
        const char* onDisk;
        const char* shown;
    };
    // Control characters become backslash escapes whether they stand raw in the name or come out
    // of modified UTF-7: &AAoAGw- is U+000A and U+001B, shown as \n\x1B. In the "bad" case the
    // stray 0xFF and the cut-off 0xC3 each become one U+FFFD.
    const Case cases[] = {
        {"&AAA-", "\\x00"},            // modified UTF-7 for NUL
        {"a&AAoAGw-b", "a\\n\\x1Bb"},  // newline and ESC, encoded
        {"tab\there", "tab\\there"},
        {"cr\rlf\n", "cr\\rlf\\n"},
        {"del\x7f", "del\\x7F"},
        {"&AIU-", "\\u0085"},            // a C1 control
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 as it is
        {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"R&D", "R&D"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaildirNames::ShownFolderName(c.onDisk), c.shown) << c.onDisk;

    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.a&AAoAGw-b");
    t.Maildir("Mail/.line\nbreak");
    t.Maildir("Mail/.x\x1b[31mred");
    auto before = t.Snapshot();
    EXPECT_EQ(DumpStore(t.Path("Mail")), (std::vector<std::string>{"Mail 0", "  Inbox 0", "  a\\n\\x1Bb 0",
                                                                   "  line\\nbreak 0", "  x\\x1B[31mred 0"}));
    // Shown visibly, yet still the folder on disk: it can be removed by its name.
    auto ns = OpenStores({t.Path("Mail")});
    // The lookup uses the shown name, with a backslash and an "n", but the directory to delete has
    // a real newline in its name. The folder must therefore keep its name on disk apart from the
    // shown one.
    RemoveFolder(FolderByPath(Top(ns), "line\\nbreak"));
    EXPECT_FALSE(t.Exists("Mail/.line\nbreak"));
    EXPECT_TRUE(t.Exists("Mail/.a&AAoAGw-b"));
}

}  // namespace
}  // namespace quillon::maildir::test
