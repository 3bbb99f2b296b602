// Removing folders: what goes, what must stay.
#include <gtest/gtest.h>

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// Removes the top-level folder shown as `name`.
void RemoveTopFolder(const std::shared_ptr<MailNamespace>& ns, const std::string& name) {
    // Positions count from one. Returning right after the removal matters, as later folders move
    // down and the loop's position would no longer fit.
    auto folders = Top(ns)->Folders();
    for (int32_t i = 1; i <= folders->Count(); ++i)
        if (folders->Item(i)->Name() == name) return folders->Remove(i);
    // This ends only the helper; the calling test carries on with its own checks.
    FAIL() << "no folder " << name;
}

TEST(MaildirRemoveFolder, DotAGoesWithItsSubfoldersButNeverDotAB) {
    TempTree t;
    t.Maildir("Mail");
    // A dot separates levels, so .A.B and .A.B.C lie below .A, while .AB and .A-x merely begin
    // with the same letters. "-" sorts before ".", so in byte order .A-x even stands between .A
    // and .A.B.
    for (const char* f : {".A", ".A.B", ".A.B.C", ".AB", ".AB.C", ".A-x"}) {
        t.Maildir(std::string("Mail/") + f);
        t.Message(std::string("Mail/") + f + "/cur/1.a.host:2,S", f);
    }
    // A file that is no message must not keep the folder's directory from going.
    t.Write("Mail/.A/dovecot-uidlist", "3 V1 N2\n");
    auto ns = OpenStores({t.Path("Mail")});
    ASSERT_EQ(Top(ns)->Folders()->Count(), 4);  // Inbox, A, A-x, AB
    auto keep = t.Snapshot("Mail/.AB");
    RemoveTopFolder(ns, "A");
    EXPECT_FALSE(t.Exists("Mail/.A"));
    EXPECT_FALSE(t.Exists("Mail/.A.B"));
    EXPECT_FALSE(t.Exists("Mail/.A.B.C"));
    EXPECT_EQ(t.Snapshot("Mail/.AB"), keep);
    EXPECT_TRUE(t.Exists("Mail/.AB.C/cur/1.a.host:2,S"));
    EXPECT_TRUE(t.Exists("Mail/.A-x/cur/1.a.host:2,S"));
    auto folders = Top(ns)->Folders();
    ASSERT_EQ(folders->Count(), 3);  // later ones moved down
    EXPECT_EQ(folders->Item(2)->Name(), "A-x");
    EXPECT_EQ(folders->Item(3)->Name(), "AB");
}

TEST(MaildirRemoveFolder, SubfolderAndFolderThatOnlyHoldsFolders) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.P.Q");
    t.Maildir("Mail/.P.R");
    t.Message("Mail/.P.R/new/1.a.host");
    auto ns = OpenStores({t.Path("Mail")});
    auto p = FolderByPath(Top(ns), "P");
    ASSERT_TRUE(p);
    // There is no Mail/.P directory: P is shown only because .P.Q and .P.R exist, so it holds no
    // messages.
    EXPECT_EQ(p->Items()->Count(), 0);
    ASSERT_EQ(p->Folders()->Count(), 2);
    p->Folders()->Remove(1);  // Q
    EXPECT_FALSE(t.Exists("Mail/.P.Q"));
    EXPECT_TRUE(t.Exists("Mail/.P.R/new/1.a.host"));
    // With no directory of its own, removing P comes down to removing what is left below it, .P.R.
    RemoveTopFolder(ns, "P");
    EXPECT_FALSE(t.Exists("Mail/.P.R"));
    EXPECT_TRUE(t.Exists("Mail/cur"));
}

struct SymlinkCase {
    const char* name;
    // Relative to Mail; a leading dot also marks the case that gets a linked subfolder.
    const char* folderDir;  // the folder to remove
    const char* shown;
};
class MaildirRemoveSymlink : public ::testing::TestWithParam<SymlinkCase> {};

TEST_P(MaildirRemoveSymlink, ALinkIsUnlinkedNeverFollowed) {
    const SymlinkCase& c = GetParam();
    TempTree t;
    t.Maildir("Mail/INBOX");
    t.Maildir(std::string("Mail/") + c.folderDir);
    t.Message("Outside/cur/1.a.host:2,S", "outside");
    t.Message("Outside/precious", "precious");
    const std::string dir = std::string("Mail/") + c.folderDir;
    // Links sit at three kinds of place: beside cur, inside cur, and under a message's file name.
    // Each must vanish while its target keeps its content.
    fs::create_directory_symlink(t.Path("Outside"), t.Path(dir + "/linked"));
    fs::create_directory_symlink(t.Path("Outside"), t.Path(dir + "/cur/linked"));
    fs::create_symlink(t.Path("Outside/precious"), t.Path(dir + "/cur/2.b.host:2,S"));
    // In Maildir++ a subfolder is a sibling directory, so .A.Link is a link standing where a
    // subfolder of A would be.
    if (c.folderDir[0] == '.') fs::create_directory_symlink(t.Path("Outside"), t.Path(dir + ".Link"));
    auto outside = t.Snapshot("Outside");
    auto ns = OpenStores({t.Path("Mail")});
    RemoveTopFolder(ns, c.shown);
    EXPECT_FALSE(t.Exists(dir));
    EXPECT_FALSE(t.Exists(dir + ".Link"));
    EXPECT_EQ(t.Snapshot("Outside"), outside);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MaildirRemoveSymlink,
                         ::testing::Values(SymlinkCase{"MaildirPlusPlus", ".A", "A"}, SymlinkCase{"Nested", "A", "A"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MaildirRemoveFolder, TenThousandLevelsDeep) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Deep");
    int fd = open(t.Path("Mail/.Deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level is made relative to its parent's descriptor, because the full path grows to some
    // 20,000 bytes, far over Linux's limit of 4096 for one path.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
        // Levels 0, 1000 and so on up to 9000 also get a file, so the removal meets files as well
        // as directories deep down.
        if (i % 1000 == 0) close(openat(fd, "f", O_WRONLY | O_CREAT, 0600));
        // The child has to be opened before the parent is closed, since the name is resolved
        // against the parent. At most two descriptors are open here at a time.
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    auto ns = OpenStores({t.Path("Mail")});
    RemoveTopFolder(ns, "Deep");
    EXPECT_FALSE(t.Exists("Mail/.Deep"));
    EXPECT_TRUE(t.Exists("Mail/cur"));
}

TEST(MaildirRemoveFolder, InboxAndStoreStay) {
    // The inbox is the store's root directory in the first case and a directory below it in the
    // second.
    for (const char* inboxDir : {"Mail", "Mail/INBOX"}) {
        TempTree t;
        t.Maildir(inboxDir);
        t.Message(std::string(inboxDir) + "/cur/1.a.host:2,S");
        // Taken before the stores are opened, so the comparison at the end covers opening as well
        // as both refused removals.
        auto before = t.Snapshot();
        auto ns = OpenStores({t.Path("Mail")});
        auto top = Top(ns)->Folders();
        ASSERT_EQ(top->Item(1)->Name(), "Inbox");
        EXPECT_THROW(top->Remove(1), AppError);
        EXPECT_THROW(ns->Folders()->Remove(1), AppError);
        EXPECT_EQ(t.Snapshot(), before);
    }
}

TEST(MaildirRemoveFolder, AFileThatCannotBeUnlinkedIsReported) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.A");
    t.Message("Mail/.A/cur/1.a.host:2,S");
    t.Message("Mail/.A/cur/2.b.host:2,S");
    auto sys = std::make_shared<FaultySysCalls>();
    // One message fails and its neighbour must still go. Directory order is not fixed, so the
    // removal has to carry on past a failure.
    sys->failName = "1.a.host:2,S";
    sys->failErrno = EPERM;
    auto ns = OpenStores({t.Path("Mail")}, sys);
    EXPECT_THROW(RemoveTopFolder(ns, "A"), AppError);
    EXPECT_TRUE(t.Exists("Mail/.A/cur/1.a.host:2,S"));
    EXPECT_FALSE(t.Exists("Mail/.A/cur/2.b.host:2,S"));
    // The directory still holds a message, so the folder has to stay in the listing.
    EXPECT_TRUE(FolderByPath(Top(ns), "A"));
}

}  // namespace
}  // namespace quillon::maildir::test

namespace quillon::maildir::test {
namespace {

// Another program swaps a directory of the folder for a symlink to a
// directory outside the store while the removal walks it.
class SwappingSysCalls : public SysCalls {
public:
    std::string victim;  // directory to swap, absolute
    std::string outside;
    // The swap waits for armed, so opening the stores cannot set it off, and swapped limits it to
    // one time.
    bool armed = false, swapped = false;
    int OpenAt(int d, const char* p, int f, mode_t m) override {
        // Matches only the bare name, as passed when a directory is opened relative to its
        // parent's descriptor. The swap comes just before the real open, so whatever the walk
        // learned about "sub" earlier no longer holds.
        if (armed && !swapped && std::string_view(p) == "sub") {
            swapped = true;
            fs::rename(victim, victim + ".moved");
            fs::create_directory_symlink(outside, victim);
        }
        return SysCalls::OpenAt(d, p, f, m);
    }
};

TEST(MaildirRemoveFolder, DirectorySwappedForASymlinkDuringTheWalkIsNotFollowed) {
    for (const char* dir : {".A", "A"}) {
        SCOPED_TRACE(dir);
        TempTree t;
        t.Maildir("Mail/INBOX");
        t.Maildir(std::string("Mail/") + dir);
        t.Message(std::string("Mail/") + dir + "/sub/deep/1.a.host:2,S", "inside");
        t.Message("Outside/precious", "precious");
        // Outside has a "deep" directory just like the real "sub", so a walk that followed the
        // link would find a matching tree to delete.
        t.Message("Outside/deep/2.b.host:2,S", "outside mail");
        auto sys = std::make_shared<SwappingSysCalls>();
        sys->victim = t.Path(std::string("Mail/") + dir + "/sub");
        sys->outside = t.Path("Outside");
        const auto outside = t.Snapshot("Outside");
        auto ns = OpenStores({t.Path("Mail")}, sys);
        sys->armed = true;
        try {
            RemoveTopFolder(ns, "A");
        } catch (const AppError&) {
            // Refusing the swapped directory is fine; following it is not.
        }
        // Without this the test would also pass if the swap had never happened.
        EXPECT_TRUE(sys->swapped) << "the walk never opened the directory";
        EXPECT_EQ(t.Snapshot("Outside"), outside);
    }
}

}  // namespace
}  // namespace quillon::maildir::test
