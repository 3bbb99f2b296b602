// The IMAP binding on the kit's other servers: Cyrus IMAP, and the
// responder playing Gmail and Microsoft 365. The tree's roles, loading, and
// a move to Deleted Items, judged by what the server then holds.
#ifdef QUILLON_HAVE_IMAP_STORE
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"
#include "store/imap/ImapAccount.h"
#include "store/imap/ImapStore.h"
#include "testkit/ImapHosts.h"
#include "testkit/ImapServers.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Runs the IMAP binding against a live Cyrus or a scripted responder and compares folder names,
// listed items and the mailbox contents the server reports afterwards. A case skips when its
// server cannot run here; otherwise it starts the server, opens the store through Open and looks
// up folders by number, 6 for the Inbox and 3 for the trash. Moves go through ChangeItems, which
// reports finished items to a Recorder, and the result is then read from the server and not from
// the store. The responder cases describe their mailboxes, and any faults, in a JSON script.
class Recorder : public BatchHost {
public:
    // Never cancels, so a batch that stops short is down to the store and not to the host.
    bool Cancelled() override { return false; }
    void ItemDone(const ItemChange& c, size_t) override { done.push_back(c); }
    // Copies, in the order reported, so the outcome can be checked after ChangeItems has returned.
    std::vector<ItemChange> done;
};

// Logs in as the server's test user on the port the server took, without TLS. The folder returned
// is the top of the tree: the Inbox and the other folders are found below it, and it is what
// ImapDefaultFolder searches from.
std::shared_ptr<MailFolder> Open(const ImapServer& s) {
    imap::ImapAccount a;
    a.user = s.user();
    a.host = "127.0.0.1";
    a.port = uint16_t(s.port());
    a.tls = imap::Tls::None;
    return imap::OpenImapStore(a, std::make_shared<Password>(s.password()), std::make_shared<NoViewer>());
}

// "Name (count)" of every folder below `f`, depth-first, indented by level.
void Tree(const std::shared_ptr<MailFolder>& f, int depth, std::vector<std::string>& out) {
    auto fs = f->Folders();
    // Folders count from 1, so the loop includes Count() itself.
    for (int32_t i = 1; i <= fs->Count(); ++i) {
        auto c = fs->Item(i);
        // Two spaces per level: Old, at depth 1 under Lists with one item, gives "  Old (1)". The
        // number is the store's own count, so a message it hides is missing here too.
        out.push_back(std::string(size_t(depth) * 2, ' ') + c->Name() + " (" + std::to_string(c->Items()->Count()) +
                      ")");
        // Going down only after the folder's own line is written puts a parent before its
        // children.
        Tree(c, depth + 1, out);
    }
}

// Ends every entry with a newline, so an empty list gives an empty string and a failed comparison
// prints one entry per line.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// Moves the Inbox's items at `positions` to Deleted Items; each must be done.
void MoveFromInbox(const std::shared_ptr<MailFolder>& top, const std::vector<int32_t>& positions) {
    auto inbox = imap::ImapDefaultFolder(top, 6);
    // An ASSERT in this helper leaves only the helper. The calling test goes on to its checks of
    // the server, with the failure already recorded.
    ASSERT_NE(inbox, nullptr);
    std::vector<ItemChange> batch;
    // All positions are turned into entry ids before anything moves, because taking out one item
    // shifts those after it. The entries start as not done and without an error; ChangeItems fills
    // in the outcome.
    for (int32_t p : positions) batch.push_back({inbox->Items()->Item(p)->EntryID(), {}, false, std::nullopt});
    Recorder host;
    inbox->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    // One report per item asked for. Without this, an item the store passed over in silence would
    // go unnoticed, since the loop below sees only what was reported.
    ASSERT_EQ(host.done.size(), positions.size());
    for (const ItemChange& c : host.done) {
        EXPECT_TRUE(c.Done) << c.EntryID << (c.Error ? std::string(": ") + c.Error->what() : std::string());
        // A moved message lives under another id, and the store has to say which.
        EXPECT_FALSE(c.NewEntryID.empty()) << c.EntryID;
    }
}

// The Inbox gets four read messages and a fifth that another client has flagged \Deleted. Moving
// positions 1 and 3 must take c1 and c3 only; a plain EXPUNGE to finish the move would remove the
// fifth message as well.
TEST(BindingOnKit, CyrusTreeLoadingAndAMoveLeaveAnotherClientsDeletedMessage) {
    // Missing() gives the reason the server cannot run here, or an empty string when it can.
    if (const std::string why = CyrusServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    CyrusServer s;
    ASSERT_TRUE(s.up()) << s.log();
    std::vector<std::string> msgs;
    for (int i = 1; i <= 4; ++i)
        msgs.push_back(TestMessage("c" + std::to_string(i) + "@x", "cyrus " + std::to_string(i)));
    ASSERT_TRUE(s.Fill("INBOX", msgs, "\\Seen"));
    // Filled last, so it gets uid 5 and the four messages before it keep positions 1 to 4.
    ASSERT_TRUE(s.Fill("INBOX", {TestMessage("theirs@x", "theirs")}, "\\Deleted"));
    // No messages: the folder is there to be listed as empty, and as the parent of Lists/Old.
    ASSERT_TRUE(s.Fill("Lists", {}));
    ASSERT_TRUE(s.Fill("Lists/Old", {TestMessage("old@x", "old")}));
    // Taken before the store opens, so a change made by merely loading counts as a problem too.
    const std::vector<std::string> before = s.Login()->ServerView();

    auto top = Open(s);
    std::vector<std::string> tree;
    Tree(top, 0, tree);
    // Their \Deleted message is not an item of ours, nor counted.
    EXPECT_EQ(Joined(tree), "Inbox (4)\nLists (0)\n  Old (1)\nSent Items (0)\nDeleted Items (0)\n");
    auto items = imap::ImapDefaultFolder(top, 6)->Items();
    const std::vector<ListedItem> listed = items->Summaries(1, items->Count());
    ASSERT_EQ(listed.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(listed[i].Subject, "cyrus " + std::to_string(i + 1));
        // They were filled with \Seen, so none may be listed as unread.
        EXPECT_FALSE(listed[i].Unread);
        EXPECT_FALSE(listed[i].Error);
    }

    // Positions 1 and 3 with c2 between them: a move that took the range 1:3 would carry c2 along.
    MoveFromInbox(top, {1, 3});
    const std::vector<std::string> after = s.Login()->ServerView();
    // This check accepts any uid in Trash. The next one pins uids and flags: Trash was empty, so
    // c1 and c3 become 1 and 2 there and keep \Seen.
    EXPECT_EQ(ExactlyOnceProblems(before, after, "Trash"), std::vector<std::string>{}) << Joined(after);
    EXPECT_EQ(Joined(after),
              "INBOX 2 <c2@x> \\Seen\nINBOX 4 <c4@x> \\Seen\nINBOX 5 <theirs@x> \\Deleted\nLists/Old 1 <old@x>\n"
              "Trash 1 <c1@x> \\Seen\nTrash 2 <c3@x> \\Seen\n");
}

// The message both@x sits in INBOX and Lists, and Gmail shows it in All Mail too. One move out of
// the Inbox must leave it in [Gmail]/Trash alone, while meet@x keeps its uid 2 in both INBOX and
// All Mail.
TEST(BindingOnKit, GmailTrashIsTheTrashLabelAndAMoveLeavesEveryLabel) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    ScriptedResponder s(R"({"profile": "gmail", "mailboxes": ["Lists"], "messages": [
        {"id": "<both@x>", "subject": "in two labels", "in": ["INBOX", "Lists"], "flags": ["\\Seen"]},
        {"id": "<meet@x>", "subject": "meeting", "in": ["INBOX"], "calendar": true}]})");
    ASSERT_TRUE(s.up()) << s.log();
    auto top = Open(s);
    auto trash = imap::ImapDefaultFolder(top, 3);
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->Name(), "Deleted Items");
    // The store shows its own name for the folder, so the parent is what proves that the mailbox
    // below [Gmail] was picked.
    EXPECT_EQ(trash->Parent()->Name(), "[Gmail]");
    auto items = imap::ImapDefaultFolder(top, 6)->Items();
    const std::vector<ListedItem> listed = items->Summaries(1, items->Count());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].Class, ItemClassNo::MeetingRequest);

    MoveFromInbox(top, {1});
    EXPECT_EQ(Joined(s.State()), "INBOX 2 <meet@x>\n[Gmail]/All Mail 2 <meet@x>\n[Gmail]/Trash 1 <both@x> \\Seen\n")
        << s.log();
    const std::string cmds = Joined(s.Commands());
    // EXPUNGE and CLOSE remove every message flagged \Deleted in the selected mailbox, whoever
    // flagged it. The newlines on both sides match a whole line, so a UID EXPUNGE, which names its
    // messages, is not caught by this.
    EXPECT_EQ(cmds.find("\nEXPUNGE\n"), std::string::npos) << cmds;
    EXPECT_EQ(cmds.find("\nCLOSE\n"), std::string::npos) << cmds;
}

TEST(BindingOnKit, Microsoft365DeletedItemsByNameAndAMalformedStructureLoads) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    ScriptedResponder s(R"({"profile": "m365", "messages": [
        {"id": "<a@x>", "subject": "plain", "in": ["INBOX"]},
        {"id": "<b@x>", "subject": "odd structure", "in": ["INBOX"], "calendar": true,
         "malformed_bodystructure": true}]})");
    ASSERT_TRUE(s.up()) << s.log();
    auto top = Open(s);
    auto trash = imap::ImapDefaultFolder(top, 3);
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->Name(), "Deleted Items");
    auto items = imap::ImapDefaultFolder(top, 6)->Items();
    const std::vector<ListedItem> listed = items->Summaries(1, items->Count());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].Subject, "odd structure");
    // A structure that cannot be read must not turn the item into a failed one: it is still listed
    // with its subject.
    EXPECT_FALSE(listed[1].Error);

    // Both are moved, the odd one included, so INBOX ends empty and gives no line in the state.
    MoveFromInbox(top, {1, 2});
    EXPECT_EQ(Joined(s.State()), "Deleted Items 1 <a@x>\nDeleted Items 2 <b@x>\n") << s.log();
}

// Microsoft 365 refuses a fetch while it throttles, naming a back-off: the
// binding waits that long and asks again (it crashed on the refusal before).
TEST(BindingOnKit, Microsoft365ThrottledFetchIsAskedAgainAfterTheBackOff) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    // Only the first UID FETCH is throttled, for 300 ms; the ones after it are answered.
    ScriptedResponder s(R"({"profile": "m365", "messages": [
        {"id": "<a@x>", "subject": "one", "in": ["INBOX"]}, {"id": "<b@x>", "subject": "two", "in": ["INBOX"]}],
        "faults": [{"on": "UID FETCH", "nth": 1, "do": "throttle", "backoff_ms": 300}]})");
    ASSERT_TRUE(s.up()) << s.log();
    auto top = Open(s);
    auto items = imap::ImapDefaultFolder(top, 6)->Items();
    const std::vector<ListedItem> listed = items->Summaries(1, items->Count());
    ASSERT_EQ(listed.size(), 2u) << s.log();
    EXPECT_EQ(listed[0].Subject, "one");
    EXPECT_EQ(listed[1].Subject, "two");
    // No flags after the ids: loading must not mark the messages as read on the server.
    EXPECT_EQ(Joined(s.State()), "INBOX 1 <a@x>\nINBOX 2 <b@x>\n") << s.log();
}

// A broken server during loading: once, the binding reads again on a new
// connection and loads everything; always, it fails with an error of its
// own in bounded time. Nothing on the server changes either way.
TEST(BindingOnKit, ABrokenServerWhileLoadingIsReadAgainOnceThenAnError) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* fault : {"garbage", "garbage-close", "close-mid-literal", "huge-literal", "bye"}) {
        // 1 lets the fault strike once, -1 every time. Five faults times two gives ten runs, each
        // on a responder of its own.
        for (const int times : {1, -1}) {
            // The raw string is closed and reopened around the fault and the count. For "bye" and
            // 1 the fault reads {"on": "UID FETCH", "do": "bye", "seconds": 1, "times": 1}.
            const std::string script = std::string(R"({"profile": "plain", "messages": [
                {"id": "<1@x>", "subject": "one"}, {"id": "<2@x>", "subject": "two"}],
                "faults": [{"on": "UID FETCH", "do": ")") +
                                       fault + R"(", "seconds": 1, "times": )" + std::to_string(times) + "}]}";
            ScriptedResponder s(script);
            ASSERT_TRUE(s.up()) << s.log();
            // Started before Open, so logging in, the second connection and the failure all count
            // towards the limit.
            const auto t0 = std::chrono::steady_clock::now();
            const std::string what = std::string(fault) + (times < 0 ? " always" : " once");
            try {
                auto top = Open(s);
                auto items = imap::ImapDefaultFolder(top, 6)->Items();
                const std::vector<ListedItem> listed = items->Summaries(1, items->Count());
                // Getting this far is right only when the fault struck once; otherwise one of the
                // calls above must have thrown.
                EXPECT_EQ(times, 1) << what << ": loaded although the server never answered";
                ASSERT_EQ(listed.size(), 2u) << what;
                EXPECT_EQ(listed[0].Subject, "one") << what;
                EXPECT_EQ(listed[1].Subject, "two") << what;
            } catch (const AppError& e) {
                // Only AppError is caught. Any other exception, such as one from the parsing of
                // the garbage, escapes and fails the test.
                EXPECT_EQ(times, -1) << what << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find("connection"), std::string::npos) << what << ": " << e.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << what;
            // Outside the try block, so it is checked after a load and after an error alike.
            EXPECT_EQ(Joined(s.State()), "INBOX 1 <1@x>\nINBOX 2 <2@x>\n") << what;
        }
    }
}

// The server carries out a UID MOVE and the reply never comes: after a new
// connection the binding finds the message in Trash and reports it moved.
TEST(BindingOnKit, AMoveWhoseReplyIsLostIsFoundInTrashAndReportedDone) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    // Messages without an "in" land in INBOX.
    ScriptedResponder s(R"({"profile": "plain", "messages": [{"id": "<1@x>"}, {"id": "<2@x>"}, {"id": "<3@x>"}],
        "faults": [{"on": "UID MOVE", "do": "lose-reply"}]})");
    ASSERT_TRUE(s.up()) << s.log();
    const std::vector<std::string> before = s.State();
    auto top = Open(s);
    // The helper asks for Done and a new entry id for both items, and neither can come from the
    // reply that was lost.
    MoveFromInbox(top, {1, 3});
    const std::vector<std::string> after = s.State();
    // Repeating the move blindly could lose or double a message; this check would report either.
    EXPECT_EQ(ExactlyOnceProblems(before, after, "Trash"), std::vector<std::string>{});
    EXPECT_EQ(Joined(after), "INBOX 2 <2@x>\nTrash 1 <1@x>\nTrash 2 <3@x>\n") << s.log();
}

// A UID MOVE lost with its connection, and meanwhile another client flags
// one of its messages \Deleted: the move is carried out again on a new
// connection for the other message only; the flagged one stays where it is.
TEST(BindingOnKit, AMoveAskedAgainAfterALossLeavesAMessageFlaggedMeanwhile) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    ScriptedResponder s(R"({"profile": "plain", "messages": [{"id": "<1@x>"}, {"id": "<2@x>"}, {"id": "<3@x>"}],
        "faults": [{"on": "UID MOVE", "do": "flag-first-close"}]})");
    ASSERT_TRUE(s.up()) << s.log();
    auto top = Open(s);
    auto inbox = imap::ImapDefaultFolder(top, 6);
    ASSERT_NE(inbox, nullptr);
    std::vector<ItemChange> batch;
    // Built here and not through MoveFromInbox, because that helper expects every item to succeed.
    for (int32_t p : {1, 3}) batch.push_back({inbox->Items()->Item(p)->EntryID(), {}, false, std::nullopt});
    Recorder host;
    inbox->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    // Both items are reported, the refused one included.
    ASSERT_EQ(host.done.size(), 2u);
    // Read from the batch itself: ChangeItems writes the outcome into the caller's entries as well
    // as reporting it to the host.
    EXPECT_FALSE(batch[0].Done);
    ASSERT_TRUE(batch[0].Error);
    EXPECT_NE(batch[0].Error->Description.find("marked the message as deleted"), std::string::npos)
        << batch[0].Error->Description;
    EXPECT_TRUE(batch[1].Done) << (batch[1].Error ? batch[1].Error->Description : std::string());
    // Message 1 keeps its uid and the other client's flag; message 3 is the first to reach the
    // empty Trash and gets uid 1 there.
    EXPECT_EQ(Joined(s.State()), "INBOX 1 <1@x> \\Deleted\nINBOX 2 <2@x>\nTrash 1 <3@x>\n") << s.log();
}

}  // namespace
#endif
