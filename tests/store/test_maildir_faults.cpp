// Failures injected through the system-call seam: the message always exists
// at least once.
#include <gtest/gtest.h>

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
    struct Case { const char* op; int err; bool withBin; };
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
