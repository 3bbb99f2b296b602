// Stores that Dovecot made itself (its own layouts, names and subscriptions):
// the tree shows every folder by its real name, Delete Folders removes
// parents that exist only through their children, and afterwards Dovecot
// lists what is on disk and is subscribed to no removed folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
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

// Order and repetition are lost in the set, so callers test for whole lines being present or for
// equal sets. Blank lines are dropped, and empty output gives an empty set.
std::set<std::string> Lines(const std::string& s) {
    std::set<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) v.insert(l);
    return v;
}

// One store layout with the mailboxes to build, the scenario to play and what must hold before and
// after it. The entries of treeHas must each be found as a whole line, leading spaces included,
// while after and subscribed must match exactly, so an extra mailbox fails as well as a lost one.
struct DovecotCase {
    const char* name;
    const char* layout;                // appended to the mail location
    std::vector<const char*> create;   // mailboxes, created subscribed
    std::vector<const char*> deliver;  // one message each
    const char* scenario;              // after start; answers included
    std::vector<const char*> treeHas;  // lines the first "show tree" must hold
    std::set<std::string> after;       // doveadm mailbox list
    std::set<std::string> subscribed;  // doveadm mailbox list -s
};

// Each scenario here deletes four folders, a number the test body checks as fixed text, so a new
// case must delete four too. In the first one they are Archive, 2019, Q1 and Lists. Tree counts
// include subfolders: in the INBOX children cases Inbox shows 3, from one message of its own, one
// in Receipts and one in Old/2019. INBOX is not in any create list, which is why it appears in
// after but not in subscribed.
const DovecotCase kCases[] = {
    {"NestedInboxInRoot",
     ":LAYOUT=fs",
     {"Archive/2019/Q1", "Caf\xC3\xA9 Cr\xC3\xA8me", "Trash", "Lists"},
     {"INBOX", "Archive/2019/Q1", "Archive/2019/Q1", "Caf\xC3\xA9 Cr\xC3\xA8me", "Lists"},
     "set chkMarkSubFolders 1\ncheck \"S/Archive\"\ncheck \"S/Lists\"\nanswer No\nset chkDeleteFolders 1\n"
     "answer OK\nanswer Yes\nanswer OK\npress cmdRun\n",
     {"  [ ] Archive - (2)", "    [ ] 2019 - (2)", "      [ ] Q1 - (2)", "  [ ] Caf\xC3\xA9 Cr\xC3\xA8me - (1)",
      "  [ ] Inbox - (1) {selected}", "  [ ] Lists - (1)", "  [ ] Deleted Items - (0)"},
     {"INBOX", "Caf\xC3\xA9 Cr\xC3\xA8me", "Trash"},
     {"Caf\xC3\xA9 Cr\xC3\xA8me", "Trash"}},
    {"MaildirPlusPlusParentsOnly",
     "",
     {"Archive.2019.Q1", "Caf\xC3\xA9 Cr\xC3\xA8me", "Trash", "Zoo"},
     {"INBOX", "Archive.2019.Q1", "Zoo"},
     "set chkMarkSubFolders 1\ncheck \"S/Archive\"\ncheck \"S/Zoo\"\nanswer No\nset chkDeleteFolders 1\n"
     "answer OK\nanswer Yes\nanswer OK\npress cmdRun\n",
     {"  [ ] Archive - (1)", "    [ ] 2019 - (1)", "      [ ] Q1 - (1)", "  [ ] Caf\xC3\xA9 Cr\xC3\xA8me - (0)",
      "  [ ] Zoo - (1)"},
     {"INBOX", "Caf\xC3\xA9 Cr\xC3\xA8me", "Trash"},
     {"Caf\xC3\xA9 Cr\xC3\xA8me", "Trash"}},
    // A client's subfolders of INBOX: Dovecot lists them as its children.
    {"MaildirPlusPlusInboxChildren",
     "",
     {"INBOX.Receipts", "INBOX.Receipts.2024", "INBOX.Old.2019", "Trash"},
     {"INBOX", "INBOX.Receipts", "INBOX.Old.2019"},
     "set chkMarkSubFolders 1\ncheck \"S/Inbox/Receipts\"\ncheck \"S/Inbox/Old\"\nanswer No\n"
     "set chkDeleteFolders 1\nanswer OK\nanswer Yes\nanswer OK\npress cmdRun\n",
     {"  [ ] Inbox - (3) {selected}", "    [ ] Old - (1)", "      [ ] 2019 - (1)", "    [ ] Receipts - (1)",
      "      [ ] 2024 - (0)"},
     {"INBOX", "Trash"},
     {"Trash"}},
    {"NestedInboxChildren",
     ":LAYOUT=fs",
     {"INBOX/Receipts", "INBOX/Receipts/2024", "INBOX/Old/2019", "Trash"},
     {"INBOX", "INBOX/Receipts", "INBOX/Old/2019"},
     "set chkMarkSubFolders 1\ncheck \"S/Inbox/Receipts\"\ncheck \"S/Inbox/Old\"\nanswer No\n"
     "set chkDeleteFolders 1\nanswer OK\nanswer Yes\nanswer OK\npress cmdRun\n",
     {"  [ ] Inbox - (3) {selected}", "    [ ] Old - (1)", "      [ ] 2019 - (1)", "    [ ] Receipts - (1)",
      "      [ ] 2024 - (0)"},
     {"INBOX", "Trash"},
     {"Trash"}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter
// value, not the contents of the struct.
void PrintTo(const DovecotCase& c, std::ostream* os) { *os << c.name; }

class DovecotFolders : public ::testing::TestWithParam<DovecotCase> {};

// Three stages share one directory: doveadm builds the store, play() deletes folders from it, and
// doveadm is asked again what it sees. The scenario needs no fixture lines because $TMP/S is the
// store doveadm has just filled.
TEST_P(DovecotFolders, TreeAndDeleteFoldersAsDovecotSeesThem) {
    if (!fs::exists(kDoveadm)) GTEST_SKIP() << "doveadm is not installed (Debian package dovecot-core)";
    if (::geteuid() != 0) GTEST_SKIP() << "serving the store as nobody needs root to change owners";
    const DovecotCase& dc = GetParam();
    MaildirCase c;
    const std::string store = (c.dir() / "S").string();
    const fs::path conf = quillon::testkit::WriteDoveadmConfig(c.dir(),
                                                               "maildir:" + store + dc.layout + ":INDEX=MEMORY");
    const fs::path msg = conf.parent_path() / "message.eml";
    // The same message is saved once for each entry in deliver, so naming Archive/2019/Q1 twice
    // produces the count of 2 that the tree must show.
    std::ofstream(msg) << "From: Ann <ann@example.org>\r\nSubject: made by Dovecot\r\n"
                          "Date: Mon, 1 Jan 2019 10:00:00 +0000\r\n\r\nBody.\r\n";
    // Ownership changes after the configuration and the message are written, so that both are
    // covered, and before the first doveadm call.
    ASSERT_TRUE(quillon::testkit::GiveToNobody(c.dir()));

    // Dovecot builds the store: its own directories, names and subscriptions.
    std::vector<std::string> create{"mailbox", "create", "-s"};
    // All mailboxes go into one create command, following its -s option.
    create.insert(create.end(), dc.create.begin(), dc.create.end());
    const Result made = Doveadm(conf, store, create);
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* box : dc.deliver) {
        const Result saved = Doveadm(conf, store, {"save", "-m", box}, msg);
        ASSERT_EQ(saved.status, 0) << box << ": " << saved.err;
    }
    // Without this file at the start, the later check for removed subscriptions would prove
    // nothing.
    ASSERT_TRUE(fs::exists(store + "/subscriptions"));

    int status = -1;
    const std::string out =
        c.play("store $TMP/S\ntoday 2024-06-01\nanswer OK\nstart\nshow tree\n" + std::string(dc.scenario), &status);
    ASSERT_EQ(status, 0) << out;
    const std::set<std::string> lines = Lines(out);
    // The tree is printed before the deleting part of the scenario, so these lines show the store
    // as doveadm built it.
    for (const char* want : dc.treeHas) EXPECT_TRUE(lines.count(want)) << want << "\n" << out;
    EXPECT_TRUE(lines.count("MSG information OK \"4 folders were deleted.\" -> OK")) << out;
    // The count above could be right while the run also reported a partial result; this rules out
    // that message.
    EXPECT_EQ(out.find("Not all items"), std::string::npos) << out;

    // Dovecot afterwards: what is on disk, subscribed to no removed folder,
    // and the rewritten subscriptions file still readable by its owner.
    const Result list = Doveadm(conf, store, {"mailbox", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    // Set equality catches both a deleted folder that is still listed and a kept one that
    // vanished.
    EXPECT_EQ(Lines(list.out), dc.after) << list.out;
    const Result subs = Doveadm(conf, store, {"mailbox", "list", "-s"});
    ASSERT_EQ(subs.status, 0) << subs.err;
    EXPECT_EQ(subs.err, "");
    EXPECT_EQ(Lines(subs.out), dc.subscribed) << subs.out;
    // Each case delivers exactly one message to INBOX and checks no deletion of INBOX itself, so
    // that message must still be there, even where its subfolders were removed.
    const Result inbox = Doveadm(conf, store, {"mailbox", "status", "messages", "INBOX"});
    EXPECT_EQ(inbox.out, "INBOX messages=1\n") << inbox.err;
}

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, DovecotFolders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
