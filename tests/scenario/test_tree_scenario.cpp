// The driver on stores written by hand the way other mail programs lay
// them out: the tree's counts must equal the message files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillon-scenario/ScenarioRunner.h"

namespace {
namespace fs = std::filesystem;
using quillon::scenario::ScenarioRunner;

struct Tree {
    fs::path root;
    explicit Tree(const std::string& name) {
        char tmpl[] = "/tmp/quillon-scen-XXXXXX";
        root = fs::path(mkdtemp(tmpl)) / name;
        fs::create_directories(root);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
    // n messages in a Maildir at rel ("" = the root's own), some in new/.
    void folder(const std::string& rel, int n) const {
        const fs::path d = rel.empty() ? root : root / rel;
        for (const char* s : {"cur", "new", "tmp"}) fs::create_directories(d / s);
        for (int i = 0; i < n; ++i) {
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

std::string Play(const std::vector<std::string>& stores) {
    std::ostringstream out;
    ScenarioRunner r(out);
    std::string text;
    for (const auto& s : stores) text += "store " + s + "\n";
    text += "answer OK\nstart\nshow tree\n";
    std::istringstream in(text);
    EXPECT_EQ(r.run(in), ScenarioRunner::Ok) << out.str();
    return out.str();
}

TEST(TreeScenario, MaildirPlusPlusStoreWrittenByAnotherProgram) {
    Tree t("mail");
    t.folder("", 5);                   // INBOX
    t.folder(".Trash", 2);             // the Deleted Items
    t.folder(".Sent", 3);
    t.folder(".Entw&APw-rfe", 1);      // Entwürfe, modified UTF-7
    t.folder(".Archive.2023", 4);      // parent that only holds folders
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

}  // namespace
