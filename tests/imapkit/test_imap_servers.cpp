// The test kit's servers: each starts as an ordinary user on 127.0.0.1,
// takes a filled mailbox, logs the test user in, and shows through the
// kit's line client what the cases will compare against.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ImapServers.h"

namespace fs = std::filesystem;
using namespace quillon::testkit;

namespace {

// Starts Dovecot and Cyrus through the test kit and checks both the servers and the kit's own
// helpers. The parameterized suite runs over the entries of kKinds: SetUp skips a server that
// cannot run here or starts a new one, and the test fills mailboxes and reads them back through
// the line client. Separate tests cover Dovecot's options, the certificates presented over TLS and
// the replies to single commands. The last one needs no server: it feeds made-up mailbox views to
// ExactlyOnceProblems, which compares the mail before and after.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// One server set-up to test. Both missing and start are functions, so nothing is looked up or
// started until a test runs with that entry.
struct Kind {
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores.
    const char* name;
    std::function<std::string()> missing;
    std::function<std::unique_ptr<ImapServer>()> start;
    bool dotsInNames;  // Dovecot's Maildir++ refuses "v1.2"
};

// gtest finds this by the argument's type and prints the name; without it a failure would show the
// raw bytes of the struct.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// Dovecot appears three times because its mail storage decides which names it takes: the default
// Maildir refuses a dot, while Mdbox and the "fs" layout accept it.
const Kind kKinds[] = {
    {"DovecotMaildir", DovecotServer::Missing, [] { return std::make_unique<DovecotServer>(); }, false},
    {"DovecotMdbox", DovecotServer::Missing,
     [] {
         DovecotOptions o;
         o.format = DovecotFormat::Mdbox;
         return std::make_unique<DovecotServer>(o);
     },
     true},
    {"DovecotMaildirFs", DovecotServer::Missing,
     [] {
         DovecotOptions o;
         // This layout stores subfolders as nested directories, so the dot no longer separates
         // levels and may be part of a name.
         o.maildirLayout = "fs";
         return std::make_unique<DovecotServer>(o);
     },
     true},
    {"Cyrus", CyrusServer::Missing, [] { return std::make_unique<CyrusServer>(); }, true},
};

class Servers : public ::testing::TestWithParam<Kind> {
protected:
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can use
    // server_ without checking it for null.
    void SetUp() override {
        if (const std::string why = GetParam().missing(); !why.empty()) GTEST_SKIP() << why;
        server_ = GetParam().start();
        ASSERT_TRUE(server_->up()) << server_->log();
    }
    // Made anew for every test, so no test sees mail filled by another.
    std::unique_ptr<ImapServer> server_;
};

TEST_P(Servers, FilledMailboxesAreListedAndFetchedAsStored) {
    std::vector<std::string> inbox, lists;
    for (int i = 1; i <= 3; ++i) inbox.push_back(TestMessage("in" + std::to_string(i) + "@quillon.test", "inbox"));
    for (int i = 1; i <= 2; ++i)
        lists.push_back(TestMessage("list" + std::to_string(i) + "@quillon.test", "list", 5000));
    ASSERT_TRUE(server_->Fill("INBOX", inbox, "\\Seen")) << server_->log();
    // Another client's message, flagged \Deleted and not expunged.
    ASSERT_TRUE(server_->Fill("Lists", {TestMessage("theirs@quillon.test", "theirs")}, "\\Deleted \\Seen"))
        << server_->log();
    ASSERT_TRUE(server_->Fill("Lists/Sub", lists, "\\Flagged")) << server_->log();

    auto c = server_->Login();
    ASSERT_NE(c, nullptr) << server_->log();
    std::vector<ListedMailbox> boxes = c->List();
    // Gives null for a name not listed. The pointer leads into boxes, so that vector must not
    // change while it is in use.
    auto find = [&](const std::string& name) -> const ListedMailbox* {
        for (const ListedMailbox& b : boxes)
            if (b.name == name) return &b;
        return nullptr;
    };
    // Trash and Sent were not filled above, so they come from the server's own set-up.
    for (const char* name : {"INBOX", "Lists", "Lists/Sub", "Trash", "Sent"}) EXPECT_NE(find(name), nullptr) << name;
    ASSERT_NE(find("Trash"), nullptr);
    EXPECT_TRUE(find("Trash")->Has("\\Trash"));
    EXPECT_EQ(find("Lists/Sub")->delimiter, "/");

    const ImapReply dotted = c->Command("CREATE \"v1.2\"");
    // Equal and not merely true: on the default Maildir the CREATE has to be refused.
    EXPECT_EQ(dotted.ok(), GetParam().dotsInNames) << dotted.tagged;

    auto sel = c->Select("Lists/Sub");
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->exists, 2u);
    // IMAP allows no UIDVALIDITY of zero, so a zero would mean that the reply was not read.
    EXPECT_NE(sel->uidValidity, 0u);

    // Lists messages only: v1.2, where it could be made, is empty and adds no line.
    const std::vector<std::string> view = c->ServerView();
    const std::vector<std::string> want = {
        "INBOX 1 <in1@quillon.test> \\Seen",          "INBOX 2 <in2@quillon.test> \\Seen",
        "INBOX 3 <in3@quillon.test> \\Seen",          "Lists 1 <theirs@quillon.test> \\Deleted \\Seen",
        "Lists/Sub 1 <list1@quillon.test> \\Flagged", "Lists/Sub 2 <list2@quillon.test> \\Flagged",
    };
    EXPECT_EQ(view, want);
    // Dovecot's own view, without IMAP, is the same.
    if (auto* d = dynamic_cast<DovecotServer*>(server_.get())) {
        EXPECT_EQ(d->DoveadmView(), want);
    }
    // Sizes are the server's: the message as stored, CRLF line ends.
    ASSERT_TRUE(c->Select("Lists/Sub"));
    const auto msgs = c->Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].size, lists[0].size());
}

TEST_P(Servers, WrongPasswordIsRefusedAndStopEndsTheServer) {
    ImapLineClient c;
    ASSERT_TRUE(c.Connect(server_->port()));
    // If any password were let in, the logins of the other tests would prove nothing.
    EXPECT_FALSE(c.Login(server_->user(), "not-the-password"));
    // Noted before Stop, as it is needed to look for the process afterwards.
    const pid_t pid = server_->pid();
    ASSERT_GT(pid, 0);
    server_->Stop();
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not waited for still counts as existing, so Stop must also collect it.
    EXPECT_NE(::kill(pid, 0), 0) << "the server's process is still there";
    ImapLineClient after;
    EXPECT_FALSE(after.Connect(server_->port(), 500));
}

// The last argument puts the entry's name in place of its index: the Cyrus runs end in /Cyrus and
// not in /3.
INSTANTIATE_TEST_SUITE_P(Kit, Servers, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// The SPECIAL-USE mailboxes a Dovecot is given: made at the start, or
// marked only once a client makes them, or none.
TEST(DovecotOptionsTest, SpecialUseMailboxesAsAsked) {
    if (const std::string why = DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* name;
        std::vector<std::string> specialUse;
        // False leaves the mailboxes unmade at the start; their mark shows once a client creates
        // them.
        bool autoCreate;
        std::vector<std::string> atStart;  // LIST before any CREATE
        bool trashMarked;                  // \Trash on a Trash the client made
    } cases[] = {
        {"the default", {"Trash", "Sent", "Drafts", "Junk"}, true, {"Drafts", "INBOX", "Junk", "Sent", "Trash"}, true},
        {"made by the client", {"Trash", "Sent"}, false, {"INBOX"}, true},
        {"none", {}, true, {"INBOX"}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        DovecotOptions o;
        o.specialUse = k.specialUse;
        o.autoCreate = k.autoCreate;
        DovecotServer s(o);
        ASSERT_TRUE(s.up()) << s.log();
        auto c = s.Login();
        ASSERT_NE(c, nullptr) << s.log();
        // The expected names are in alphabetical order, with INBOX in its place among them.
        EXPECT_EQ(c->MailboxNames(), k.atStart);
        for (const ListedMailbox& b : c->List()) {
            const bool marked = std::find(k.specialUse.begin(), k.specialUse.end(), b.name) != k.specialUse.end();
            // Works because each special mailbox here is named like its attribute: Trash must
            // carry \Trash if it was asked for. INBOX is in no list, so it must not carry a mark
            // of that kind.
            EXPECT_EQ(b.Has("\\" + b.name), marked) << b.name;
        }
        // The default case already has a Trash, and creating it again would be refused; the other
        // two make it here.
        if (std::find(k.atStart.begin(), k.atStart.end(), "Trash") == k.atStart.end()) {
            ASSERT_TRUE(c->Create("Trash"));
        }
        bool trashMarked = false;
        // Stays false if nothing is listed, so a Trash that was not made cannot pass for a marked
        // one.
        for (const ListedMailbox& b : c->List("Trash")) trashMarked = b.Has("\\Trash");
        EXPECT_EQ(trashMarked, k.trashMarked);
    }
}

// doveadm fed on its standard input, and the line client's short views of
// a mailbox.
TEST(DovecotOptionsTest, DoveadmSavesWhatItIsGivenAndTheClientCountsIt) {
    if (const std::string why = DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    DovecotServer s;
    ASSERT_TRUE(s.up()) << s.log();
    // Starts as a failure, so success is only seen if Doveadm really stores a status of 0.
    int status = -1;
    const std::string out = s.Doveadm({"save", "-u", s.user(), "-m", "INBOX"}, &status,
                                      TestMessage("saved@quillon.test", "saved"));
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(s.Fill("INBOX", {TestMessage("filled@quillon.test", "filled")}, "\\Flagged \\Seen"));
    auto c = s.Login();
    ASSERT_NE(c, nullptr);
    // One message saved by doveadm and one filled. A mailbox that does not exist gives -1, which
    // keeps it apart from an empty one.
    EXPECT_EQ(c->MessageCount("INBOX"), 2);
    EXPECT_EQ(c->MessageCount("Nowhere"), -1);
    // Ordered by message id and not by arrival: "filled" comes first although "saved" was stored
    // before it. The ids lose their angle brackets, and a message without flags is the bare id.
    EXPECT_EQ(c->Contents("INBOX"),
              (std::vector<std::string>{"filled@quillon.test \\Flagged \\Seen", "saved@quillon.test"}));
    EXPECT_EQ(c->Contents("Nowhere"), std::vector<std::string>{"(no such mailbox)"});
    // The secret file is the test's alone.
    const std::string secret = s.SecretFile("pw", s.password());
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: the owner may read and write,
    // nobody else anything.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text;
    ASSERT_EQ(RunProgram({"/bin/cat", secret}, &text), 0);
    // The file holds the password followed by a line end.
    EXPECT_EQ(text, s.password() + "\n");
}

// The certificate a TLS server presents, as `openssl s_client` sees it.
std::string PresentedSha256(int port, bool startTls) {
    std::string out;
    // The empty input makes s_client end after the handshake instead of waiting for something to
    // send; the second openssl then prints the fingerprint of the certificate it was handed.
    const std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                            (startTls ? " -starttls imap" : "") +
                            " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256";
    RunProgram({"/bin/sh", "-c", cmd}, &out);
    std::string hex;
    // Starts after the "=", since the label before it has hex digits of its own, as in "sha256".
    // Without a "=" there was no certificate, and the empty string matches no fingerprint.
    const size_t eq = out.find('=');
    if (eq == std::string::npos) return hex;
    // Drops colons and the line end and lowers the case: "AB:0C" becomes "ab0c", the form the kit
    // keeps.
    for (char ch : out.substr(eq + 1))
        if (std::isxdigit(static_cast<unsigned char>(ch))) hex += char(std::tolower(static_cast<unsigned char>(ch)));
    return hex;
}

TEST(ServersTls, DovecotAndCyrusPresentTheThrowawayCertificate) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
    struct Case {
        const char* name;
        // A plain string here, worked out once while the table is built.
        std::string missing;
        std::function<std::unique_ptr<ImapServer>()> start;
    };
    const Case cases[] = {
        {"Dovecot", DovecotServer::Missing(),
         [] {
             DovecotOptions o;
             o.tls = true;
             return std::make_unique<DovecotServer>(o);
         }},
        {"Cyrus", CyrusServer::Missing(),
         [] {
             CyrusOptions o;
             o.tls = true;
             return std::make_unique<CyrusServer>(o);
         }},
    };
    int ran = 0;
    for (const Case& k : cases) {
        // Passes over one server only; GTEST_SKIP would leave the whole test and the other server
        // untried.
        if (!k.missing.empty()) continue;
        ++ran;
        auto s = k.start();
        ASSERT_TRUE(s->up()) << k.name << "\n" << s->log();
        // SHA-256 has 32 bytes, so 64 hex digits. This also rules out that the checks below
        // compare two empty strings.
        ASSERT_EQ(s->certificate().sha256.size(), 64u) << k.name;
        // The same certificate must show on both ways in: TLS from the first byte on one port, and
        // STARTTLS on the plain one.
        EXPECT_EQ(PresentedSha256(s->tlsPort(), false), s->certificate().sha256) << k.name;
        EXPECT_EQ(PresentedSha256(s->port(), true), s->certificate().sha256) << k.name << " (STARTTLS)";
    }
    // With no server tried, the test must show as skipped and not as passed.
    if (ran == 0) GTEST_SKIP() << "neither Dovecot nor Cyrus is installed";
}

}  // namespace

namespace {

// What docs/IMAP-QUIRKS.md says each server does, checked on the wire, so
// that a server release that changes it shows here first.
TEST(ServerQuirks, DovecotAndCyrusAnswerAsTheQuirksSay) {
    struct Step {
        const char* command;
        const char* dovecot;  // a piece of the whole reply; empty: not checked on this server
        const char* cyrus;
    };
    // The steps run in this order on one connection and build on each other: A/B must exist before
    // A is deleted, INBOX must be selected before the UID commands, and message 1 is flagged
    // \Deleted before it is moved.
    const Step steps[] = {
        {"CREATE \"A\"", "OK", "OK"},
        {"CREATE \"A/B\"", "OK", "OK"},
        // Dovecot deletes the parent's own mail and keeps listing it; Cyrus refuses.
        {"DELETE \"A\"", "OK Delete completed", "NO [HASCHILDREN]"},
        {"LIST \"\" \"*\" RETURN (STATUS (MESSAGES))", "* NO Mailbox doesn't exist: A", "* STATUS A (MESSAGES 0)"},
        {"SELECT INBOX", "OK [READ-WRITE]", "OK [READ-WRITE]"},
        // Nothing to copy: OK, and no COPYUID.
        {"UID COPY 99 Trash", "OK No messages found", "OK Completed"},
        {"UID MOVE 1 \"Nowhere\"", "NO [TRYCREATE]", "NO [TRYCREATE]"},
        {"UID FETCH 1 (UID FLAGS BODYSTRUCTURE)", "* 1 FETCH (UID 1 FLAGS (\\Recent) BODYSTRUCTURE (\"text\" \"plain\"",
         "* 1 FETCH (FLAGS (\\Recent) UID 1 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\""},
        {"UID STORE 1 +FLAGS.SILENT (\\Deleted)", "", "* 1 FETCH (FLAGS (\\Recent \\Deleted) UID 1)"},
        {"UID MOVE 1 Trash", "* OK [COPYUID ", "* OK [COPYUID "},
        {"STATUS INBOX (MESSAGES)", "OK [CLIENTBUG]", "* STATUS INBOX (MESSAGES 1)"},
    };
    int ran = 0;
    // 0 is Dovecot and 1 is Cyrus, here and in the choices below.
    for (int server = 0; server < 2; ++server) {
        const std::string missing = server == 0 ? DovecotServer::Missing() : CyrusServer::Missing();
        if (!missing.empty()) continue;
        ++ran;
        std::unique_ptr<ImapServer> s;
        if (server == 0) {
            s = std::make_unique<DovecotServer>();
        } else {
            s = std::make_unique<CyrusServer>();
        }
        ASSERT_TRUE(s->up()) << s->log();
        // Two messages, so that q2 stays behind: the last step expects INBOX to hold one after q1
        // has been moved.
        ASSERT_TRUE(s->Fill("INBOX", {TestMessage("q1@x", "one"), TestMessage("q2@x", "two")}));
        auto c = s->Login();
        ASSERT_NE(c, nullptr);
        for (const Step& st : steps) {
            const std::string want = server == 0 ? st.dovecot : st.cyrus;
            ImapReply r = c->Command(st.command);
            // Untagged lines and the tagged one are joined, because the piece looked for may be in
            // either: the COPYUID of a move comes untagged, a refusal tagged.
            std::string all;
            for (const ImapResponse& u : r.untagged) all += u.text + "\n";
            all += r.tagged;
            if (!want.empty()) {
                EXPECT_NE(all.find(want), std::string::npos)
                    << (server ? "Cyrus" : "Dovecot") << ": " << st.command << "\n"
                    << all;
            }
        }
        // A command line of 70 KB: Dovecot's limit is 64 KB.
        std::string longLine = "UID FETCH ";
        // Only odd numbers, so the list has gaps and cannot be written as one short range.
        for (int i = 1; longLine.size() < 70000; i += 2) longLine += std::to_string(i) + ",";
        // The list ends in a comma, which this last 1 completes.
        const ImapReply lr = c->Command(longLine + "1 (FLAGS)");
        EXPECT_EQ(lr.status, server == 0 ? "BAD" : "OK") << lr.tagged;
        if (server == 0) {
            EXPECT_NE(lr.tagged.find("Too long argument"), std::string::npos) << lr.tagged;
        }
        // Moved while flagged \Deleted: the flag went along.
        const std::vector<std::string> view = c->ServerView();
        // Trash was empty, as the COPY of uid 99 had copied nothing, so the moved message gets uid
        // 1.
        EXPECT_NE(std::find(view.begin(), view.end(), "Trash 1 <q1@x> \\Deleted"), view.end()) << Joined(view);
    }
    if (ran == 0) GTEST_SKIP() << "neither Dovecot nor Cyrus is installed";
}

// Messages are matched by their id, since a move changes the uid: <a@x> goes from INBOX 1 to
// Deleted Items 8 without a complaint. A message left in place with \Deleted added is no problem
// either, while any other change of flags is.
TEST(ServerView, ExactlyOnceFindsLostDoubledMovedAndChangedMessages) {
    // The one starting point for all cases. <c@x> is in the trash from the beginning, for the
    // cases that empty it.
    const std::vector<std::string> before = {"INBOX 1 <a@x> \\Seen", "INBOX 2 <b@x>", "Deleted Items 7 <c@x>",
                                             "Lists 3 <d@x> \\Flagged"};
    struct Case {
        const char* name;
        std::vector<std::string> after;
        // Lets messages that were in the trash before disappear. The last two cases have the same
        // views and differ only here, with no problem in one and <c@x> gone in the other.
        bool trashMayShrink;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"moved to Trash, flags kept",
         {"Deleted Items 7 <c@x>", "Deleted Items 8 <a@x> \\Seen", "INBOX 2 <b@x>", "Lists 3 <d@x> \\Flagged"},
         false,
         {}},
        {"left with \\Deleted set",
         {"INBOX 1 <a@x> \\Deleted \\Seen", "INBOX 2 <b@x>", "Deleted Items 7 <c@x>", "Lists 3 <d@x> \\Flagged"},
         false,
         {}},
        {"lost",
         {"INBOX 2 <b@x>", "Deleted Items 7 <c@x>", "Lists 3 <d@x> \\Flagged"},
         false,
         {"<a@x> from INBOX is gone"}},
        {"moved twice",
         {"INBOX 2 <b@x>", "Deleted Items 7 <c@x>", "Deleted Items 8 <a@x> \\Seen", "Deleted Items 9 <a@x> \\Seen",
          "Lists 3 <d@x> \\Flagged"},
         false,
         {"<a@x> is there 2 times: Deleted Items:8 Deleted Items:9"}},
        {"to the wrong folder, flag lost",
         {"INBOX 1 <a@x> \\Seen", "Deleted Items 7 <c@x>", "Lists 3 <d@x> \\Flagged", "Lists 4 <b@x>", "Lists 5 <x@x>"},
         false,
         {"<b@x> moved from INBOX to Lists", "<x@x> appeared in Lists"}},
        {"flag changed",
         {"INBOX 1 <a@x>", "INBOX 2 <b@x>", "Deleted Items 7 <c@x>", "Lists 3 <d@x> \\Flagged"},
         false,
         {"<a@x> flags changed from ( \\Seen ) to ( )"}},
        {"Trash emptied for good", {"INBOX 1 <a@x> \\Seen", "INBOX 2 <b@x>", "Lists 3 <d@x> \\Flagged"}, true, {}},
        {"Trash emptied when it may not",
         {"INBOX 1 <a@x> \\Seen", "INBOX 2 <b@x>", "Lists 3 <d@x> \\Flagged"},
         false,
         {"<c@x> from Deleted Items is gone"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ExactlyOnceProblems(before, k.after, "Deleted Items", k.trashMayShrink), k.problems) << k.name;
    // The mailbox name has a space of its own, so cutting at the first space would give
    // "[Gmail]/All"; the uid is the number just before the message id.
    const auto v = ParseViewLine("[Gmail]/All Mail 12 <m@x> \\Flagged \\Seen");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->mailbox, "[Gmail]/All Mail");
    EXPECT_EQ(v->uid, 12u);
    EXPECT_EQ(v->messageId, "<m@x>");
    // Flags come as separate entries, in the order of the line.
    EXPECT_EQ(v->flags, (std::vector<std::string>{"\\Flagged", "\\Seen"}));
}

}  // namespace
