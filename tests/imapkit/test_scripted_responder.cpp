// The scripted responder plays what the big providers do, and the faults,
// as the cases will rely on: checked here through the kit's line client,
// with the responder's own dump of its mailboxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testkit/ImapServers.h"

using namespace quillon::testkit;
using Clock = std::chrono::steady_clock;

namespace {

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Ends each line with a newline, the last one too, so a search for a line plus "\n" also proves
// that nothing follows on that line. Two listings compared in this form are printed whole when
// they differ.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// Puts the untagged responses first, in order of arrival and each closed by a newline, then the
// tagged line without one. Searches for text such as "* SEARCH 2\n" count on that newline.
std::string AllText(const ImapReply& r) {
    std::string s;
    for (const ImapResponse& u : r.untagged) s += u.text + "\n";
    return s + r.tagged;
}

// Holds one responder and one logged-in client for a test. Start takes the script because the
// responder gets its mailboxes and faults when it is constructed.
class Responder : public ::testing::Test {
protected:
    void Start(const std::string& script) {
        if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
        server_ = std::make_unique<ScriptedResponder>(script);
        ASSERT_TRUE(server_->up()) << server_->log();
        client_ = server_->Login();
        ASSERT_NE(client_, nullptr) << server_->log();
    }
    // Declared before the client, so it is destroyed after it: the client goes while its server
    // still exists.
    std::unique_ptr<ScriptedResponder> server_;
    std::unique_ptr<ImapLineClient> client_;
};

// In this raw string "\\Seen" keeps both backslashes, and JSON reads them as one, giving \Seen.
// The script names no All Mail folder, yet both messages are expected there, with UIDs 1 and 2.
const char* const kGmail = R"({"profile": "gmail",
  "mailboxes": ["Lists"],
  "messages": [
    {"id": "<both@x>", "subject": "in two labels", "in": ["INBOX", "Lists"], "flags": ["\\Seen"]},
    {"id": "<only@x>", "subject": "inbox only", "in": ["INBOX"]}]})";

// Follows one message out of a label, into Trash and out of existence, then a second from All Mail
// into Trash. Each step builds on the mailbox state left by the one before, so the order of the
// blocks matters.
TEST_F(Responder, GmailLabelsExpungeOnlyUnlabelsAndTrashIsTheRealDelete) {
    Start(kGmail);
    ImapReply caps = client_->Command("CAPABILITY");
    EXPECT_TRUE(Contains(AllText(caps), "X-GM-EXT-1"));
    ImapReply list = client_->Command("LIST \"\" \"*\" RETURN (SPECIAL-USE STATUS (MESSAGES UIDVALIDITY))");
    ASSERT_TRUE(list.ok()) << list.tagged;
    const std::string l = AllText(list);
    EXPECT_TRUE(Contains(l, "\\All) \"/\" \"[Gmail]/All Mail\"")) << l;
    EXPECT_TRUE(Contains(l, "\\Trash) \"/\" \"[Gmail]/Trash\"")) << l;
    EXPECT_TRUE(Contains(l, "\\Sent) \"/\" \"[Gmail]/Sent Mail\"")) << l;
    // The parent of the special folders is listed but cannot be selected, so a client must not try
    // to open it.
    EXPECT_TRUE(Contains(l, "(\\Noselect \\HasChildren) \"/\" \"[Gmail]\"")) << l;
    // All Mail counts messages, not labels: <both@x> is in INBOX and Lists but counts once, which
    // makes 2 and not 3. The match stops before the UIDVALIDITY number, which the script does not
    // set.
    EXPECT_TRUE(Contains(l, "* STATUS \"[Gmail]/All Mail\" (MESSAGES 2 UIDVALIDITY")) << l;
    // One message, the same flags in both of its folders.
    EXPECT_EQ(Joined(server_->State()), Joined(client_->ServerView()));
    // The closing newline shows that \Seen is the only flag on the line.
    EXPECT_TRUE(Contains(Joined(server_->State()), "Lists 1 <both@x> \\Seen\n"));

    // Expunged from a label: the label goes, the message stays.
    ASSERT_TRUE(client_->Select("Lists", false));
    ASSERT_TRUE(client_->Command("UID STORE 1 +FLAGS.SILENT (\\Deleted)").ok());
    ImapReply ex = client_->Command("UID EXPUNGE 1");
    ASSERT_TRUE(ex.ok());
    // EXPUNGE reports a sequence number, not a UID. Both happen to be 1 here.
    EXPECT_TRUE(Contains(AllText(ex), "* 1 EXPUNGE"));
    // The \Deleted flag set through Lists must not linger on the message in INBOX or All Mail, or
    // a later expunge there could take it.
    EXPECT_EQ(server_->State(),
              (std::vector<std::string>{"INBOX 1 <both@x> \\Seen", "INBOX 2 <only@x>",
                                        "[Gmail]/All Mail 1 <both@x> \\Seen", "[Gmail]/All Mail 2 <only@x>"}));

    // Moved to Trash: out of every label and All Mail; expunged there: gone.
    ASSERT_TRUE(client_->Select("INBOX", false));
    ImapReply mv = client_->Command("UID MOVE 1 \"[Gmail]/Trash\"");
    ASSERT_TRUE(mv.ok()) << mv.tagged;
    EXPECT_TRUE(Contains(AllText(mv), "[COPYUID ")) << AllText(mv);
    // <only@x> keeps UID 2 in both folders although UID 1 is gone: sequence numbers close up after
    // a removal, UIDs do not.
    EXPECT_EQ(server_->State(), (std::vector<std::string>{"INBOX 2 <only@x>", "[Gmail]/All Mail 2 <only@x>",
                                                          "[Gmail]/Trash 1 <both@x> \\Seen"}));
    ASSERT_TRUE(client_->Select("[Gmail]/Trash", false));
    ASSERT_TRUE(client_->Command("UID STORE 1 +FLAGS.SILENT (\\Deleted)").ok());
    ASSERT_TRUE(client_->Command("UID EXPUNGE 1").ok());
    EXPECT_EQ(server_->State(), (std::vector<std::string>{"INBOX 2 <only@x>", "[Gmail]/All Mail 2 <only@x>"}));
    // Expunged from All Mail: to Trash, out of INBOX too.
    ASSERT_TRUE(client_->Select("[Gmail]/All Mail", false));
    ASSERT_TRUE(client_->Command("UID STORE 2 +FLAGS.SILENT (\\Deleted)").ok());
    ASSERT_TRUE(client_->Command("UID EXPUNGE 2").ok());
    // The message arrives in Trash as UID 2, not 1: UID 1 belonged to <both@x>, and a UID is not
    // given out again after its message is expunged. It also arrives without the \Deleted flag
    // that sent it there.
    EXPECT_EQ(server_->State(), (std::vector<std::string>{"[Gmail]/Trash 2 <only@x>"}));
    // Compares the responder's own dump with what a client reads over IMAP, so the dump can be
    // relied on in the other checks.
    EXPECT_EQ(Joined(server_->State()), Joined(client_->ServerView()));
}

// The fault names the first UID FETCH only; a refusal of the second has to come from the 400 ms
// back-off still running.
const char* const kM365 = R"({"profile": "m365",
  "messages": [
    {"id": "<a@x>", "subject": "plain", "in": ["INBOX"]},
    {"id": "<b@x>", "subject": "meeting", "in": ["INBOX"], "calendar": true, "malformed_bodystructure": true}],
  "faults": [{"on": "UID FETCH", "nth": 1, "do": "throttle", "backoff_ms": 400}]})";

TEST_F(Responder, Microsoft365NamesItsTrashThrottlesAndSendsAMalformedBodystructure) {
    Start(kM365);
    ImapReply caps = client_->Command("CAPABILITY");
    // Without this capability a client cannot learn the Trash folder by its role and has to go by
    // the name "Deleted Items". Asking LIST for the roles all the same is answered BAD below.
    EXPECT_FALSE(Contains(AllText(caps), "SPECIAL-USE"));
    std::vector<ListedMailbox> boxes = client_->List();
    bool deletedItems = false;
    for (const ListedMailbox& b : boxes) {
        deletedItems = deletedItems || b.name == "Deleted Items";
        EXPECT_FALSE(b.Has("\\Trash")) << b.name;
    }
    EXPECT_TRUE(deletedItems);
    EXPECT_EQ(client_->Command("LIST \"\" \"*\" RETURN (SPECIAL-USE)").status, "BAD");

    ASSERT_TRUE(client_->Select("INBOX", false));
    // Taken before the refused fetch is sent, so it is no later than the start of the server's
    // back-off.
    const auto t0 = Clock::now();
    ImapReply first = client_->Command("UID FETCH 1:* (UID BODYSTRUCTURE)");
    EXPECT_EQ(first.status, "NO");
    EXPECT_TRUE(Contains(first.tagged, "[UNAVAILABLE]") && Contains(first.tagged, "Suggested Backoff Time: 400"))
        << first.tagged;
    // Asking again before the back-off is over is refused again.
    EXPECT_EQ(client_->Command("UID FETCH 1:* (UID BODYSTRUCTURE)").status, "NO");
    // Waits until 450 ms after t0, not for 450 ms more, so the time the two refused fetches took
    // is counted in. The 50 ms beyond the back-off cover the delay between t0 and the server's
    // start of it.
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(450));
    ImapReply later = client_->Command("UID FETCH 1:* (UID BODYSTRUCTURE)");
    ASSERT_TRUE(later.ok()) << later.tagged;
    ASSERT_EQ(later.untagged.size(), 2u);
    EXPECT_TRUE(Contains(later.untagged[0].text, "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" "));
    // The size of a body part is an unsigned number in the IMAP grammar, so -1 is what makes this
    // structure malformed. The reply as a whole still ends in OK, and the first message's
    // structure is well formed.
    EXPECT_TRUE(Contains(later.untagged[1].text, "\"quoted-printable\" -1 NIL")) << later.untagged[1].text;

    // No Trash by role: a move goes to the folder the client names.
    ASSERT_TRUE(client_->Command("UID MOVE 1 \"Deleted Items\"").ok());
    EXPECT_EQ(server_->State(), (std::vector<std::string>{"Deleted Items 1 <a@x>", "INBOX 2 <b@x>"}));
}

TEST_F(Responder, PlainServerCopiesExpungesOnlyTheGivenUidsAndLogsNoPassword) {
    Start(R"({"profile": "plain", "messages": [
      {"id": "<1@x>", "in": ["INBOX"]}, {"id": "<2@x>", "in": ["INBOX"]},
      {"id": "<3@x>", "in": ["INBOX"], "flags": ["\\Flagged"]}]})");
    // Another client's \Deleted message, which no expunge of ours may take.
    ASSERT_TRUE(client_->Select("INBOX", false));
    // UID 2 now carries \Deleted. A plain EXPUNGE would remove it along with ours, which is why
    // the UID form is used below.
    ASSERT_TRUE(client_->Command("UID STORE 2 +FLAGS.SILENT (\\Deleted)").ok());
    ImapReply copy = client_->Command("UID COPY 1,3 Trash");
    ASSERT_TRUE(copy.ok());
    EXPECT_TRUE(Contains(copy.tagged, "[COPYUID ")) << copy.tagged;
    // The two sets pair up by position: UID 1 became Trash 1 and UID 3 became Trash 2. A client
    // learns the new UIDs from this pairing.
    EXPECT_TRUE(Contains(copy.tagged, " 1,3 1,2]")) << copy.tagged;
    // Flagged only after the copy, so the copies in Trash do not inherit \Deleted. The \Flagged of
    // message 3 was there before and does go along.
    ASSERT_TRUE(client_->Command("UID STORE 1,3 +FLAGS.SILENT (\\Deleted)").ok());
    ASSERT_TRUE(client_->Command("UID EXPUNGE 1,3").ok());
    EXPECT_EQ(server_->State(),
              (std::vector<std::string>{"INBOX 2 <2@x> \\Deleted", "Trash 1 <1@x>", "Trash 2 <3@x> \\Flagged"}));
    EXPECT_EQ(Joined(server_->State()), Joined(client_->ServerView()));
    const std::vector<std::string> cmds = server_->Commands();
    ASSERT_FALSE(cmds.empty());
    // The log keeps the user name but puts *** for the password; the next check makes sure that it
    // appears nowhere else in the log either.
    EXPECT_EQ(cmds.front(), "LOGIN \"tester\" ***");
    EXPECT_FALSE(Contains(Joined(cmds), "test-only-secret"));
}

// Runs a responder of its own for each fault instead of calling Start, so no case sees what an
// earlier one left behind. Each check gets a client with INBOX already selected.
TEST_F(Responder, FaultsArePlayedOnTheNamedCommand) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* fault;
        // What the client sees after sending the fetch.
        std::function<void(ImapLineClient&, const std::string& name)> check;
    };
    const Case cases[] = {
        {"garbage",
         [](ImapLineClient& c, const std::string& name) {
             ImapReply r = c.Command("UID FETCH 1 (UID FLAGS)");
             EXPECT_TRUE(Contains(AllText(r), "garbage")) << name;
             // The byte 0xFF occurs in no valid UTF-8, so finding it shows that the line client
             // hands raw bytes through unchanged.
             EXPECT_TRUE(Contains(AllText(r), std::string("\xff"))) << name;
         }},
        {"close-mid-literal",
         [](ImapLineClient& c, const std::string& name) {
             // Sent by hand with its own tag, because the check is on a single response:
             // ReadResponse fails as a whole when the connection ends inside the literal.
             c.Send("x1 UID FETCH 1 (BODY.PEEK[])\r\n");
             EXPECT_FALSE(c.ReadResponse()) << name;  // the literal never ends
             EXPECT_FALSE(c.connected()) << name;
         }},
        {"huge-literal",
         [](ImapLineClient& c, const std::string& name) {
             // Read by hand: the line announces 2 GB, then little comes.
             c.Send("x1 UID FETCH 1 (BODY.PEEK[])\r\n");
             // The client has to give up after about 3 seconds without data instead of waiting for
             // the announced size. The limit of 8 seconds leaves room for a slow machine.
             c.SetTimeout(3000);
             const auto t0 = Clock::now();
             EXPECT_FALSE(c.ReadResponse()) << name;
             EXPECT_LT(Clock::now() - t0, std::chrono::seconds(8)) << name;
         }},
        {"stall",
         [](ImapLineClient& c, const std::string& name) {
             c.SetTimeout(400);
             const auto t0 = Clock::now();
             ImapReply r = c.Command("UID FETCH 1 (UID FLAGS)");
             EXPECT_EQ(r.status, "") << name;
             // The lower bound tells a stall from a closed connection, which would also give an
             // empty status but at once. It is 50 ms under the timeout to allow for timer
             // rounding. The script's 5 seconds outlast the timeout, so it is the client that ends
             // the wait.
             EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(350)) << name;
         }},
        {"bye",
         [](ImapLineClient& c, const std::string& name) {
             ImapReply r = c.Command("UID FETCH 1 (UID FLAGS)");
             // BYE is untagged and does not answer the command, so the status stays empty although
             // text arrived.
             EXPECT_EQ(r.status, "") << name;
             EXPECT_TRUE(Contains(AllText(r), "* BYE")) << name;
         }},
        {"close-after-doing",
         [](ImapLineClient& c, const std::string& name) {
             // The fetch is answered in full, the tagged line never comes.
             ImapReply r = c.Command("UID FETCH 1 (UID FLAGS)");
             EXPECT_EQ(r.status, "") << name;
             EXPECT_TRUE(Contains(AllText(r), "* 1 FETCH (UID 1 FLAGS ()")) << name;
         }},
    };
    for (const Case& k : cases) {
        // The message names no folder and lands in INBOX, as the selects below rely on. The
        // "seconds" value is passed with every fault, whether or not its case depends on it.
        const std::string script = std::string(R"({"profile": "plain", "messages": [{"id": "<1@x>"}],
            "faults": [{"on": "UID FETCH", "do": ")") +
                                   k.fault + R"(", "seconds": 5}]})";
        ScriptedResponder s(script);
        ASSERT_TRUE(s.up()) << k.fault << s.log();
        auto c = s.Login();
        ASSERT_NE(c, nullptr) << k.fault;
        ASSERT_TRUE(c->Select("INBOX"));
        k.check(*c, k.fault);
        // Another session is served as usual: the fault was one command's.
        auto again = s.Login();
        ASSERT_NE(again, nullptr) << k.fault;
        ASSERT_TRUE(again->Select("INBOX"));
        EXPECT_EQ(again->Messages().size(), 1u) << k.fault;
    }
}

}  // namespace

namespace {

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with "=" for digits that
// have no input byte behind them. "M" (0x4D) gives 19 and 16, so "TQ==". The uint8_t casts keep
// bytes above 127 from spreading sign bits over their neighbours. Empty input gives an empty
// string.
std::string B64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint32_t(uint8_t(in[i + 2]));
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

TEST(ResponderProtocol, LoginFetchSearchAndWhatReadOnlyAndPeekKeep) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    ScriptedResponder s(R"({"profile": "plain", "messages": [
        {"id": "<1@x>", "subject": "first", "in": ["INBOX"]},
        {"id": "<2@x>", "subject": "second", "in": ["INBOX"], "calendar": true}]})");
    ASSERT_TRUE(s.up()) << s.log();

    // AUTHENTICATE PLAIN with the secret in the command, then as a continuation.
    const std::string plain = B64(std::string("\0tester\0test-only-secret", 24));
    {
        // PLAIN credentials begin with a NUL and have another before the password, so the strings
        // are built with explicit lengths; without them they would end at the first NUL and be
        // empty. Each attempt has its own connection, since a session that is logged in cannot
        // authenticate again.
        ImapLineClient c;
        ASSERT_TRUE(c.Connect(s.port()));
        EXPECT_TRUE(c.Command("AUTHENTICATE PLAIN " + plain).ok());
    }
    {
        ImapLineClient c;
        ASSERT_TRUE(c.Connect(s.port()));
        // Command is not used here because the server first answers with a "+" line, not a tagged
        // one. The credentials then go out as a bare line without a tag, and the refusal carries
        // the tag a1 of the original command.
        c.Send("a1 AUTHENTICATE PLAIN\r\n");
        auto cont = c.ReadResponse();
        ASSERT_TRUE(cont);
        EXPECT_EQ(cont->text.substr(0, 1), "+");
        c.Send(B64(std::string("\0tester\0wrong", 13)) + "\r\n");
        auto no = c.ReadResponse();
        ASSERT_TRUE(no);
        EXPECT_TRUE(Contains(no->text, "a1 NO [AUTHENTICATIONFAILED]")) << no->text;
        EXPECT_EQ(c.Command("SELECT INBOX").status, "BAD");  // not logged in
    }
    auto c = s.Login();
    ASSERT_NE(c, nullptr);
    // UIDNEXT is 3 because UIDs 1 and 2 are taken, and both messages count as unseen because the
    // script gives them no flags.
    const std::string status = AllText(c->Command("STATUS INBOX (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)"));
    EXPECT_TRUE(Contains(status, "* STATUS \"INBOX\" (MESSAGES 2 UNSEEN 2 UIDNEXT 3 UIDVALIDITY ")) << status;

    // EXAMINE: nothing changes, not even \Seen from BODY[].
    ASSERT_TRUE(c->Select("INBOX", true));
    EXPECT_EQ(c->Command("UID STORE 1 +FLAGS (\\Flagged)").status, "NO");
    ASSERT_TRUE(c->Command("UID FETCH 1 (BODY[])").ok());
    EXPECT_EQ(s.State(), (std::vector<std::string>{"INBOX 1 <1@x>", "INBOX 2 <2@x>"}));

    // Selected again for writing; under EXAMINE the BODY[] fetch further down could not set \Seen.
    ASSERT_TRUE(c->Select("INBOX", false));
    ImapReply h = c->Command("UID FETCH 2 (UID BODY.PEEK[HEADER.FIELDS (SUBJECT MESSAGE-ID)] BODYSTRUCTURE)");
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(h.untagged.size(), 1u);
    ASSERT_EQ(h.untagged[0].literals.size(), 1u);
    // The blank line that ends the header is part of the literal, so code that splits it into
    // fields must expect an empty last line.
    EXPECT_EQ(h.untagged[0].literals[0], "Subject: second\r\nMessage-ID: <2@x>\r\n\r\n");
    EXPECT_TRUE(Contains(h.untagged[0].text, "(\"text\" \"calendar\" (\"charset\" \"utf-8\" \"method\" \"REQUEST\")"))
        << h.untagged[0].text;
    EXPECT_TRUE(Contains(h.untagged[0].text, "\"alternative\" (\"boundary\" "));
    // PEEK leaves \Seen alone; BODY[] sets it; a partial fetch gives its part.
    ImapReply part = c->Command("UID FETCH 1 (BODY.PEEK[]<0.10>)");
    ASSERT_EQ(part.untagged.size(), 1u);
    // The request <0.10> means 10 bytes from offset 0. The reply gives back only the offset, <0>,
    // with the length in {10}, and leaves out PEEK. "From: Ann " is exactly those 10 bytes.
    EXPECT_TRUE(Contains(part.untagged[0].text, "BODY[]<0> {10}\r\nFrom: Ann ")) << part.untagged[0].text;
    EXPECT_EQ(s.State(), (std::vector<std::string>{"INBOX 1 <1@x>", "INBOX 2 <2@x>"}));
    ImapReply body = c->Command("UID FETCH 1 (BODY[])");
    ASSERT_EQ(body.untagged.size(), 1u);
    // The reply reports the changed flags itself, so a client can update its copy without another
    // fetch.
    EXPECT_TRUE(Contains(body.untagged[0].text, "FLAGS (\\Seen)")) << body.untagged[0].text;
    EXPECT_EQ(s.State(), (std::vector<std::string>{"INBOX 1 <1@x> \\Seen", "INBOX 2 <2@x>"}));

    // Finding a message again by its Message-ID, as after a lost COPYUID.
    EXPECT_TRUE(Contains(AllText(c->Command("UID SEARCH HEADER Message-ID \"<2@x>\"")), "* SEARCH 2\n"));
    // A search that finds nothing still answers with a bare "* SEARCH" line. The newline in the
    // pattern is what tells it from a result with UIDs.
    EXPECT_TRUE(Contains(AllText(c->Command("UID SEARCH HEADER Message-ID \"<9@x>\"")), "* SEARCH\n"));
}

// The given capability list replaces the profile's own and leaves out UIDPLUS, MOVE and
// SPECIAL-USE. Commands that need them must be refused, not quietly carried out.
TEST(ResponderProtocol, WithoutUidplusThereIsNoUidExpungeNorCopyuid) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    ScriptedResponder s(R"({"profile": "plain", "capabilities": ["IMAP4rev1", "LITERAL+", "AUTH=PLAIN"],
        "messages": [{"id": "<1@x>"}, {"id": "<2@x>"}]})");
    ASSERT_TRUE(s.up()) << s.log();
    auto c = s.Login();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Select("INBOX", false));
    // Message 1 is not marked \Deleted, so an expunge would remove nothing in either case; only
    // the BAD status shows that the command is unknown.
    EXPECT_EQ(c->Command("UID EXPUNGE 1").status, "BAD");
    EXPECT_EQ(c->Command("UID MOVE 1 Trash").status, "BAD");
    ImapReply copy = c->Command("UID COPY 1 Trash");
    ASSERT_TRUE(copy.ok());
    // The copy succeeds but does not say which UID it got, so a client has to find it by other
    // means, such as a search for its Message-ID.
    EXPECT_FALSE(Contains(copy.tagged, "COPYUID")) << copy.tagged;
    // LIST without SPECIAL-USE in the capabilities shows no roles.
    for (const ListedMailbox& b : c->List()) EXPECT_FALSE(b.Has("\\Trash")) << b.name;
    // Message 1 is still in INBOX, so the refused move did nothing, and the single entry in Trash
    // comes from the copy.
    EXPECT_EQ(s.State(), (std::vector<std::string>{"INBOX 1 <1@x>", "INBOX 2 <2@x>", "Trash 1 <1@x>"}));
}

}  // namespace

namespace {

// Both faults leave the client without a tagged reply after a finished move. They differ in
// whether the untagged COPYUID still gets through, that is, in whether the client can know where
// the message went.
TEST(ResponderFaults, AMoveWhoseReplyIsLostIsDoneOnTheServer) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* fault : {"lose-reply", "close-after-doing"}) {
        ScriptedResponder s(std::string(R"({"profile": "plain", "messages": [{"id": "<1@x>"}, {"id": "<2@x>"}],
            "faults": [{"on": "UID MOVE", "do": ")") +
                            fault + R"("}]})");
        ASSERT_TRUE(s.up()) << s.log();
        auto c = s.Login();
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->Select("INBOX", false));
        ImapReply r = c->Command("UID MOVE 1 Trash");
        EXPECT_EQ(r.status, "") << fault;
        // The COPYUID came only when the reply was cut after it, not lost whole.
        EXPECT_EQ(Contains(AllText(r), "[COPYUID "), std::string(fault) == "close-after-doing") << fault << AllText(r);
        // The result is the same for both faults, so an empty status must not be read as "not
        // moved". UID 1 is no longer in INBOX, and a client has to look in Trash before it decides
        // what to do next.
        EXPECT_EQ(s.State(), (std::vector<std::string>{"INBOX 2 <2@x>", "Trash 1 <1@x>"})) << fault;
    }
}

}  // namespace
