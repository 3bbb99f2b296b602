// The IMAP binding against a live Dovecot (Maildir and mdbox storage): the
// tree, the summaries next to what doveadm reads, every kind of change and
// what the server holds after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "store/imap/ImapStore.h"
#include "store/imap/ImapStoreImpl.h"
#include "testkit/ImapServers.h"

namespace {

using namespace quillon;
using namespace quillon::imap;
using quillon::testkit::DovecotFormat;
using quillon::testkit::DovecotOptions;
using quillon::testkit::DovecotServer;

std::string Message(const std::string& id, const std::string& subject) {
    return quillon::testkit::TestMessage(id, subject, 0, "Ann <ann@example.org>");
}

class TestLogin : public LoginHost {
public:
    std::string Secret(const ImapAccount&, bool retry) override {
        ++asked;
        return retry && failAfterRetry ? std::string() : secret;
    }
    bool AcceptCertificate(const ImapAccount&, const std::string&, const std::string&) override { return false; }
    std::string secret;
    bool failAfterRetry = true;
    int asked = 0;
};

class FileViewer : public ItemViewer {
public:
    void ShowMessage(const MessageText& m) override { shown.push_back(m.headers + "\n" + m.body); }
    std::vector<std::string> shown;
};

class Recorder : public BatchHost {
public:
    bool Cancelled() override { return cancelAfter >= 0 && int(seen.size()) >= cancelAfter; }
    void ItemDone(const ItemChange& c, size_t position) override { seen.push_back(position); }
    std::vector<size_t> seen;
    int cancelAfter = -1;
};

const char* const kMeeting =
    "From: Cal <cal@example.org>\r\nSubject: Planning\r\nDate: Wed, 2 Jan 2019 09:00:00 +0000\r\n"
    "Message-ID: <meeting@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nCome to the planning.\r\n"
    "--b1\r\nContent-Type: text/calendar; method=REQUEST; charset=utf-8\r\n\r\n"
    "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Planning\r\nDTSTART:20190110T100000Z\r\n"
    "DTEND:20190110T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n--b1--\r\n";

// Per storage format: INBOX with two messages and a third another client
// marked \Deleted; Lists with five; Lists/Old with one; Proj/Plans under a
// parent that is only a name; Entwürfe; Trash and Sent (SPECIAL-USE, made
// here: a case deletes Trash and looks for none).
class ImapDovecot : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        DovecotOptions options;
        options.format = std::string(GetParam()) == "mdbox" ? DovecotFormat::Mdbox : DovecotFormat::Maildir;
        options.specialUse = {"Trash", "Sent"};
        options.autoCreate = false;
        server_ = std::make_unique<DovecotServer>(options);
        ASSERT_TRUE(server_->up()) << "Dovecot did not start: " << DovecotServer::Missing() << server_->log();
        auto c = server_->Login();
        ASSERT_TRUE(c);
        bool ok = true;
        for (const char* box : {"Lists", "Lists/Old", "Proj/Plans", "Entw&APw-rfe", "Trash", "Sent"})
            ok = c->Create(box) && ok;
        ok = ok && c->Append("INBOX", "\\Seen \\Flagged", Message("flagged@example.org", "flagged"));
        ok = ok && c->Append("INBOX", "", Message("unread@example.org", "=?utf-8?q?caf=C3=A9?="));
        ok = ok && c->Append("INBOX", "\\Seen \\Deleted", Message("other-deleted@example.org", "theirs"));
        ok = ok && c->Append("INBOX", "", kMeeting);
        for (int i = 1; i <= 5; ++i)
            ok = ok && c->Append("Lists", "\\Seen",
                                 Message("list" + std::to_string(i) + "@example.org", "list " + std::to_string(i)));
        ok = ok && c->Append("Lists/Old", "\\Seen", Message("old@example.org", "old"));
        ASSERT_TRUE(ok);
        login_ = std::make_shared<TestLogin>();
        login_->secret = server_->password();
        viewer_ = std::make_shared<FileViewer>();
    }

    ImapAccount Account() const {
        ImapAccount a;
        a.user = server_->user();
        a.host = "127.0.0.1";
        a.port = uint16_t(server_->port());
        a.tls = Tls::None;
        a.auth = Auth::Automatic;
        return a;
    }
    std::shared_ptr<MailFolder> Open(SessionOptions o = {}) {
        o.timeoutSeconds = 20;
        return OpenImapStoreWith(Account(), login_, viewer_, o);
    }
    static std::shared_ptr<MailFolder> Child(const std::shared_ptr<MailFolder>& f, const std::string& name) {
        auto fs = f->Folders();
        for (int32_t i = 1; i <= fs->Count(); ++i)
            if (fs->Item(i)->Name() == name) return fs->Item(i);
        return nullptr;
    }
    std::vector<std::string> Contents(const std::string& box) { return server_->Login()->Contents(box); }

    std::unique_ptr<DovecotServer> server_;
    std::shared_ptr<TestLogin> login_;
    std::shared_ptr<FileViewer> viewer_;
};

std::vector<std::string> Names(const std::shared_ptr<MailFolder>& f) {
    std::vector<std::string> out;
    auto fs = f->Folders();
    for (int32_t i = 1; i <= fs->Count(); ++i) out.push_back(fs->Item(i)->Name());
    return out;
}

TEST_P(ImapDovecot, TreeNamesCountsAndRoles) {
    for (const bool extended : {true, false}) {
        SessionOptions o;
        if (!extended) o.without = {"LIST-STATUS", "SPECIAL-USE"};  // LIST, then STATUS; roles by name
        auto top = Open(o);
        EXPECT_EQ(top->Name(), "imap://tester@127.0.0.1:" + std::to_string(server_->port()));
        EXPECT_EQ(top->StoreID(), top->Name());
        // Inbox first, the others in the server's order of names (Trash is Deleted Items).
        EXPECT_EQ(Names(top),
                  (std::vector<std::string>{"Inbox", "Entwürfe", "Lists", "Proj", "Sent Items", "Deleted Items"}));
        EXPECT_EQ(Child(top, "Inbox")->ReadError(), "");
        // Another client's \Deleted message is not one of the items.
        EXPECT_EQ(Child(top, "Inbox")->Items()->Count(), 3);
        EXPECT_EQ(Child(top, "Lists")->Items()->Count(), 5);
        EXPECT_EQ(Names(Child(top, "Lists")), std::vector<std::string>{"Old"});
        EXPECT_EQ(Child(Child(top, "Lists"), "Old")->Items()->Count(), 1);
        // A parent that is only a name: a folder without items.
        auto proj = Child(top, "Proj");
        EXPECT_EQ(proj->Items()->Count(), 0);
        EXPECT_EQ(Names(proj), std::vector<std::string>{"Plans"});
        EXPECT_EQ(ImapDefaultFolder(top, 3)->Name(), "Deleted Items");
        EXPECT_EQ(ImapDefaultFolder(top, 6)->Name(), "Inbox");
        EXPECT_EQ(ImapDefaultFolder(top, 5)->Name(), "Sent Items");
        EXPECT_EQ(Child(top, "Lists")->Parent()->Name(), top->Name());
        EXPECT_FALSE(top->Parent());
    }
}

// What doveadm reads of a mailbox (the kit's view without IMAP): per
// message its uid and whether it is seen, in the order of the uids.
struct DoveadmMessage {
    uint32_t uid = 0;
    bool seen = false, deleted = false;
};

std::vector<DoveadmMessage> DoveadmFetch(const DovecotServer& s, const std::string& box) {
    std::vector<DoveadmMessage> out;
    for (const std::string& line : s.DoveadmView()) {
        const auto v = quillon::testkit::ParseViewLine(line);
        if (!v || v->mailbox != box) continue;
        const auto has = [&](const char* f) {
            return std::find(v->flags.begin(), v->flags.end(), f) != v->flags.end();
        };
        out.push_back({v->uid, has("\\Seen"), has("\\Deleted")});
    }
    return out;
}

TEST_P(ImapDovecot, SummariesAreWhatTheServerHolds) {
    auto top = Open();
    auto inbox = Child(top, "Inbox");
    const std::vector<ListedItem> got = inbox->Items()->Summaries(1, 100);
    // The server holds four; the one another client flagged \Deleted is left out.
    const std::vector<DoveadmMessage> held = DoveadmFetch(*server_, "INBOX");
    ASSERT_EQ(held.size(), 4u);
    std::vector<DoveadmMessage> want;
    for (const DoveadmMessage& m : held)
        if (!m.deleted) want.push_back(m);
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(want.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Index, int32_t(i + 1));
        EXPECT_FALSE(got[i].Error);
        const auto ref = ParseMessageEntryId(top->StoreID(), got[i].EntryID);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->uid, want[i].uid);
        EXPECT_EQ(ref->mailbox, "INBOX");
        EXPECT_EQ(got[i].Unread, !want[i].seen) << i;
    }
    EXPECT_EQ(got[0].Subject, "flagged");
    EXPECT_EQ(got[1].Subject, "café");  // decoded by the same reader as a Maildir's
    EXPECT_EQ(got[0].SenderName, "Ann");
    EXPECT_EQ(got[0].Class, ItemClassNo::Mail);
    EXPECT_EQ(got[0].ReceivedTime, LocalFromUtc(MakeDateTime(2019, 1, 1, 10, 0, 0)));
    // The multipart with a calendar part: a meeting request, as the Maildir scan has it.
    EXPECT_EQ(got[2].Class, ItemClassNo::MeetingRequest);
    EXPECT_EQ(got[2].Subject, "Planning");
    // Item(i) agrees with the summaries; reading marks nothing read.
    auto item = inbox->Items()->Item(2);
    EXPECT_EQ(item->EntryID(), got[1].EntryID);
    EXPECT_TRUE(item->Unread());
    EXPECT_EQ(item->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A), "Ann");
    item->Display();
    ASSERT_EQ(viewer_->shown.size(), 1u);
    EXPECT_NE(viewer_->shown[0].find("Text of =?utf-8?q?caf=C3=A9?=."), std::string::npos);
    EXPECT_NE(item->Body().find("Text of"), std::string::npos);
    EXPECT_FALSE(DoveadmFetch(*server_, "INBOX")[1].seen);
    // EntryIDs match the listing.
    const std::vector<std::string> ids = inbox->Items()->EntryIDs(2, 10);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], got[1].EntryID);
}

TEST_P(ImapDovecot, MoveToDeletedItemsThenDestroyThere) {
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "UID MOVE" : "UID COPY, STORE, UID EXPUNGE");
        SetUp();
        SessionOptions o;
        if (!move) o.without = {"MOVE"};
        auto top = Open(o);
        auto lists = Child(top, "Lists");
        const std::vector<std::string> ids = lists->Items()->EntryIDs(1, 5);
        std::vector<ItemChange> batch(3);
        batch[0].EntryID = ids[1];
        batch[1].EntryID = ids[3];
        batch[2].EntryID = ids[1].substr(0, ids[1].find(";UID=")) + ";UID=999";  // never there
        Recorder host;
        lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        EXPECT_EQ(host.seen, (std::vector<size_t>{0, 1, 2}));
        ASSERT_TRUE(batch[0].Done);
        ASSERT_TRUE(batch[1].Done);
        EXPECT_FALSE(batch[2].Done);
        ASSERT_TRUE(batch[2].Error);
        EXPECT_EQ(batch[2].Error->Number, ErrNo::NotFound);
        EXPECT_EQ(Contents("Lists"), (std::vector<std::string>{"list1@example.org \\Seen", "list3@example.org \\Seen",
                                                               "list5@example.org \\Seen"}));
        EXPECT_EQ(Contents("Trash"),
                  (std::vector<std::string>{"list2@example.org \\Seen", "list4@example.org \\Seen"}));
        EXPECT_EQ(lists->Items()->Count(), 3);
        // What the undo journal keeps of a move: the old EntryID (mailbox,
        // UIDVALIDITY, UID) with the Message-ID, and the new one.
        EXPECT_EQ(batch[0].Before.rfind(ids[1] + " ", 0), 0u) << batch[0].Before;
        EXPECT_NE(batch[0].Before.find("list2@example.org"), std::string::npos) << batch[0].Before;
        EXPECT_EQ(batch[0].After, batch[0].NewEntryID);
        EXPECT_TRUE(batch[2].Before.empty());
        // The new EntryIDs (from COPYUID) name the messages in Deleted Items.
        auto bin = ImapDefaultFolder(top, 3);
        EXPECT_EQ(bin->Items()->Count(), 2);
        auto moved = ImapItemFromID(top, batch[0].NewEntryID);
        EXPECT_EQ(moved->Subject(), "list 2");
        EXPECT_EQ(moved->Parent()->Name(), "Deleted Items");
        EXPECT_EQ(ImapItemFromID(top, ids[1])->EntryID(), batch[0].NewEntryID);  // the old one follows
        // In Deleted Items the same kind destroys.
        std::vector<ItemChange> second(1);
        second[0].EntryID = batch[0].NewEntryID;
        Recorder host2;
        bin->ChangeItems(ChangeKind::MoveToDeletedItems, second, host2);
        EXPECT_TRUE(second[0].Done);
        EXPECT_TRUE(second[0].NewEntryID.empty());
        EXPECT_EQ(Contents("Trash"), std::vector<std::string>{"list4@example.org \\Seen"});
        EXPECT_THROW((void)ImapItemFromID(top, batch[0].NewEntryID), AppError);
        // Another client's \Deleted message is still there.
        EXPECT_EQ(Contents("INBOX").size(), 4u);
    }
}

// Undo: moved messages go back to their mailbox (made again when removed),
// found by UID, or by Message-ID once the bin's UIDVALIDITY is not the
// recorded one; one no longer in the bin is named NotFound.
TEST_P(ImapDovecot, RestoreItemsPutsMovesBack) {
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "UID MOVE" : "UID COPY, STORE, UID EXPUNGE");
        SetUp();
        SessionOptions o;
        if (!move) o.without = {"MOVE"};
        auto top = Open(o);
        auto lists = Child(top, "Lists");
        const std::vector<std::string> ids = lists->Items()->EntryIDs(1, 5);
        std::vector<ItemChange> batch(3);
        for (size_t i = 0; i < 3; ++i) batch[i].EntryID = ids[i + 1];
        Recorder host;
        lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        ASSERT_EQ(Contents("Trash").size(), 3u);
        std::vector<ItemRestore> back(3);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(batch[i].Done);
            back[i].EntryID = batch[i].NewEntryID;
            back[i].Before = batch[i].Before;
            back[i].After = batch[i].After;
        }
        // The second one's UID is no longer the recorded one: by Message-ID.
        back[1].After = back[1].After.substr(0, back[1].After.find(";UID=")) + ";UID=999";
        back[1].EntryID = back[1].After;
        back[1].Before = batch[1].Before;
        top->RestoreItems(back);
        EXPECT_TRUE(back[0].Done);
        EXPECT_TRUE(back[1].Done) << (back[1].Error ? back[1].Error->Description : "");
        EXPECT_TRUE(back[2].Done);
        EXPECT_TRUE(Contents("Trash").empty());
        EXPECT_EQ(Contents("Lists").size(), 5u);
        // Again: nothing is in the bin any more.
        std::vector<ItemRestore> again(1);
        again[0] = back[0];
        again[0].Done = false;
        again[0].EntryID = batch[0].NewEntryID;
        top->RestoreItems(again);
        EXPECT_FALSE(again[0].Done);
        ASSERT_TRUE(again[0].Error);
        EXPECT_EQ(again[0].Error->Number, ErrNo::NotFound);
    }
    // The mailbox emptied and removed after the clean is made again.
    SetUp();
    auto top = Open();
    auto lists = Child(top, "Lists");
    std::vector<ItemChange> all(5);
    const std::vector<std::string> ids = lists->Items()->EntryIDs(1, 5);
    for (size_t i = 0; i < 5; ++i) all[i].EntryID = ids[i];
    Recorder host;
    lists->ChangeItems(ChangeKind::MoveToDeletedItems, all, host);
    int status = -1;
    const std::string out = server_->Doveadm({"mailbox", "delete", "-u", server_->user(), "Lists"}, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<ItemRestore> back(5);
    for (size_t i = 0; i < 5; ++i) {
        back[i].EntryID = all[i].NewEntryID;
        back[i].Before = all[i].Before;
        back[i].After = all[i].After;
    }
    top->RestoreItems(back);
    for (const ItemRestore& x : back) EXPECT_TRUE(x.Done) << (x.Error ? x.Error->Description : "");
    EXPECT_EQ(Contents("Lists").size(), 5u);
    EXPECT_TRUE(Contents("Trash").empty());
}

TEST_P(ImapDovecot, DestroyDeleteAndRemoveKeepOthersDeletedMessages) {
    auto top = Open();
    auto inbox = Child(top, "Inbox");
    const std::vector<std::string> ids = inbox->Items()->EntryIDs(1, 4);
    // Turbo: destroyed where they are.
    std::vector<ItemChange> batch(1);
    batch[0].EntryID = ids[0];
    Recorder host;
    inbox->ChangeItems(ChangeKind::Destroy, batch, host);
    EXPECT_TRUE(batch[0].Done);
    EXPECT_EQ(Contents("INBOX"),
              (std::vector<std::string>{"meeting@example.org", "other-deleted@example.org \\Deleted \\Seen",
                                        "unread@example.org"}));
    EXPECT_EQ(Contents("Trash").size(), 0u);
    // MailItem.Delete: into Deleted Items, the item following it.
    auto item = inbox->Items()->Item(1);
    EXPECT_EQ(item->Subject(), "café");
    item->Delete();
    EXPECT_EQ(item->Parent()->Name(), "Deleted Items");
    EXPECT_EQ(Contents("Trash"), std::vector<std::string>{"unread@example.org"});
    item->Delete();  // there already: for good
    EXPECT_EQ(Contents("Trash").size(), 0u);
    // MailItems.Remove: destroyed, later ones move down.
    auto lists = Child(top, "Lists");
    auto items = lists->Items();
    items->Remove(2);
    EXPECT_EQ(items->Count(), 4);
    EXPECT_EQ(items->Item(2)->Subject(), "list 3");
    EXPECT_EQ(Contents("Lists").size(), 4u);
    EXPECT_EQ(Contents("INBOX"),
              (std::vector<std::string>{"meeting@example.org", "other-deleted@example.org \\Deleted \\Seen"}));
}

// Another client flags messages \Deleted after our listing: the one in our
// batch is left to it (a move would carry the flag into Trash, hidden
// there), the one outside the batch is not expunged with ours, and a copy
// it flags in Trash is not taken back by the undo.
TEST_P(ImapDovecot, MessagesFlaggedDeletedSinceTheListingAreLeftToTheOtherClient) {
    struct Case {
        const char* name;
        ChangeKind kind;
        bool move;
    };
    for (const Case& k : {Case{"UID MOVE", ChangeKind::MoveToDeletedItems, true},
                          Case{"UID COPY, STORE, UID EXPUNGE", ChangeKind::MoveToDeletedItems, false},
                          Case{"destroyed", ChangeKind::Destroy, true}}) {
        SCOPED_TRACE(k.name);
        SetUp();
        SessionOptions o;
        if (!k.move) o.without = {"MOVE"};
        auto top = Open(o);
        auto lists = Child(top, "Lists");
        const std::vector<std::string> ids = lists->Items()->EntryIDs(1, 5);
        ASSERT_EQ(ids.size(), 5u);
        auto other = server_->Login();
        ASSERT_TRUE(other->Command("SELECT Lists").ok());
        ASSERT_TRUE(other->Command("STORE 2,4 +FLAGS.SILENT (\\Deleted)").ok());  // list2 and list4
        std::vector<ItemChange> batch(3);
        for (size_t i = 0; i < 3; ++i) batch[i].EntryID = ids[i];
        Recorder host;
        lists->ChangeItems(k.kind, batch, host);
        EXPECT_EQ(host.seen, (std::vector<size_t>{0, 1, 2}));
        EXPECT_TRUE(batch[0].Done);
        EXPECT_FALSE(batch[1].Done);
        ASSERT_TRUE(batch[1].Error);
        EXPECT_NE(batch[1].Error->Description.find("marked the item as deleted"), std::string::npos)
            << batch[1].Error->Description;
        EXPECT_TRUE(batch[2].Done);
        EXPECT_EQ(Contents("Lists"),
                  (std::vector<std::string>{"list2@example.org \\Deleted \\Seen", "list4@example.org \\Deleted \\Seen",
                                            "list5@example.org \\Seen"}));
        if (k.kind == ChangeKind::Destroy) {
            EXPECT_TRUE(Contents("Trash").empty());
            continue;
        }
        EXPECT_EQ(Contents("Trash"),
                  (std::vector<std::string>{"list1@example.org \\Seen", "list3@example.org \\Seen"}));
        // The undo: the copy of list3 flagged in Trash by the other client stays there.
        ASSERT_TRUE(other->Command("SELECT Trash").ok());
        const std::string uid3 = batch[2].NewEntryID.substr(batch[2].NewEntryID.rfind("UID=") + 4);
        ASSERT_TRUE(other->Command("UID STORE " + uid3 + " +FLAGS.SILENT (\\Deleted)").ok());
        std::vector<ItemRestore> back(2);
        for (size_t i = 0; i < 2; ++i) {
            const ItemChange& c = batch[i == 0 ? 0 : 2];
            back[i].EntryID = c.NewEntryID;
            back[i].Before = c.Before;
            back[i].After = c.After;
        }
        // Its recorded UID no longer matching: the search by Message-ID must skip it too.
        back[1].After = back[1].After.substr(0, back[1].After.find(";UID=")) + ";UID=999";
        back[1].EntryID = back[1].After;
        top->RestoreItems(back);
        EXPECT_TRUE(back[0].Done);
        EXPECT_FALSE(back[1].Done);
        ASSERT_TRUE(back[1].Error);
        EXPECT_EQ(back[1].Error->Number, ErrNo::NotFound);
        EXPECT_EQ(Contents("Trash"), std::vector<std::string>{"list3@example.org \\Deleted \\Seen"});
        EXPECT_EQ(Contents("Lists"),
                  (std::vector<std::string>{"list1@example.org \\Seen", "list2@example.org \\Deleted \\Seen",
                                            "list4@example.org \\Deleted \\Seen", "list5@example.org \\Seen"}));
    }
}

TEST_P(ImapDovecot, WithoutUidplusNothingIsDestroyed) {
    SessionOptions o;
    o.without = {"UIDPLUS", "MOVE"};
    auto top = Open(o);
    auto inbox = Child(top, "Inbox");
    for (const ChangeKind kind : {ChangeKind::Destroy, ChangeKind::MoveToDeletedItems}) {
        std::vector<ItemChange> batch(2);
        batch[0].EntryID = inbox->Items()->EntryIDs(1, 1)[0];
        batch[1].EntryID = inbox->Items()->EntryIDs(2, 1)[0];
        Recorder host;
        inbox->ChangeItems(kind, batch, host);
        for (const ItemChange& c : batch) {
            EXPECT_FALSE(c.Done);
            ASSERT_TRUE(c.Error);
            EXPECT_EQ(c.Error->Scope, ErrorScope::Folder);
            EXPECT_NE(c.Error->Description.find("UIDPLUS"), std::string::npos);
        }
        EXPECT_EQ(host.seen.size(), 2u);
    }
    EXPECT_EQ(Contents("INBOX").size(), 4u);
    EXPECT_EQ(Contents("Trash").size(), 0u);
}

TEST_P(ImapDovecot, RenumberedFolderIsNotTouched) {
    auto top = Open();
    auto lists = Child(top, "Lists");
    const std::vector<std::string> ids = lists->Items()->EntryIDs(1, 5);
    ASSERT_EQ(ids.size(), 5u);
    // Another client makes the folder anew with the same messages: new UIDVALIDITY.
    {
        auto c = server_->Login();
        ASSERT_TRUE(c->Command("RENAME Lists Lists-was").ok());
        ASSERT_TRUE(c->Create("Lists"));
        ASSERT_TRUE(c->Select("Lists-was"));
        ASSERT_TRUE(c->Command("COPY 1:* Lists").ok());
    }
    std::vector<ItemChange> batch(2);
    batch[0].EntryID = ids[0];
    batch[1].EntryID = ids[1];
    Recorder host;
    lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    for (const ItemChange& c : batch) {
        EXPECT_FALSE(c.Done);
        ASSERT_TRUE(c.Error);
        EXPECT_EQ(c.Error->Scope, ErrorScope::Folder);
        EXPECT_NE(c.Error->Description.find("UIDVALIDITY"), std::string::npos);
    }
    EXPECT_EQ(Contents("Lists").size(), 5u);
    EXPECT_EQ(Contents("Trash").size(), 0u);
    // The folder is read again: the new UIDs, and a change that works.
    const std::vector<std::string> fresh = lists->Items()->EntryIDs(1, 5);
    ASSERT_EQ(fresh.size(), 5u);
    EXPECT_NE(fresh[0], ids[0]);
    std::vector<ItemChange> again(1);
    again[0].EntryID = fresh[0];
    lists->ChangeItems(ChangeKind::MoveToDeletedItems, again, host);
    EXPECT_TRUE(again[0].Done);
    EXPECT_EQ(Contents("Lists").size(), 4u);
}

TEST_P(ImapDovecot, CancelledBatchStopsBeforeTheRest) {
    auto top = Open();
    auto lists = Child(top, "Lists");
    const std::vector<std::string> ids = lists->Items()->EntryIDs(1, 5);
    std::vector<ItemChange> batch(5);
    for (size_t i = 0; i < 5; ++i) batch[i].EntryID = ids[i];
    Recorder host;
    host.cancelAfter = 0;
    lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    EXPECT_EQ(host.seen.size(), 5u);
    for (const ItemChange& c : batch) {
        EXPECT_FALSE(c.Done);
        ASSERT_TRUE(c.Error);
        EXPECT_EQ(c.Error->Scope, ErrorScope::Cancelled);
    }
    EXPECT_EQ(Contents("Lists").size(), 5u);
}

TEST_P(ImapDovecot, RemoveFolderTakesChildrenFirst) {
    auto top = Open();
    auto fs = top->Folders();
    int32_t listsAt = 0;
    for (int32_t i = 1; i <= fs->Count(); ++i)
        if (fs->Item(i)->Name() == "Lists") listsAt = i;
    ASSERT_GT(listsAt, 0);
    fs->Remove(listsAt);
    EXPECT_EQ(Names(top), (std::vector<std::string>{"Inbox", "Entwürfe", "Proj", "Sent Items", "Deleted Items"}));
    EXPECT_EQ(Contents("Lists/Old"), std::vector<std::string>{"(no such mailbox)"});
    EXPECT_EQ(Contents("Lists"), std::vector<std::string>{"(no such mailbox)"});
    EXPECT_EQ(Contents("INBOX").size(), 4u);
}

TEST_P(ImapDovecot, LoginRefusedIsAStoreError) {
    login_->secret = "wrong";
    try {
        (void)Open();
        FAIL() << "logged in with a wrong password";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Scope, ErrorScope::Store);
        EXPECT_EQ(e.Description.find("wrong"), std::string::npos);  // the secret is never shown
    }
    // Plain text to another host than this one is refused before connecting.
    ImapAccount far = Account();
    far.host = "192.0.2.1";
    EXPECT_THROW((void)OpenImapStore(far, login_, viewer_), AppError);
}

TEST_P(ImapDovecot, DeletedItemsIsMadeWhenTheAccountHasNone) {
    ASSERT_TRUE(server_->Login()->Command("DELETE Trash").ok());
    auto top = Open();
    EXPECT_FALSE(ImapDefaultFolder(top, 3));
    auto lists = Child(top, "Lists");
    std::vector<ItemChange> batch(1);
    batch[0].EntryID = lists->Items()->EntryIDs(1, 1)[0];
    Recorder host;
    lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
    ASSERT_TRUE(batch[0].Done) << (batch[0].Error ? batch[0].Error->Description : "");
    EXPECT_EQ(Contents("Trash"), std::vector<std::string>{"list1@example.org \\Seen"});
    ASSERT_TRUE(ImapDefaultFolder(top, 3));
    EXPECT_EQ(ImapDefaultFolder(top, 3)->Items()->Count(), 1);
    EXPECT_EQ(lists->Items()->Count(), 4);
}

INSTANTIATE_TEST_SUITE_P(Storage, ImapDovecot, ::testing::Values("maildir", "mdbox"));

}  // namespace
