// The driver on stores written by hand the way other mail programs lay
// them out: the tree's counts must equal the message files on disk.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillon-scenario/ScenarioRunner.h"

namespace {
namespace fs = std::filesystem;
using quillon::scenario::ScenarioRunner;

// Plays command scripts through the ScenarioRunner against Maildir stores built in a temporary
// directory, and compares the whole transcript with the expected text. Each test fills a Tree
// folder by folder; Play, or a forked child in the last test, feeds the runner its store, answer,
// start and show commands and passes back what it printed. A Tree owns its directory and deletes
// it at the end of its scope, so it must outlive the run.
struct Tree {
    fs::path root;
    explicit Tree(const std::string& name) {
        char tmpl[] = "/tmp/quillon-scen-XXXXXX";
        // mkdtemp fills in the X's in place, so tmpl has to be a writable array. The store sits
        // one level below the unique directory because the tree shows it under its directory name,
        // and the expected text needs a fixed one such as "mail".
        root = fs::path(mkdtemp(tmpl)) / name;
        fs::create_directories(root);
    }
    ~Tree() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
    // n messages in a Maildir at rel ("" = the root's own), some in new/.
    void folder(const std::string& rel, int n) const {
        const fs::path d = rel.empty() ? root : root / rel;
        for (const char* s : {"cur", "new", "tmp"}) fs::create_directories(d / s);
        for (int i = 0; i < n; ++i) {
            // With n = 5, message i = 3 lands in new/ and the other four in cur/, so a count of 5
            // needs both directories. Below n = 4 nothing goes to new/.
            const bool fresh = i % 4 == 3;
            const std::string name = std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.host" +
                                     (fresh ? "" : ":2,S");
            std::ofstream(d / (fresh ? "new" : "cur") / name)
                << "From: a@example.org\nSubject: m" << i << "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\nx\n";
        }
        // Files a Maildir also holds that are not messages.
        std::ofstream(d / "tmp" / "1.partial") << "half";
    }
};

std::string Play(const std::vector<std::string>& stores, const std::string& answers = "answer OK\n") {
    std::ostringstream out;
    ScenarioRunner r(out);
    std::string text;
    for (const auto& s : stores) text += "store " + s + "\n";
    // The answers are queued ahead of start because the "All Folders Loaded" box comes up before
    // the first tree is shown.
    text += answers + "start\nshow tree\n";
    std::istringstream in(text);
    EXPECT_EQ(r.run(in), ScenarioRunner::Ok) << out.str();
    return out.str();
}

TEST(TreeScenario, MaildirPlusPlusStoreWrittenByAnotherProgram) {
    Tree t("mail");
    t.folder("", 5);        // INBOX
    t.folder(".Trash", 2);  // the Deleted Items
    t.folder(".Sent", 3);
    t.folder(".Entw&APw-rfe", 1);  // Entwürfe, modified UTF-7
    // There is no .Archive directory: the tree has to derive the parent from the dotted names, and
    // collapsed it shows 4 + 6 = 10.
    t.folder(".Archive.2023", 4);  // parent that only holds folders
    t.folder(".Archive.2024", 6);
    std::ofstream(t.root / "dovecot-uidlist") << "3 V1 N1\n";
    EXPECT_EQ(Play({t.root.string()}),
              "MSG none OK \"All Folders Loaded\" -> OK\n"
              "[ ] mail - (0) {expanded}\n"
              "  [ ] Archive - (10)\n"
              "    [ ] 2023 - (4)\n"
              "    [ ] 2024 - (6)\n"
              "  [ ] Deleted Items - (2)\n"
              "  [ ] Entwürfe - (1)\n"
              "  [ ] Inbox - (5) {selected}\n"
              "  [ ] Sent Items - (3)\n");
}

// One store keeps its inbox in an INBOX directory, the other in its root. Both go below an added
// "Outlook" root, sorted by name, while the selected Inbox is that of the store named first.
// Collapsed folders show sums (Projects 2 + 3 = 5); the expanded "work" shows its own 0.
TEST(TreeScenario, NestedStoreAndTwoStoresUnderOneRoot) {
    Tree a("work");
    a.folder("INBOX", 7);
    a.folder("Deleted Messages", 1);
    a.folder("Projects", 2);
    a.folder("Projects/Old", 3);
    Tree b("home");
    b.folder("", 4);
    b.folder(".Trash", 0);
    const std::string out = Play({a.root.string(), b.root.string()});
    EXPECT_EQ(out,
              "MSG none OK \"All Folders Loaded\" -> OK\n"
              "[ ] Outlook - (0) {expanded}\n"
              "  [ ] home - (4)\n"
              "    [ ] Deleted Items - (0)\n"
              "    [ ] Inbox - (4)\n"
              "  [ ] work - (0) {expanded}\n"
              "    [ ] Deleted Items - (1)\n"
              "    [ ] Inbox - (7) {selected}\n"
              "    [ ] Projects - (5)\n"
              "      [ ] Old - (3)\n");
}

TEST(TreeScenario, DovecotNestedLayoutWithInboxInTheRoot) {
    Tree t("mail");
    t.folder("", 2);  // INBOX
    // Just Q1 gets cur, new and tmp. Archive and 2019 are bare directories, yet must appear as
    // folders, each showing the 3 messages from below.
    t.folder("Archive/2019/Q1", 3);
    t.folder("Caf&AOk- Cr&AOg-me", 1);
    // An & opens an encoded run in modified UTF-7, but no - closes it here, so the name must be
    // shown as it stands.
    t.folder("R&D", 1);
    t.folder("Trash", 0);
    std::ofstream(t.root / "subscriptions") << "V\t2\n\nArchive\t2019\tQ1\n";
    EXPECT_EQ(Play({t.root.string()}),
              "MSG none OK \"All Folders Loaded\" -> OK\n"
              "[ ] mail - (0) {expanded}\n"
              "  [ ] Archive - (3)\n"
              "    [ ] 2019 - (3)\n"
              "      [ ] Q1 - (3)\n"
              "  [ ] Café Crème - (1)\n"
              "  [ ] Deleted Items - (0)\n"
              "  [ ] Inbox - (2) {selected}\n"
              "  [ ] R&D - (1)\n");
}

TEST(TreeScenario, ControlCharactersInNamesNeverReachTheTreeRaw) {
    Tree t("mail");
    t.folder("", 0);
    t.folder(".&AAA-", 1);  // decodes to NUL
    t.folder(".two\nlines", 1);
    t.folder(".esc\x1b[2Jclear", 1);
    const std::string out = Play({t.root.string()});
    EXPECT_EQ(out,
              "MSG none OK \"All Folders Loaded\" -> OK\n"
              "[ ] mail - (0) {expanded}\n"
              "  [ ] \\x00 - (1)\n"
              "  [ ] esc\\x1B[2Jclear - (1)\n"
              "  [ ] Inbox - (0) {selected}\n"
              "  [ ] two\\nlines - (1)\n");
    EXPECT_TRUE(fs::exists(t.root / ".two\nlines/cur"));  // the name on disk stays
}

// Folders an ordinary user cannot read: shown with their count unknown, and
// one message names them. Played as nobody (root reads everything).
TEST(TreeScenario, UnreadableFoldersAreShownAndReportedOnce) {
    Tree t("mail");
    t.folder("", 1);
    t.folder(".Locked", 2);
    t.folder(".NoCur", 1);
    t.folder(".Fine", 1);
    // The file lies beside the store, not in it, so it cannot turn up in the tree.
    const fs::path outFile = t.root.parent_path() / "out.txt";
    const bool root = geteuid() == 0;
    if (root) {
        // The walk does not visit the directory it starts from, so that one gets its own chown
        // below; the child must be able to create out.txt there.
        for (const auto& e : fs::recursive_directory_iterator(t.root.parent_path()))
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(t.root.parent_path().c_str(), 65534, 65534), 0);
    }
    // Two ways to be unreadable: .Locked is closed as a whole, .NoCur opens but its cur/ does not.
    // Both must end as (?).
    ASSERT_EQ(chmod((t.root / ".Locked").c_str(), 0), 0);
    ASSERT_EQ(chmod((t.root / ".NoCur/cur").c_str(), 0), 0);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Groups go first and the user last, since after setuid the process may no longer change
        // its groups. The drop cannot be undone, hence the child process.
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::ostringstream out;
        ScenarioRunner r(out);
        // A refresh builds the tree again: no second report.
        std::istringstream in(
            "store " + t.root.string() +
            "\nanswer OK\nanswer OK\nstart\nshow tree\nanswer OK\nmenu \"File/Refresh All Folders\"\nshow tree\n");
        const int rc = r.run(in);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // _exit, which runs no destructors and so leaves the Tree to the parent.
        std::ofstream(outFile) << out.str();
        _exit(rc == ScenarioRunner::Ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Without these rights an ordinary user's ~Tree could not empty the two directories.
    chmod((t.root / ".Locked").c_str(), 0700);
    chmod((t.root / ".NoCur/cur").c_str(), 0700);
    std::ifstream in(outFile);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ss.str();
    const std::string denied = std::strerror(EACCES);
    const std::string tree =
        "[ ] mail - (0) {expanded}\n"
        "  [ ] Fine - (1)\n"
        "  [ ] Inbox - (1) {selected}\n"
        "  [ ] Locked - (?)\n"
        "  [ ] NoCur - (?)\n";
    EXPECT_EQ(ss.str(),
              "MSG critical OK \"2 folders could not be read.\\nThey are shown with their item counts unknown, "
              "and their items are not listed:\\n  \"Locked\" (" +
                  denied + ")\\n  \"NoCur\" (" + denied +
                  ")\" -> OK\n"
                  "MSG none OK \"All Folders Loaded\" -> OK\n" +
                  tree + "MSG none OK \"All Folders Loaded\" -> OK\n" + tree);
}

}  // namespace
