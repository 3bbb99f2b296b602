// Keyword letters across a move into Deleted Items: translated through both
// folders' dovecot-keywords files, a missing keyword added the way Dovecot
// adds one, and left out rather than let a letter name another keyword.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "test_maildir_tree.h"
#include "testkit/Doveadm.h"

namespace quillon::maildir::test {
namespace {

struct KeywordCase {
    const char* name;
    const char* srcKeywords;  // nullptr: no file
    const char* binKeywords;  // nullptr: no file
    bool binLocked;           // Dovecot holds the bin's uidlist lock
    const char* flags;        // of the message in the source folder
    const char* movedFlags;   // of the moved file
    const char* binAfter;     // the bin's dovecot-keywords afterwards (nullptr: none)
};

std::string Full26() {
    std::string s;
    for (int i = 0; i < 26; ++i) s += std::to_string(i) + " k" + std::to_string(i) + "\n";
    return s;
}
const std::string kFull = Full26();

const KeywordCase kCases[] = {
    {"TranslatedAndAdded", "0 $Label1\n1 Work\n", "0 $Junk\n1 work\n", false, "Sab", "Sbc",
     "0 $Junk\n1 work\n2 $Label1\n"},
    {"BinWithoutFile", "0 $Label1\n3 Later\n", nullptr, false, "FSad", "FSab", "0 $Label1\n1 Later\n"},
    {"LockHeldLeavesLettersOut", "0 $Label1\n1 Work\n", "0 $Junk\n1 Work\n", true, "Sab", "Sb", "0 $Junk\n1 Work\n"},
    {"LetterWithoutName", "0 $Label1\n", "0 $Label1\n", false, "Sab", "Sa", "0 $Label1\n"},
    {"SourceWithoutFile", nullptr, "0 $Junk\n", false, "Sa", "S", "0 $Junk\n"},
    {"NeitherHasAFile", nullptr, nullptr, false, "Sab", "Sab", nullptr},
    {"BinFull", "0 k25\n1 New\n", kFull.c_str(), false, "ab", "z", kFull.c_str()},
    {"NoLetters", "0 $Label1\n", "0 $Junk\n", false, "RS", "RS", "0 $Junk\n"},
};

void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.name; }

class MaildirKeywordMove : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(MaildirKeywordMove, LettersKeepTheirKeywords) {
    const KeywordCase& c = GetParam();
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.A");
    t.Maildir("Mail/.Trash");
    if (c.srcKeywords) t.Write("Mail/.A/dovecot-keywords", c.srcKeywords);
    if (c.binKeywords) t.Write("Mail/.Trash/dovecot-keywords", c.binKeywords);
    if (c.binLocked) t.Write("Mail/.Trash/dovecot-uidlist.lock", "4242:otherhost");
    t.Message(std::string("Mail/.A/cur/5.k.host:2,") + c.flags, "tagged");
    auto ns = OpenStores({t.Path("Mail")});
    auto a = FolderByPath(Top(ns), "A");
    ASSERT_TRUE(a);
    a->Items()->Item(1)->Delete();
    EXPECT_EQ(t.Files("Mail/.Trash/cur"), (std::vector<std::string>{std::string("5.k.host:2,") + c.movedFlags}));
    if (c.binAfter) {
        EXPECT_EQ(t.Read("Mail/.Trash/dovecot-keywords"), c.binAfter);
    } else {
        EXPECT_FALSE(t.Exists("Mail/.Trash/dovecot-keywords"));
    }
    EXPECT_FALSE(t.Exists("Mail/.Trash/dovecot-keywords.lock"));
    EXPECT_EQ(t.Exists("Mail/.Trash/dovecot-uidlist.lock"), c.binLocked);  // ours removed, another's kept
    if (c.srcKeywords) {
        EXPECT_EQ(t.Read("Mail/.A/dovecot-keywords"), c.srcKeywords);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaildirKeywordMove, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A keywords file we make is readable by whoever may read the folder, as one
// Dovecot makes: the folder directory's mode without execute bits, and its
// group. A file of 0600 locks out a Dovecot running as another user of the
// folder (a shared folder, or a run as root), which then replaces every name
// with "unknown-N".
TEST(MaildirKeywordFile, NewFileTakesTheFolderDirectorysPermissions) {
    for (const mode_t dirMode : {mode_t(0755), mode_t(0750), mode_t(0770)}) {
        SCOPED_TRACE(dirMode);
        TempTree t;
        t.Maildir("Mail");
        t.Maildir("Mail/.A");
        t.Maildir("Mail/.Trash");
        t.Write("Mail/.A/dovecot-keywords", "0 $Label1\n");
        t.Message("Mail/.A/cur/5.k.host:2,Sa", "tagged");
        ASSERT_EQ(::chmod(t.Path("Mail/.Trash").c_str(), dirMode), 0);
        // Another group on the folder where we may set one (root, as in CI).
        const gid_t group = ::geteuid() == 0 ? gid_t(65534) : ::getegid();
        ASSERT_EQ(::chown(t.Path("Mail/.Trash").c_str(), uid_t(-1), group), 0);
        const mode_t oldMask = ::umask(077);  // the file's mode is not the process's umask
        auto ns = OpenStores({t.Path("Mail")});
        auto a = FolderByPath(Top(ns), "A");
        ASSERT_TRUE(a);
        a->Items()->Item(1)->Delete();
        ::umask(oldMask);
        ASSERT_EQ(t.Read("Mail/.Trash/dovecot-keywords"), "0 $Label1\n");
        struct stat st {};
        ASSERT_EQ(::stat(t.Path("Mail/.Trash/dovecot-keywords").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, dirMode & 0666);
        EXPECT_EQ(st.st_gid, group);
    }
}

// Dovecot itself tags the messages and reads them back after the move.
using quillon::testkit::Doveadm;
using quillon::testkit::GiveToNobody;
using quillon::testkit::kDoveadm;
using DoveRun = quillon::testkit::DoveadmResult;

TEST(DovecotKeywords, DovecotReadsTheSameKeywordsAfterTheMove) {
    if (!fs::exists(kDoveadm)) GTEST_SKIP() << "doveadm is not installed (Debian package dovecot-core)";
    if (::geteuid() != 0) GTEST_SKIP() << "running doveadm as nobody needs root to change owners";
    TempTree t;
    const std::string store = t.Path("S");
    fs::create_directories(store);
    const fs::path conf = quillon::testkit::WriteDoveadmConfig(t.Path(), "maildir:" + store);
    t.Write("msg1", "From: a@example.org\nSubject: junk\n\nbody\n");
    t.Write("msg2", "From: b@example.org\nSubject: label\n\nbody\n");
    ASSERT_TRUE(GiveToNobody(t.Path()));
    auto must = [&](const std::vector<std::string>& args, const std::string& input = "") {
        const DoveRun r = Doveadm(conf, store, args, input);
        ASSERT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.out << r.err;
    };
    // In Trash the first keyword is $Junk; in INBOX it is $Label1: both 'a'.
    must({"mailbox", "create", "Trash"});
    must({"save", "-m", "Trash"}, t.Path("msg1"));
    must({"flags", "add", "$Junk", "mailbox", "Trash", "all"});
    must({"save", "-m", "INBOX"}, t.Path("msg2"));
    must({"flags", "add", "$Label1 \\Seen", "mailbox", "INBOX", "all"});
    ASSERT_EQ(t.Read("S/dovecot-keywords"), "0 $Label1\n");
    ASSERT_EQ(t.Read("S/.Trash/dovecot-keywords"), "0 $Junk\n");

    auto ns = OpenStores({store});
    auto inbox = ns->GetDefaultFolder(6);
    ASSERT_EQ(inbox->Items()->Count(), 1);
    inbox->Items()->Item(1)->Delete();
    ASSERT_TRUE(GiveToNobody(t.Path()));

    const DoveRun flags = Doveadm(conf, store, {"fetch", "flags hdr.subject", "mailbox", "Trash", "all"});
    ASSERT_EQ(flags.status, 0) << flags.out << flags.err;
    EXPECT_EQ((flags.out + flags.err).find("unknown"), std::string::npos) << flags.out << flags.err;
    // One line of flags, then the subject, per message.
    std::map<std::string, std::string> flagsOf;  // subject -> flags
    std::istringstream lines(flags.out);
    std::string line, last;
    while (std::getline(lines, line)) {
        if (line.rfind("flags: ", 0) == 0) last = line.substr(7);
        if (line.rfind("hdr.subject: ", 0) == 0) flagsOf[line.substr(13)] = last;
    }
    EXPECT_EQ(flagsOf["junk"], "\\Recent $Junk") << flags.out;
    EXPECT_EQ(flagsOf["label"], "\\Seen \\Recent $Label1") << flags.out;
    const DoveRun inboxNow = Doveadm(conf, store, {"mailbox", "status", "messages", "INBOX"});
    EXPECT_NE(inboxNow.out.find("messages=0"), std::string::npos) << inboxNow.out;
}

}  // namespace
}  // namespace quillon::maildir::test
