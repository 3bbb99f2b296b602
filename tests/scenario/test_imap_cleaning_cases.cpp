// Cleaning an account through the headless driver against a live Dovecot
// and a live Cyrus: the tree and the cache as the server has them, then each
// cleaning mode, read back from the server afterwards. Another client's
// \Deleted message is in the cleaned folder, in INBOX and in Trash: no run
// may expunge it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillon-scenario/ScenarioRunner.h"
#include "testkit/ImapServers.h"

using quillon::scenario::ScenarioRunner;
using namespace quillon::testkit;

namespace {

enum class Kind { Dovecot, Cyrus };

std::string KindName(Kind k) { return k == Kind::Dovecot ? "Dovecot" : "Cyrus"; }

struct Account {
    std::unique_ptr<ImapServer> server;
    std::string why;         // why there is none
    bool installed = false;  // a server that is installed and did not start fails the cases
    std::string passFile;
    std::string trash;  // the Trash mailbox's name on this server
    std::string sep;    // the hierarchy separator
};

Account Start(Kind k) {
    Account a;
    if (k == Kind::Dovecot) {
        a.why = DovecotServer::Missing();
        if (!a.why.empty()) return a;
        DovecotOptions o;
        o.tls = true;
        a.server = std::make_unique<DovecotServer>(o);
    } else {
        a.why = CyrusServer::Missing();
        if (!a.why.empty()) return a;
        CyrusOptions o;
        o.tls = true;
        a.server = std::make_unique<CyrusServer>(o);
    }
    a.installed = true;
    if (!a.server->up()) {
        a.why = KindName(k) + " did not start: " + a.server->log();
        a.server.reset();
        return a;
    }
    auto c = a.server->Login();
    if (!c) {
        a.why = "cannot log in to " + KindName(k);
        a.server.reset();
        return a;
    }
    for (const ListedMailbox& m : c->List()) {
        if (m.Has("\\Trash")) a.trash = m.name;
        if (a.sep.empty()) a.sep = m.delimiter;
    }
    a.passFile = a.server->SecretFile("quillon-pass", a.server->password());
    return a;
}

std::string Url(const Account& a) {
    return "imaps://" + a.server->user() + "@127.0.0.1:" + std::to_string(a.server->tlsPort());
}

std::string Play(const Account& a, const std::string& body) {
    std::ostringstream out;
    ScenarioRunner r(out);
    std::istringstream in("store " + Url(a) + " passcmd \"cat '" + a.passFile + "'\"\n" + "tls-fingerprint " +
                          a.server->certificate().sha256 + "\n" + "today 2024-06-01\nanswer OK\nstart\n" + body);
    EXPECT_EQ(r.run(in), ScenarioRunner::Ok) << out.str();
    return out.str();
}

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::vector<std::string> Lines(const std::vector<std::string>& view, const std::string& box) {
    std::vector<std::string> out;
    for (const std::string& l : view) {
        const auto v = ParseViewLine(l);
        if (v && v->mailbox == box) out.push_back(l);
    }
    return out;
}

struct Mode;

class ImapCleaning : public ::testing::TestWithParam<Kind> {
protected:
    static Account& For(Kind k) {
        static Account accounts[2];
        static bool started[2];
        const int i = int(k);
        if (!started[i]) {
            started[i] = true;
            accounts[i] = Start(k);
        }
        return accounts[i];
    }
    void SetUp() override {
        Account& a = For(GetParam());
        if (!a.server && !a.installed) GTEST_SKIP() << "no " << KindName(GetParam()) << " to test against: " << a.why;
        ASSERT_TRUE(a.server) << a.why;
        acct = &a;
    }
    // `box` with three messages of ours (read, read and flagged, unread) and
    // one another client marked \Deleted (with `otherFlags`, none when
    // empty); its IDs start with `tag`.
    void Fill(const std::string& box, const std::string& tag, const std::string& otherFlags = "\\Seen \\Deleted") {
        auto c = acct->server->Login();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Create(box));
        ASSERT_TRUE(c->Append(box, "\\Seen", TestMessage(tag + "-read@example.org", tag + " read")));
        ASSERT_TRUE(c->Append(box, "\\Seen \\Flagged", TestMessage(tag + "-flagged@example.org", tag + " flagged")));
        ASSERT_TRUE(c->Append(box, "", TestMessage(tag + "-unread@example.org", tag + " unread")));
        if (!otherFlags.empty()) {
            ASSERT_TRUE(c->Append(box, otherFlags, TestMessage(tag + "-other@example.org", tag + " other")));
        }
    }
    void OtherClientsDeleted(const std::string& box, const std::string& tag) {
        auto c = acct->server->Login();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Append(box, "\\Seen \\Deleted", TestMessage(tag + "@example.org", tag)));
    }
    void RunMode(const Mode& m, const std::string& otherFlags);
    std::vector<std::string> View() { return acct->server->Login()->ServerView(); }
    // The folder's path in the tree: the account is the tree's root.
    std::string Node(const std::string& box) const { return Url(*acct) + "/" + box; }

    Account* acct = nullptr;
};

// Where a Message-ID is in a view: "MAILBOX FLAGS" per copy.
std::vector<std::string> Where(const std::vector<std::string>& view, const std::string& id) {
    std::vector<std::string> out;
    for (const std::string& l : view) {
        const auto v = ParseViewLine(l);
        if (!v || v->messageId != id) continue;
        std::string f;
        for (const std::string& x : v->flags) f += " " + x;
        out.push_back(v->mailbox + f);
    }
    return out;
}

TEST_P(ImapCleaning, TheTreeAndTheCacheAreWhatTheServerHolds) {
    const std::string box = "Shown";
    Fill(box, "shown");
    auto c = acct->server->Login();
    ASSERT_TRUE(c->Create(box + acct->sep + "Inner"));
    ASSERT_TRUE(c->Append(box + acct->sep + "Inner", "\\Seen", TestMessage("inner@example.org", "inner one")));
    ASSERT_TRUE(c->Create("Plain"));
    ASSERT_TRUE(c->Append("Plain", "", TestMessage("plain1@example.org", "plain one")));
    ASSERT_TRUE(c->Append("Plain", "\\Seen", TestMessage("plain2@example.org", "plain two")));
    const std::string out = Play(*acct, "show tree\nshow cache \"" + Node(box) + "\"\n");
    // Names and counts as the server has them, Trash in the Deleted Items
    // role and Sent in Sent Items'.
    const std::string root = "[ ] " + Url(*acct) + " - (0) {expanded}\n";
    EXPECT_TRUE(Contains(out, root + "  [ ] Deleted Items - (")) << out;
    EXPECT_TRUE(Contains(out, "\n  [ ] Inbox - (")) << out;
    EXPECT_TRUE(Contains(out, "\n  [ ] Sent Items - (")) << out;
    EXPECT_TRUE(Contains(out, "\n  [ ] Plain - (2)\n")) << out;
    EXPECT_TRUE(Contains(out, "\n  [ ] Shown - (")) << out;
    EXPECT_TRUE(Contains(out, "\n    [ ] Inner - (1)\n")) << out;
    EXPECT_FALSE(Contains(out, "[ ] Trash")) << out;
    // The cache is the mailbox as the server lists it: each UID once, unread
    // where \Seen is not set; another client's \Deleted message is not an
    // item (it is its to expunge), though the server still holds it.
    std::vector<std::string> serverView;
    if (GetParam() == Kind::Dovecot) {
        serverView = static_cast<DovecotServer*>(acct->server.get())->DoveadmView();
    } else {
        serverView = View();
    }
    std::set<std::string> expect;
    const std::vector<std::string> held = Lines(serverView, box);
    ASSERT_EQ(held.size(), 4u) << ::testing::PrintToString(serverView);
    for (const std::string& l : held) {
        const auto v = ParseViewLine(l);
        const auto has = [&](const char* f) {
            return std::find(v->flags.begin(), v->flags.end(), f) != v->flags.end();
        };
        if (has("\\Deleted")) continue;
        expect.insert("UID=" + std::to_string(v->uid) + " unread=" + (has("\\Seen") ? "0" : "1"));
    }
    ASSERT_EQ(expect.size(), 3u) << ::testing::PrintToString(serverView);
    const size_t at = out.find("ItemCount=");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream cache(out.substr(at));
    std::string head;
    std::getline(cache, head);
    EXPECT_EQ(head.rfind("ItemCount=" + std::to_string(expect.size()) + " Loaded=1", 0), 0u) << head;
    std::set<std::string> got;
    std::set<std::string> subjects;
    for (std::string line; std::getline(cache, line);) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        for (std::string x; std::getline(ls, x, '\t');) f.push_back(x);
        if (f.size() < 7) break;
        subjects.insert(f[4]);
        EXPECT_EQ(f[6].rfind(Url(*acct) + "/" + box + ";UIDVALIDITY=", 0), 0u) << line;
        got.insert(f[6].substr(f[6].rfind(";") + 1) + " unread=" + f[3]);
    }
    EXPECT_EQ(got, expect) << out;
    EXPECT_EQ(subjects, (std::set<std::string>{"shown read", "shown flagged", "shown unread"})) << out;
}

// What a mode does to each of our three messages.
enum class Fate { Stays, Trash, Gone };

struct Mode {
    const char* name;
    const char* before;   // driver lines before the folder is checked
    const char* after;    // driver lines after it is checked, up to the run
    const char* answers;  // to the run's questions
    // read, flagged, unread
    Fate read, flagged, unread;
    bool folderGoes = false;
};

const Mode kModes[] = {
    {"MoveToDeletedItems", "", "", "answer OK\nanswer OK\n", Fate::Trash, Fate::Trash, Fate::Trash},
    {"MoveReadOnly", "set chkSelectUnread 0\n", "", "answer OK\nanswer OK\n", Fate::Trash, Fate::Trash, Fate::Stays},
    {"PermanentDelete", "set chkPermanentDelete 1\nset chkSelectUnread 0\n", "", "answer OK\nanswer Yes\nanswer OK\n",
     Fate::Gone, Fate::Gone, Fate::Stays},
    {"RowMode", "set chkShowAllFolders 1\nset chkSelectByRow 1\n", "grid click 1\ngrid click 2 ctrl\n",
     "answer OK\nanswer OK\n", Fate::Trash, Fate::Trash, Fate::Stays},
    {"RowModePermanent", "set chkShowAllFolders 1\nset chkSelectByRow 1\nset chkPermanentDelete 1\n", "grid click 2\n",
     "answer OK\nanswer Yes\nanswer OK\n", Fate::Stays, Fate::Gone, Fate::Stays},
    {"Turbo", "", "set chkTurbo 1\n", "answer OK\nanswer Yes\nanswer OK\n", Fate::Gone, Fate::Gone, Fate::Gone},
    {"DeleteFolders", "set chkDeleteFolders 1\n", "", "answer OK\nanswer Yes\nanswer OK\n", Fate::Gone, Fate::Gone,
     Fate::Gone, true},
};

// Which modes leave an unread message alone, so that another client's
// unread \Deleted message in the cleaned folder is not one the run takes.
bool LeavesUnread(const Mode& m) { return m.unread == Fate::Stays; }

void ImapCleaning::RunMode(const Mode& m, const std::string& otherFlags) {
    const std::string box = std::string("Mode") + m.name + (otherFlags == "\\Seen \\Deleted" ? "Seen" : "");
    const std::string tag = box;
    Fill(box, tag, otherFlags);
    const std::vector<std::string> before = View();
    const std::string out = Play(*acct, std::string(m.before) + "check \"" + Node(box) + "\"\n" + m.after + m.answers +
                                            "press cmdRun\nshow tree\n");
    const std::vector<std::string> after = View();
    const std::string ctx = out + "\nafter:\n" + ::testing::PrintToString(after);
    // Every message the run had no business with is where it was, as it was:
    // also the \Deleted ones of another client in INBOX and Trash.
    for (const std::string& l : before) {
        if (ParseViewLine(l)->mailbox == box) continue;
        EXPECT_NE(std::find(after.begin(), after.end(), l), after.end()) << "lost or changed: " << l << "\n" << ctx;
    }
    auto expect = [&](const std::string& id, Fate fate, const std::string& flags) {
        const std::vector<std::string> at = Where(after, "<" + id + ">");
        switch (fate) {
            case Fate::Stays: EXPECT_EQ(at, std::vector<std::string>{box + flags}) << id << "\n" << ctx; break;
            case Fate::Trash: EXPECT_EQ(at, std::vector<std::string>{acct->trash + flags}) << id << "\n" << ctx; break;
            case Fate::Gone: EXPECT_EQ(at, std::vector<std::string>{}) << id << "\n" << ctx; break;
        }
    };
    expect(tag + "-read@example.org", m.read, " \\Seen");
    expect(tag + "-flagged@example.org", m.flagged, " \\Flagged \\Seen");
    expect(tag + "-unread@example.org", m.unread, "");
    // Another client's \Deleted message stays in its folder unless the folder goes.
    if (!otherFlags.empty()) {
        std::vector<std::string> f;
        std::istringstream fs(otherFlags);
        for (std::string x; fs >> x;) f.push_back(x);
        std::sort(f.begin(), f.end());
        std::string flags;
        for (const std::string& x : f) flags += " " + x;
        expect(tag + "-other@example.org", m.folderGoes ? Fate::Gone : Fate::Stays, flags);
    }
    bool exists = false;
    for (const ListedMailbox& lm : acct->server->Login()->List()) {
        if (lm.name == box) exists = true;
    }
    EXPECT_EQ(exists, !m.folderGoes) << ctx;
}

TEST_P(ImapCleaning, EachModeLeavesTheServerAsItSays) {
    OtherClientsDeleted("INBOX", "inbox-other-" + KindName(GetParam()));
    OtherClientsDeleted(acct->trash, "trash-other-" + KindName(GetParam()));
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        // Where the run leaves unread mail, an unread \Deleted message of
        // another client sits in the folder too: expunging only our own
        // UIDs leaves it there.
        RunMode(m, LeavesUnread(m) ? "\\Deleted" : "");
    }
}

TEST_P(ImapCleaning, AnotherClientsDeletedMessageSurvivesEveryMode) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        RunMode(m, "\\Seen \\Deleted");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ImapCleaning, ::testing::Values(Kind::Dovecot, Kind::Cyrus),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
