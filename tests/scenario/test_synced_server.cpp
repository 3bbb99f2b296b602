// A Maildir kept in step with a real IMAP server by a real sync tool: a
// Dovecot started here on 127.0.0.1 as an ordinary user, mbsync (isync) and
// offlineimap. Each case syncs, runs the program through the driver, syncs
// again and then asks the server over IMAP what it holds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MaildirCase.h"
#include "testkit/ImapServers.h"

namespace fs = std::filesystem;
using quillon::testkit::DovecotServer;
using quillon::testkit::ImapLineClient;
using quillon::testkit::MaildirCase;

namespace {

// SetUp tests this same absolute path before a case runs it, so the tool that was looked for is
// the one used, whatever PATH says.
const char* const kMbsync = "/usr/bin/mbsync";
const char* const kOfflineImap = "/usr/bin/offlineimap";

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// status is the exit code, or -1 when popen failed or the shell did not exit normally. out holds
// stdout and stderr together, so a failed assertion can print everything the tool said.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Reads to the end of the output before pclose: waiting first could hang on a tool that has filled
// the pipe. The redirection is appended to the text, so it covers a single command, but only the
// last one of a pipeline.
ToolRun Shell(const std::string& cmd) {
    ToolRun r;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string Message(const std::string& id, const std::string& subject) {
    return quillon::testkit::TestMessage(id, subject, 0, "Ann <ann@example.org>");
}

// The flags of every message in the box that carries this Message-ID, a
// line each; empty when the box cannot be examined.
std::vector<std::string> FlagsOf(ImapLineClient& c, const std::string& box, const std::string& messageId) {
    std::vector<std::string> out;
    if (!c.Select(box)) return out;
    for (const quillon::testkit::FetchedMessage& m : c.Messages()) {
        if (m.messageId != messageId) continue;
        // Flags stay in the order Messages() gives them, so callers look for one flag in the line
        // instead of comparing the whole line.
        std::string line;
        for (const std::string& f : m.flags) line += (line.empty() ? "" : " ") + f;
        out.push_back(line);
    }
    return out;
}

// The server's folders before each case: INBOX with a flagged message,
// Lists with three, and Trash. No SPECIAL-USE mailboxes of its own: the
// sync tools would bring them down.
bool Fill(DovecotServer& s) {
    std::vector<std::string> lists;
    for (int i = 1; i <= 3; ++i) lists.push_back(Message("list" + std::to_string(i) + "@example.org", "list"));
    auto c = s.Login();
    // The chain stops at the first step that fails. INBOX takes two calls because the flags apply
    // to all messages of a call.
    return c && c->Create("Trash") &&
           s.Fill("INBOX", {Message("flagged@example.org", "flagged")}, "\\Seen \\Flagged") &&
           s.Fill("INBOX", {Message("kept@example.org", "kept")}, "\\Seen") && s.Fill("Lists", lists, "\\Seen");
}

// mbsync with its state in each folder and every change passed both ways,
// folders nested (isync's "Verbatim") or Maildir++ with INBOX in the root.
std::string WriteMbsyncConfig(const fs::path& dir, const DovecotServer& s, const fs::path& store, bool plusPlus) {
    // The file lies beside the store, not in it, so it is never taken for a part of the mail.
    const fs::path rc = dir / "mbsyncrc";
    // A blank line ends a section in this format, so the double line breaks matter. Path needs its
    // final slash because mbsync puts the folder name directly behind it. The stream is a
    // temporary and closes with the statement, so the file is complete before mbsync reads it.
    std::ofstream(rc) << "IMAPAccount test\nHost 127.0.0.1\nPort " << s.port() << "\nUser " << s.user() << "\nPass "
                      << s.password() << "\nSSLType None\nAuthMechs LOGIN\n\n"
                      << "IMAPStore remote\nAccount test\n\n"
                      << "MaildirStore local\n"
                      << (plusPlus ? "Inbox " + store.string() + "\nSubFolders Maildir++\n\n"
                                   : "Path " + store.string() + "/\nInbox " + store.string() +
                                         "/INBOX\nSubFolders Verbatim\n\n")
                      << "Channel test\nFar :remote:\nNear :local:\nPatterns *\nCreate Both\nRemove Both\n"
                      << "Expunge Both\nSyncState *\n";
    return rc.string();
}

// -c keeps the user's own configuration out, and -a syncs every channel in the given one, here
// just "test".
ToolRun Mbsync(const std::string& rc) { return Shell(std::string(kMbsync) + " -c '" + rc + "' -a"); }

// Store lines go before this text and the case's commands after it. The date is fixed so that a
// run does not depend on the day it happens.
const char* kStart = "today 2024-06-01\nanswer OK\nstart\n";

// gtest makes a new fixture object for each test, so each case gets its own freshly filled server
// and may delete folders without affecting the next.
class SyncedServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
        quillon::testkit::DovecotOptions options;
        options.specialUse = {};
        server_ = std::make_unique<DovecotServer>(options);
        ASSERT_TRUE(server_->up()) << server_->log();
        ASSERT_TRUE(Fill(*server_)) << server_->log();
    }
    std::unique_ptr<DovecotServer> server_;
};

// name becomes the end of the test's name, so it may hold only letters, digits and underscores.
struct MbsyncLayout {
    const char* name;
    bool plusPlus;
};

// Runs each case in both folder layouts. After SetUp the store and the server are in step, so
// whatever differs later comes from the case itself.
class MbsyncServer : public SyncedServer, public ::testing::WithParamInterface<MbsyncLayout> {
protected:
    // A folder's directory in the store.
    [[nodiscard]] fs::path Dir(const std::string& folder) const {
        // Lists is Mail/Lists when nested and Mail/.Lists in Maildir++. INBOX does not fit this
        // rule in Maildir++, where it is the store's root.
        return store_ / (GetParam().plusPlus ? "." + folder : folder);
    }
    void SetUp() override {
        // Checked before the base SetUp, so no server is started for a case that will be skipped.
        if (!fs::exists(kMbsync)) GTEST_SKIP() << "mbsync is not installed (Debian package isync)";
        SyncedServer::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns only from that function. Without
        // this test the code below would go on and use a server that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        store_ = c_.dir() / "Mail";
        fs::create_directories(store_);
        rc_ = WriteMbsyncConfig(c_.dir(), *server_, store_, GetParam().plusPlus);
        const ToolRun r = Mbsync(rc_);
        ASSERT_EQ(r.status, 0) << r.out;
        // A state file inside the folder shows that "SyncState *" took effect.
        ASSERT_TRUE(fs::exists(Dir("Lists") / ".mbsyncstate")) << r.out;
    }
    // Each call opens the store and starts again, so it sees what the last run and sync left on
    // disk. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value; the caller gets the output even after a failure.
    std::string Play(const std::string& scenario) {
        int status = -1;
        const std::string out = c_.play("store $TMP/Mail\n" + std::string(kStart) + scenario, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    MaildirCase c_;
    fs::path store_;
    std::string rc_;
};

// Written as the driver prints it, with the quotes around the store's name not escaped. That name
// is the last part of the store's path, so it changes with the directory in SetUp and Play.
const char* const kMbsyncLine =
    "Note: mbsync keeps \"Mail\" in step with a server and never deletes a server folder that still holds "
    "mail: empty the folder, sync, then delete it.";

// Two runs with a sync between them: the first deletes the mail and keeps the folder, the second
// deletes the folder.
TEST_P(MbsyncServer, AnEmptiedFolderDeletedHereIsGoneFromTheServerForGood) {
    // Empty Lists for good, sync, then delete the folder: what the warning asks.
    std::string out = Play(
        "set chkPermanentDelete 1\ncheck \"Mail/Lists\"\nanswer OK\nanswer Yes\nanswer OK\npress cmdRun\n");
    ASSERT_TRUE(Contains(out, "\"3 items were deleted.\"")) << out;
    ToolRun r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    // The server's copy must be empty before the folder goes, or mbsync would refuse to remove it
    // and the rest of the case would fail for that reason.
    ASSERT_EQ(server_->Login()->MessageCount("Lists"), 0);

    // The No is used up before the confirmation, which gets the first OK. A missing answer would
    // shift all the later ones by one box.
    out = Play(
        "check \"Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer OK\nanswer Yes\nanswer OK\n"
        "press cmdRun\nshow tree\n");
    // The driver prints a line break inside a message as a backslash and an n, hence the doubled
    // backslashes.
    EXPECT_TRUE(Contains(out, "\"1 folder identified for deletion.\\n\\nPress OK to continue with cleaning.\\n\\n" +
                                  std::string(kMbsyncLine) + "\" -> OK"))
        << out;
    EXPECT_TRUE(Contains(out, "\"1 folder was deleted.\"")) << out;
    EXPECT_FALSE(Contains(out, "Lists")) << out;

    r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> left{"INBOX", "Trash"};
    EXPECT_EQ(server_->Login()->MailboxNames(), left) << r.out;
    r = Mbsync(rc_);  // a second sync brings nothing back
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, "Creating")) << r.out;
    EXPECT_EQ(server_->Login()->MailboxNames(), left);
    out = Play("show tree\n");
    EXPECT_FALSE(Contains(out, "Lists")) << out;
    // Looks for cur and not for the directory, since a directory left with only mbsync's state
    // file is no mail folder.
    EXPECT_FALSE(fs::exists(Dir("Lists") / "cur"));
}

// What the warning is for: mbsync keeps a server folder that still holds
// mail. Nothing is lost, and the folder does not come back here either.
TEST_P(MbsyncServer, AFolderDeletedWithItsMailStaysOnTheServerWithIt) {
    std::string out = Play(
        "check \"Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer OK\nanswer Yes\n"
        "answer OK\npress cmdRun\n");
    EXPECT_TRUE(Contains(out, kMbsyncLine)) << out;
    // mbsync is expected to object here, so its message is checked and not its exit status.
    ToolRun r = Mbsync(rc_);
    EXPECT_TRUE(Contains(r.out, "not empty")) << r.out;
    EXPECT_EQ(server_->Login()->MessageCount("Lists"), 3) << r.out;
    out = Play("show tree\n");
    EXPECT_FALSE(Contains(out, "Lists")) << out;
    // The state file outlives the folder. From it mbsync can tell a folder that was deleted here
    // from one that was never synced, and so does not create it again.
    EXPECT_TRUE(fs::exists(Dir("Lists") / ".mbsyncstate"));
}

TEST_P(MbsyncServer, AMovedMessageIsOnceInTheServersTrashWithItsFlags) {
    // The subject filter picks "flagged" and leaves "kept", so INBOX shows afterwards whether only
    // the matching message moved.
    const std::string out = Play(
        "check \"Mail/Inbox\"\nset chkSelectSubject 1\nset txtSelectSubject flagged\n"
        "key txtSelectSubject enter\nanswer OK\nanswer OK\npress cmdRun\n");
    ASSERT_TRUE(Contains(out, "1 item was moved to the")) << out;
    ToolRun r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    // The second sync would bring out a copy made twice or a message put back, so the server is
    // asked only after it.
    r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    auto imap = server_->Login();
    ASSERT_TRUE(imap);
    const std::vector<std::string> inTrash = FlagsOf(*imap, "Trash", "<flagged@example.org>");
    // Must be an ASSERT, because the lines below read inTrash[0].
    ASSERT_EQ(inTrash.size(), 1u) << r.out;
    EXPECT_TRUE(Contains(inTrash[0], "\\Flagged")) << inTrash[0];
    EXPECT_TRUE(Contains(inTrash[0], "\\Seen")) << inTrash[0];
    EXPECT_TRUE(FlagsOf(*imap, "INBOX", "<flagged@example.org>").empty());
    EXPECT_EQ(FlagsOf(*imap, "INBOX", "<kept@example.org>").size(), 1u);
    // FlagsOf sees only one Message-ID; the total also rules out a stray message under another.
    EXPECT_EQ(imap->MessageCount("Trash"), 1);
}

TEST_P(MbsyncServer, TheConfirmationNamesTheToolOnlyForASyncedStore) {
    // The same deletion in a plain store beside it: no such line.
    const std::string fixture =
        "@mail Plain/INBOX/cur/1.in:2,S 2024-01-01 \"inbox\"\n"
        "@mail Plain/Lists/cur/2.l:2,S 2019-01-01 \"list\"\n";
    int status = -1;
    // With two stores open the paths start at "Outlook"; with one, as in the run just below, they
    // start at the store.
    const std::string deletion =
        "check \"Outlook/Plain/Lists\"\ncheck \"Outlook/Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\n"
        "answer Cancel\npress cmdRun\n";
    // The fixture lines put Plain on disk, and the run is cancelled, so the next run finds it
    // there without them.
    std::string out = c_.play(fixture + "store $TMP/Plain\n" + kStart +
                                  "check \"Plain/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer Cancel\n"
                                  "press cmdRun\n",
                              &status);
    EXPECT_EQ(status, 0) << out;
    // The closing quote right after "cleaning." is what proves that no note follows.
    EXPECT_TRUE(Contains(out,
                         "\"1 folder identified for deletion.\\n\\nPress OK to continue with cleaning.\" -> "
                         "Cancel"))
        << out;
    // Both stores: the line names the synced one.
    out = c_.play("store $TMP/Plain\nstore $TMP/Mail\n" + std::string(kStart) + deletion, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "\"2 folders identified for deletion.\\n\\nPress OK to continue with cleaning.\\n\\n" +
                                  std::string(kMbsyncLine) + "\" -> Cancel"))
        << out;
    // Cancelled: nothing changed here or on the server.
    EXPECT_TRUE(fs::exists(Dir("Lists") / "cur"));
    EXPECT_EQ(server_->Login()->MessageCount("Lists"), 3);
}

// isync 1.4 keeps IMAP's modified UTF-7 in folder names of both layouts.
TEST_P(MbsyncServer, NonAsciiNamesFromIsync14ShowDecoded) {
    // In modified UTF-7 the part between & and - is base64 of UTF-16: APw gives the bytes 00 FC,
    // which is U+00FC, the u with two dots.
    ASSERT_TRUE(server_->Login()->Create("Entw&APw-rfe"));
    const ToolRun r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    // On disk the name is still encoded, so the decoding seen below is done by the program and not
    // by mbsync.
    ASSERT_TRUE(fs::exists(Dir("Entw&APw-rfe") / "cur")) << r.out;
    const std::string out = Play("show tree\n");
    // C3 BC is U+00FC in UTF-8. The r that follows is no hex digit and so ends the escape; a
    // letter from a to f there would be read as part of it.
    EXPECT_TRUE(Contains(out, "Entw\xC3\xBCrfe - (0)")) << out;
    EXPECT_FALSE(Contains(out, "&APw-")) << out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, MbsyncServer,
                         ::testing::Values(MbsyncLayout{"Nested", false}, MbsyncLayout{"MaildirPlusPlus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class OfflineImapServer : public SyncedServer {
protected:
    // Nothing follows the base SetUp, so a skip or failure in it needs no test here.
    void SetUp() override {
        if (!fs::exists(kOfflineImap)) GTEST_SKIP() << "offlineimap is not installed (Debian package offlineimap3)";
        SyncedServer::SetUp();
    }
};

// offlineimap does not pass folder deletions on: the folder comes back.
TEST_F(OfflineImapServer, TheConfirmationWarnsAndTheFolderComesBack) {
    MaildirCase c;
    const fs::path store = c.dir() / "Mail";
    const fs::path rc = c.dir() / "offlineimaprc";
    // The metadata goes into the case's own directory, so no run starts from the sync state of
    // another. SSL and STARTTLS are both off because the port is the server's plain one.
    std::ofstream(rc) << "[general]\naccounts = test\nmetadata = " << (c.dir() / "meta").string()
                      << "\nui = basic\n\n[Account test]\nlocalrepository = local\nremoterepository = remote\n\n"
                      << "[Repository local]\ntype = Maildir\nlocalfolders = " << store.string() << "\n\n"
                      << "[Repository remote]\ntype = IMAP\nremotehost = 127.0.0.1\nremoteport = " << server_->port()
                      << "\nremoteuser = " << server_->user() << "\nremotepass = " << server_->password()
                      << "\nssl = no\nstarttls = no\n";
    // HOME points into the case's directory to keep the user's own offlineimap files out of it. -o
    // makes it sync once and exit instead of repeating.
    const std::string sync = "env HOME='" + c.dir().string() + "' " + kOfflineImap + " -c '" + rc.string() + "' -o";
    ToolRun r = Shell(sync);
    ASSERT_EQ(r.status, 0) << r.out;
    // The same text is expected again after the last sync, which is how the case shows that the
    // folder came back whole.
    ASSERT_EQ(MaildirCase::CountsOnDisk(store, true), "INBOX messages=2\nLists messages=3\nTrash messages=0\n");

    int status = -1;
    const std::string out = c.play("store $TMP/Mail\n" + std::string(kStart) +
                                       "check \"Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer OK\n"
                                       "answer Yes\nanswer OK\npress cmdRun\n",
                                   &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out,
                         "\"1 folder identified for deletion.\\n\\nPress OK to continue with cleaning.\\n\\nNote: "
                         "offlineimap keeps \"Mail\" in step with a server and does not pass folder deletions "
                         "on: a deleted folder will come back from the server at the next sync.\" -> OK"))
        << out;
    // Checked before the next sync: without this, equal counts at the end could also mean that the
    // folder was never deleted.
    EXPECT_FALSE(fs::exists(store / "Lists"));

    r = Shell(sync);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(MaildirCase::CountsOnDisk(store, true), "INBOX messages=2\nLists messages=3\nTrash messages=0\n");
    // The server kept all three messages throughout, so the local deletion did not reach it.
    EXPECT_EQ(server_->Login()->MessageCount("Lists"), 3);
}

}  // namespace
