// After a cleaning run Dovecot still reads the store: the folders and message
// counts doveadm reports match the tree on disk, it complains about nothing,
// and the flags of a moved message survive as Dovecot sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MaildirCase.h"
#include "testkit/Doveadm.h"

namespace fs = std::filesystem;
using quillon::testkit::Doveadm;
using quillon::testkit::kDoveadm;
using quillon::testkit::MaildirCase;
using Result = quillon::testkit::DoveadmResult;

namespace {

std::vector<std::string> SortedLines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) v.push_back(l);
    std::sort(v.begin(), v.end());
    return v;
}

struct LayoutCase {
    const char* name;
    bool nested;
    const char* fixture;   // the store "S" below the case directory
    const char* scenario;  // after start; answers included
    const char* bin;       // where the flagged and the unseen message went
};

const LayoutCase kCases[] = {
    {"MaildirPlusPlus", false,
     "@mail S/cur/1.in:2,S 2024-01-01 \"inbox\"\n"
     "@mail S/.Old/cur/2.old,U=4:2,FS 2019-01-01 \"old flagged\"\n"
     "@mail S/.Old/new/3.unseen 2019-01-01 \"old unseen\"\n"
     "@mail S/.Old/cur/4.recent:2,S 2024-01-01 \"recent\"\n"
     "@mail S/.A/cur/5.a:2,S 2019-01-01 \"in A\"\n"
     "@mail S/.A.B/cur/6.b:2,S 2019-01-01 \"in A.B\"\n"
     "@mail S/.AB/cur/7.ab:2,S 2019-01-01 \"in AB\"\n"
     "@folder S/.Trash\n",
     // Move old mail of Old, then delete A with A.B.
     "check \"S/Old\"\nset chkSelectDate 1\nset dtpCutoffDate 2020-01-01\nkey dtpCutoffDate enter\n"
     "answer OK\nanswer OK\npress cmdRun\nset chkSelectDate 0\n"
     "set chkMarkSubFolders 1\ncheck \"S/A\"\nanswer No\nset chkDeleteFolders 1\n"
     "answer OK\nanswer Yes\nanswer OK\npress cmdRun\n",
     "Trash"},
    {"Nested", true,
     "@mail S/INBOX/cur/1.in:2,S 2024-01-01 \"inbox\"\n"
     "@mail S/Archive/2019/cur/2.a,U=9:2,FS 2019-01-01 \"archived flagged\"\n"
     "@mail S/Archive/2019/cur/3.b:2,S 2024-01-01 \"recent\"\n"
     "@mail S/Lists/new/4.l 2019-01-01 \"list unseen\"\n",
     // No bin yet: the first move makes one.
     "check \"S/Archive/2019\"\ncheck \"S/Lists\"\nset chkSelectDate 1\nset dtpCutoffDate 2020-01-01\n"
     "key dtpCutoffDate enter\nanswer OK\nanswer OK\npress cmdRun\n",
     "Trash"},
};

class DovecotAfterClean : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DovecotAfterClean, ReadsTheStoreAsOnDisk) {
    if (!fs::exists(kDoveadm)) GTEST_SKIP() << "doveadm is not installed (Debian package dovecot-core)";
    if (::geteuid() != 0) GTEST_SKIP() << "serving the store as nobody needs root to change owners";
    const LayoutCase& lc = GetParam();
    MaildirCase c;
    const std::string store = (c.dir() / "S").string();
    const std::string text = std::string(lc.fixture) + "store $TMP/S\ntoday 2024-06-01\nanswer OK\nstart\n" +
                             lc.scenario;
    int status = -1;
    const std::string out = c.play(text, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("MSG information OK"), std::string::npos) << out;

    // Index files go to memory: Dovecot writes nothing into the store.
    std::string location = "maildir:" + store;
    if (lc.nested) location += ":LAYOUT=fs:INBOX=" + store + "/INBOX";
    location += ":INDEX=MEMORY";
    const fs::path conf = quillon::testkit::WriteDoveadmConfig(c.dir(), location);
    ASSERT_TRUE(quillon::testkit::GiveToNobody(c.dir()));

    const Result list = Doveadm(conf, store, {"mailbox", "status", "messages", "*"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    std::string onDisk = MaildirCase::CountsOnDisk(store, lc.nested);
    if (lc.nested) {
        // INBOX is the INBOX directory there, which Dovecot names INBOX too.
        EXPECT_NE(onDisk.find("INBOX messages=1\n"), std::string::npos) << onDisk;
    }
    EXPECT_EQ(SortedLines(list.out), SortedLines(onDisk)) << list.out << "---\n" << onDisk;

    // The flagged message moved with its flags; the unseen one is still unseen.
    const Result flags = Doveadm(conf, store, {"fetch", "flags", "mailbox", lc.bin, "ALL"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    EXPECT_EQ(flags.err, "");
    EXPECT_NE(flags.out.find("\\Flagged \\Seen"), std::string::npos) << flags.out;
    EXPECT_NE(flags.out.find("flags: \n"), std::string::npos) << flags.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DovecotAfterClean, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
