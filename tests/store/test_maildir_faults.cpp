// Failures injected through the system-call seam: the message always exists
// at least once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "store/maildir/MaildirNames.h"

#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

const char* kMessage = "Mail/cur/1.a.host:2,S";
const char* kMoved = "Mail/.Trash/cur/1.a.host:2,S";

struct FaultStore {
    TempTree t;
    std::shared_ptr<FaultySysCalls> sys = std::make_shared<FaultySysCalls>();
    std::shared_ptr<MailNamespace> ns;
    std::shared_ptr<MailItem> item;
    std::string content;

    FaultStore() {
        t.Maildir("Mail");
        t.Maildir("Mail/.Trash");
        t.Write(kMessage, "Subject: keep me\n\n" + std::string(200000, 'x') + "\n");  // several writes
        struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
        utimensat(AT_FDCWD, t.Path(kMessage).c_str(), old, 0);
        content = t.Read(kMessage);
        ns = OpenStores({t.Path("Mail")}, sys);
        item = ns->GetDefaultFolder(6)->Items()->Item(1);
    }
};

TEST(MaildirFaults, CopyAcrossFilesystemsSurvivesAFailureAtEveryStep) {
    bool sawCopy = false;
    for (int step = 1;; ++step) {
        FaultStore s;
        s.sys->exdevFirstRename = true;
        s.sys->failAt = s.sys->calls + 1 + step;  // the first call is the rename that answers EXDEV
        bool threw = false;
        try {
            s.item->Delete();
        } catch (const AppError&) {
            threw = true;
        }
        for (const std::string& l : s.sys->log) sawCopy = sawCopy || l.rfind("write", 0) == 0;
        bool injected = s.sys->calls >= s.sys->failAt;
        if (threw) {
            ASSERT_TRUE(injected) << "failed without an injected fault at step " << step;
            ASSERT_TRUE(s.t.Exists(kMessage)) << "step " << step << ": " << s.sys->log[size_t(s.sys->failAt - 1)];
            EXPECT_EQ(s.t.Read(kMessage), s.content);
            EXPECT_TRUE(s.t.Files("Mail/.Trash/tmp").empty()) << "step " << step;
        } else {
            // A failure the move could live with (a retried name, a directory sync) or none at all.
            bool inBin = s.t.Exists(kMoved), inInbox = s.t.Exists(kMessage);
            ASSERT_TRUE(inBin || inInbox) << "lost at step " << step;
            if (inBin) {
                EXPECT_EQ(s.t.Read(kMoved), s.content);
            }
        }
        if (!injected) {  // ran to its end: the copy is complete and the source gone
            ASSERT_FALSE(threw);
            EXPECT_FALSE(s.t.Exists(kMessage));
            ASSERT_TRUE(s.t.Exists(kMoved));
            struct stat st {};
            ASSERT_EQ(stat(s.t.Path(kMoved).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
            EXPECT_TRUE(s.t.Files("Mail/.Trash/tmp").empty());
            break;
        }
        ASSERT_LT(step, 500);
    }
    EXPECT_TRUE(sawCopy);
}

TEST(MaildirFaults, FailedRenameOrFolderCreationLeavesTheMessage) {
    struct Case {
        const char* op;
        int err;
        bool withBin;
    };
    const Case cases[] = {
        {"renameat2", EACCES, true},
        {"renameat2", ENOSPC, true},
        {"mkdirat", ENOSPC, false},  // Deleted Items cannot be created
        {"openat", EACCES, true},
    };
    for (const Case& c : cases) {
        TempTree t;
        t.Maildir("Mail");
        if (c.withBin) t.Maildir("Mail/.Trash");
        t.Message(kMessage, "keep me");
        auto sys = std::make_shared<FaultySysCalls>();
        auto ns = OpenStores({t.Path("Mail")}, sys);
        auto item = ns->GetDefaultFolder(6)->Items()->Item(1);
        // Fail the first call of that kind made by the delete.
        size_t from = sys->log.size();
        sys->failErrno = c.err;
        sys->failOp = c.op;
        EXPECT_THROW(item->Delete(), AppError) << c.op;
        EXPECT_GT(sys->log.size(), from);
        EXPECT_NE(t.Read(kMessage).find("keep me"), std::string::npos) << c.op;
        EXPECT_EQ(ns->GetDefaultFolder(6)->Items()->Count(), 1) << c.op;
    }
}

}  // namespace
}  // namespace quillon::maildir::test

namespace quillon::maildir::test {
namespace {

// A run killed in the middle of a copy across filesystems: the source is
// still in its folder, the partial copy in Deleted Items' tmp/ is removed by
// the next run, and the message is then moved once.
TEST(MaildirLeftovers, CopyKilledMidwayIsCleanedUpByTheNextRun) {
    FaultStore s;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        class KilledWhileWriting : public FaultySysCalls {
        public:
            ssize_t Write(int fd, const void* b, size_t n) override {
                if (++writes_ == 2) raise(SIGKILL);
                return FaultySysCalls::Write(fd, b, n);
            }

        private:
            int writes_ = 0;
        };
        auto sys = std::make_shared<KilledWhileWriting>();
        sys->exdevFirstRename = true;
        auto ns = OpenStores({s.t.Path("Mail")}, sys);
        try {
            ns->GetDefaultFolder(6)->Items()->Item(1)->Delete();
        } catch (...) {
        }
        _exit(3);  // not reached when the kill came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(s.t.Read(kMessage), s.content);
    const auto left = s.t.Files("Mail/.Trash/tmp");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("quillon-copy.", 0), 0u) << left[0];

    auto ns = OpenStores({s.t.Path("Mail")});
    EXPECT_TRUE(s.t.Files("Mail/.Trash/tmp").empty());
    EXPECT_EQ(s.t.Read(kMessage), s.content);
    ns->GetDefaultFolder(6)->Items()->Item(1)->Delete();
    EXPECT_EQ(s.t.Files("Mail/.Trash/cur"), (std::vector<std::string>{"1.a.host:2,S"}));
    EXPECT_EQ(s.t.Read(kMoved), s.content);
}

// Only our own leftovers go: a copy of a run that is still running, other
// programs' files, links and directories stay.
TEST(MaildirLeftovers, OnlyOurOwnLeftoversOfRunsNotRunningAreRemoved) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string host = MaildirNames::HostPart();
    const std::string self = std::to_string(getpid());
    const std::string selfStart = std::to_string(MaildirNames::ProcessStart(getpid()));
    ASSERT_NE(selfStart, "0");
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"quillon-copy." + std::to_string(gone) + ".12345.1700000000.1.1." + host, true},  // its run ended
        {"quillon-copy." + self + "." + selfStart + ".1700000000.1.2." + host, false},     // this very run
        {"quillon-copy." + self + ".1.1700000000.1.3." + host, true},  // a run long gone under a number now reused
        {"quillon-copy." + std::to_string(gone) + ".12345.1700000000.1.4.elsewhere", false},  // another machine, fresh
        {"1700000000.M1P" + std::to_string(gone) + "Q1." + host, false},                      // another program's name
        {"quillon-copy.x.1.1700000000.1.5." + host, false},                                   // not a name we make
    };
    for (const Case& c : cases) t.Write("Mail/.Trash/tmp/" + c.name, "partial");
    const std::string link = "quillon-copy." + std::to_string(gone) + ".1.1700000000.1.6." + host;
    ASSERT_EQ(symlink("/etc/passwd", t.Path("Mail/.Trash/tmp/" + link).c_str()), 0);
    const std::string dir = "quillon-copy." + std::to_string(gone) + ".1.1700000000.1.7." + host;
    fs::create_directories(t.Path("Mail/.Trash/tmp/" + dir));

    auto ns = OpenStores({t.Path("Mail")});
    ASSERT_TRUE(ns);
    for (const Case& c : cases) EXPECT_EQ(t.Exists("Mail/.Trash/tmp/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(t.Exists("Mail/.Trash/tmp/" + link));
    EXPECT_TRUE(t.Exists("Mail/.Trash/tmp/" + dir));
}

}  // namespace
}  // namespace quillon::maildir::test
