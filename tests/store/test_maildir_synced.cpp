// Stores that a sync tool keeps in step with a server: which tool, what a
// folder removal leaves for mbsync, and what the listing takes as gone.
#include <gtest/gtest.h>

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// Folder collections count from 1. The names keep the listing's own order, so callers check that
// order too.
std::vector<std::string> ChildNames(const std::shared_ptr<MailFolder>& f) {
    std::vector<std::string> out;
    auto children = f->Folders();
    for (int32_t i = 1; i <= children->Count(); ++i) out.push_back(children->Item(i)->Name());
    return out;
}

// Returns straight after the removal, as the indexes behind it may have shifted. FAIL() leaves
// only this helper, so the calling test goes on to its own checks.
void RemoveChild(const std::shared_ptr<MailFolder>& parent, const std::string& name) {
    auto folders = parent->Folders();
    for (int32_t i = 1; i <= folders->Count(); ++i)
        if (folders->Item(i)->Name() == name) return folders->Remove(i);
    FAIL() << "no folder " << name;
}

// Every path below rel, directories with a trailing '/', sorted.
std::vector<std::string> Tree(const TempTree& t, const std::string& rel) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(t.Path(rel)))
        out.push_back(fs::relative(e.path(), t.Path(rel)).string() + (e.is_directory() ? "/" : ""));
    // Directory iteration has no set order; the comparisons with fixed lists need one.
    std::sort(out.begin(), out.end());
    return out;
}

// One store as a sync tool would leave it. The files are added to a store that already has an
// empty INBOX maildir.
struct DetectCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path below the store, content
    SyncTool want;
};

class SyncToolDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(SyncToolDetection, FromWhatTheToolLeavesInTheStore) {
    const DetectCase& c = GetParam();
    TempTree t;
    t.Maildir("Mail/INBOX");
    for (const auto& [path, text] : c.files) t.Write(std::string("Mail/") + path, text);
    auto ns = OpenStores({t.Path("Mail")});
    // OpenStores can return null, and the next lines dereference ns.
    ASSERT_TRUE(ns);
    EXPECT_EQ(Top(ns)->KeptInSyncBy(), c.want);
    // The answer holds for the whole store: in the first case the state file lies in Lists, yet
    // Inbox must report mbsync as well.
    EXPECT_EQ(FolderByPath(Top(ns), "Inbox")->KeptInSyncBy(), c.want);
}

// File names alone can decide. ",U=12" without FMD5 means mbsync, while ",U=1,FMD5=" means
// OfflineIMAP. Dovecot's own list file and its S= and W= sizes must not count as a sync tool.
INSTANTIATE_TEST_SUITE_P(
    Stores, SyncToolDetection,
    ::testing::Values(
        DetectCase{"MbsyncStateInAFolder",
                   {{"Lists/.mbsyncstate", "FarUidValidity 1\n"}, {"Lists/cur/.keep", ""}},
                   SyncTool::Mbsync},
        DetectCase{"MbsyncStateAtTheMaildirPlusPlusRoot",
                   {{".uidvalidity", "1\n2\n"}, {"cur/1.a.host:2,S", "x"}},
                   SyncTool::Mbsync},
        DetectCase{"MbsyncUidMap", {{"INBOX/.isyncuidmap.db", ""}}, SyncTool::Mbsync},
        DetectCase{"MbsyncNamesOnly", {{"INBOX/cur/1.a.host,U=12:2,S", "x"}}, SyncTool::Mbsync},
        DetectCase{"OfflineImapNames",
                   {{"INBOX/new/1797625858_0.21983.vm,U=1,FMD5=7e33429f656f1e6e9d79b29c3f82c57e:2,", "x"}},
                   SyncTool::OfflineImap},
        DetectCase{"Dovecot",
                   {{"INBOX/dovecot-uidlist", "3 V1 N2\n"}, {"INBOX/cur/1.M1P2.host,S=100,W=102:2,S", "x"}},
                   SyncTool::None},
        DetectCase{"EmptyStore", {}, SyncTool::None}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder, sub and local paths are relative to Mail, but inbox is given from the root of the
// tree, because in the Maildir++ layout the inbox is Mail itself.
struct RemoveCase {
    const char* name;
    const char* folder;  // the folder to remove, and its two subfolders below
    const char* sub;
    const char* local;
    const char* inbox;
};

class MbsyncFolderRemoval : public ::testing::TestWithParam<RemoveCase> {};

// The state files stay, in the folder and in its synced subfolder; a
// subfolder never synced goes whole; so does every message.
TEST_P(MbsyncFolderRemoval, LeavesOnlyTheStateFiles) {
    const RemoveCase& c = GetParam();
    const std::string f = std::string("Mail/") + c.folder, sub = std::string("Mail/") + c.sub,
                      local = std::string("Mail/") + c.local;
    const std::string inbox = c.inbox;
    TempTree t;
    t.Maildir(inbox);
    t.Write(inbox + "/.mbsyncstate", "FarUidValidity 1\n");
    // Both folders get state files and mail in cur/ and new/. The local subfolder made further
    // down gets mail but no state file, which is what marks it as never synced.
    for (const std::string& dir : {f, sub}) {
        t.Maildir(dir);
        t.Write(dir + "/.mbsyncstate", "FarUidValidity 7\n");
        t.Write(dir + "/.uidvalidity", "7\n3\n");
        t.Message(dir + "/cur/1.a.host,U=1:2,S");
        t.Message(dir + "/new/2.b.host,U=2:2,");
    }
    // A half-written delivery and Dovecot's list are not mbsync state, so the exact comparison
    // below requires both to be gone.
    t.Write(f + "/tmp/3.c.host", "half");
    t.Write(f + "/dovecot-uidlist", "3 V1 N2\n");
    t.Maildir(local);
    t.Message(local + "/cur/4.d.host:2,S");
    auto ns = OpenStores({t.Path("Mail")});
    // Checks the start: the subfolders must already hang below Lists, in the dotted layout too, or
    // removing Lists would not reach them.
    ASSERT_EQ(ChildNames(Top(ns)), (std::vector<std::string>{"Inbox", "Lists"}));
    RemoveChild(Top(ns), "Lists");

    EXPECT_EQ(ChildNames(Top(ns)), std::vector<std::string>{"Inbox"});
    std::vector<std::string> own{".mbsyncstate", ".uidvalidity"};
    // The rfind from position 0 is a prefix test. "Mail/Lists/Sub" starts with "Mail/Lists/", so
    // Sub/ is expected inside; "Mail/.Lists.Sub" is a sibling directory and adds nothing.
    if (sub.rfind(f + "/", 0) == 0) own.push_back("Sub/");  // nested: the subfolder's remnant is inside
    std::vector<std::string> left;
    // Keeps the entry "Sub/" but skips what is below it, since the subfolder's contents get their
    // own comparison. In the dotted layout nothing is skipped.
    for (const std::string& p : Tree(t, f))
        if (p.rfind("Sub/", 0) != 0 || p == "Sub/") left.push_back(p);
    EXPECT_EQ(left, own);
    EXPECT_EQ(Tree(t, sub), (std::vector<std::string>{".mbsyncstate", ".uidvalidity"}));
    EXPECT_FALSE(t.Exists(local));
    // The inbox has a state file as well and must come through untouched, even where it is the
    // directory that holds the removed folders.
    EXPECT_TRUE(t.Exists(inbox + "/.mbsyncstate"));
    EXPECT_TRUE(t.Exists(inbox + "/cur"));
    // A later run does not list it either.
    EXPECT_EQ(ChildNames(Top(OpenStores({t.Path("Mail")}))), std::vector<std::string>{"Inbox"});
}

INSTANTIATE_TEST_SUITE_P(Layouts, MbsyncFolderRemoval,
                         ::testing::Values(RemoveCase{"Nested", "Lists", "Lists/Sub", "Lists/Local", "Mail/INBOX"},
                                           RemoveCase{"MaildirPlusPlus", ".Lists", ".Lists.Sub", ".Lists.Local",
                                                      "Mail"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What mbsync leaves, or what a user leaves by hand, is gone when no mail
// and no mailbox is in it; anything else is still a folder.
TEST(MbsyncRemnants, GoneOnlyWithoutMailAndWithoutCur) {
    // Each directory varies one condition. StateOnly, AfterSync and ParentOfGone must vanish; the
    // others each have something that keeps them listed.
    TempTree t;
    t.Maildir("Mail/INBOX");
    t.Write("Mail/INBOX/.mbsyncstate", "x");
    t.Write("Mail/StateOnly/.mbsyncstate", "x");
    t.Write("Mail/StateOnly/.uidvalidity", "x");
    t.Write("Mail/AfterSync/.uidvalidity", "x");  // mbsync's leftover once it deleted the box
    fs::create_directories(t.Path("Mail/AfterSync/new"));
    fs::create_directories(t.Path("Mail/AfterSync/tmp"));
    // The parent has no files of its own and its one child counts as gone, so it must go from the
    // listing too.
    t.Write("Mail/ParentOfGone/Child/.mbsyncstate", "x");
    t.Write("Mail/MailInNew/.uidvalidity", "x");
    t.Message("Mail/MailInNew/new/1.a.host,U=1:2,");
    t.Write("Mail/OtherFile/.uidvalidity", "x");
    t.Write("Mail/OtherFile/notes.txt", "mine");
    // An empty directory without any state file is not a remnant and stays a folder.
    fs::create_directories(t.Path("Mail/EmptyDir"));
    // Having cur/ makes Box a mailbox, so its state file does not hide it although it holds no
    // mail.
    t.Maildir("Mail/Box");
    t.Write("Mail/Box/.mbsyncstate", "x");
    t.Maildir("Mail/Mixed/Real");
    t.Write("Mail/Mixed/Gone/.mbsyncstate", "x");
    auto ns = OpenStores({t.Path("Mail")});
    // Inbox comes first, the others by name.
    EXPECT_EQ(ChildNames(Top(ns)),
              (std::vector<std::string>{"Inbox", "Box", "EmptyDir", "MailInNew", "Mixed", "OtherFile"}));
    // Mixed is shown for the sake of Real, while its other child stays hidden.
    EXPECT_EQ(ChildNames(FolderByPath(Top(ns), "Mixed")), std::vector<std::string>{"Real"});
    EXPECT_EQ(FolderByPath(Top(ns), "MailInNew")->Items()->Count(), 0);  // no cur/: no mailbox
}

// In the dotted layout .A holds only a state file, but .A.B is a real mailbox, so A must remain as
// the way to B. Nothing lies below .C, so it is not listed.
TEST(MbsyncRemnants, MaildirPlusPlusParentOfAFolderStillShown) {
    TempTree t;
    t.Maildir("Mail");
    t.Write("Mail/.mbsyncstate", "x");
    t.Write("Mail/.A/.mbsyncstate", "x");
    t.Maildir("Mail/.A.B");
    t.Write("Mail/.C/.uidvalidity", "x");
    auto ns = OpenStores({t.Path("Mail")});
    EXPECT_EQ(ChildNames(Top(ns)), (std::vector<std::string>{"Inbox", "A"}));
    EXPECT_EQ(ChildNames(FolderByPath(Top(ns), "A")), std::vector<std::string>{"B"});
}

// A message that cannot be removed keeps cur/: the folder stays a mailbox
// that mbsync goes on syncing, and the failure is reported.
TEST(MbsyncRemnants, AFailedRemovalLeavesAValidFolder) {
    // The first round blocks the message in cur/, the second the one in new/. The one in cur/ must
    // survive both, so a failure in new/ has to stop the removal before cur/ is emptied.
    for (const char* stuck : {"1.a.host,U=1:2,S", "2.b.host,U=2:2,"}) {
        SCOPED_TRACE(stuck);
        TempTree t;
        t.Maildir("Mail/INBOX");
        t.Maildir("Mail/Lists");
        t.Write("Mail/Lists/.mbsyncstate", "x");
        t.Message("Mail/Lists/cur/1.a.host,U=1:2,S");
        t.Message("Mail/Lists/new/2.b.host,U=2:2,");
        auto sys = std::make_shared<FaultySysCalls>();
        // The name is compared with the whole path argument, so it hits calls that pass the bare
        // file name relative to its directory. Every such call fails, not just the first.
        sys->failName = stuck;
        sys->failErrno = EPERM;
        auto ns = OpenStores({t.Path("Mail")}, sys);
        EXPECT_THROW(RemoveChild(Top(ns), "Lists"), AppError);
        EXPECT_TRUE(t.Exists("Mail/Lists/cur/1.a.host,U=1:2,S"));
        EXPECT_TRUE(t.Exists("Mail/Lists/.mbsyncstate"));
        auto lists = FolderByPath(Top(ns), "Lists");
        ASSERT_TRUE(lists);
        // No exact count: when the message in cur/ is the stuck one, the one in new/ may already
        // have been removed.
        EXPECT_GE(lists->Items()->Count(), 1);
    }
}

}  // namespace
}  // namespace quillon::maildir::test
