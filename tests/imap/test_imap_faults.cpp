// A connection reset at many points of a batch move: every message ends up
// exactly once, in its folder or in Deleted Items, and what is reported
// done is done.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "ImapTestFolders.h"
#include "store/imap/ImapStore.h"
#include "store/imap/ImapStoreImpl.h"
#include "testkit/FaultProxy.h"
#include "testkit/ImapServers.h"

namespace {

using namespace quillon;
using namespace quillon::imap;
namespace kit = quillon::testkit;
using kit::DovecotServer;
using kit::FaultProxy;

std::string Message(const std::string& id, const std::string& subject) {
    return kit::TestMessage(id, subject, 0, "Ann <ann@example.org>");
}

class Host : public BatchHost {
public:
    bool Cancelled() override { return false; }
    void ItemDone(const ItemChange&, size_t position) override { seen.push_back(position); }
    std::vector<size_t> seen;
};

constexpr int kMessages = 600;

// Trash and Sent are the cases' own to make.
kit::DovecotOptions Options(kit::DovecotFormat format = kit::DovecotFormat::Maildir) {
    kit::DovecotOptions o;
    o.format = format;
    o.specialUse = {"Trash", "Sent"};
    o.autoCreate = false;
    return o;
}

// The fault proxy passes plain bytes: no TLS.
kit::DovecotOptions Plain() {
    kit::DovecotOptions o;
    o.tls = false;
    return o;
}

// `box` made, with `count` read messages whose Message-IDs are id(0) ...
void FillSeen(const DovecotServer& server, const std::string& box, int count,
              const std::function<std::string(int)>& id) {
    auto c = server.Login();
    ASSERT_TRUE(c && c->Create(box));
    for (int i = 0; i < count; ++i) ASSERT_TRUE(c->Append(box, "\\Seen", Message(id(i), "m")));
}

// The account's folder `name`, through the proxy; null when it is not there.
std::shared_ptr<MailFolder> OpenThrough(const FaultProxy& proxy, const DovecotServer& server, const std::string& name,
                                        SessionOptions o = {}) {
    return imaptest::OpenFolder(proxy.port(), server, name, o);
}

std::string Id(int i) { return "m" + std::to_string(i) + "@example.org"; }

// Message-ID -> how many copies, per mailbox.
std::map<std::string, int> Copies(DovecotServer& s, const std::string& box) {
    std::map<std::string, int> out;
    for (const std::string& line : s.Login()->Contents(box)) out[line.substr(0, line.find(' '))]++;
    return out;
}

struct MoveRun {
    std::vector<ItemChange> batch;
    bool fired = false;
    int64_t sent = 0;
};

// Every other message of Lists moved (scattered UIDs: more than one set),
// the connection reset after `cut` bytes from the server (-1: never).
MoveRun MoveWithCut(kit::DovecotFormat format, int64_t cut, bool useMove, std::map<std::string, int>& lists,
                    std::map<std::string, int>& trash, std::map<std::string, int>& inbox) {
    DovecotServer server(Options(format));
    EXPECT_TRUE(server.up()) << DovecotServer::Missing() << server.log();
    {
        auto c = server.Login();
        bool ok = c->Create("Lists");
        ok = c->Create("Trash") && ok;
        for (int i = 0; i < kMessages; ++i)
            ok = c->Append("Lists", "\\Seen", Message(Id(i), "m " + std::to_string(i))) && ok;
        ok = c->Append("INBOX", "\\Deleted", Message("other-deleted@example.org", "theirs")) && ok;
        EXPECT_TRUE(ok);
    }
    FaultProxy proxy(server.port());
    SessionOptions o;
    if (!useMove) o.without = {"MOVE"};
    const std::shared_ptr<MailFolder> folder = OpenThrough(proxy, server, "Lists", o);
    MoveRun run;
    if (!folder) {
        ADD_FAILURE() << "no Lists";
        return run;
    }
    run.batch = imaptest::ChangesOf(folder, kMessages, 2);
    const uint64_t before = proxy.Forwarded(FaultProxy::Direction::ToClient);
    if (cut >= 0) proxy.ResetAfter(FaultProxy::Direction::ToClient, uint64_t(cut));
    Host host;
    folder->ChangeItems(ChangeKind::MoveToDeletedItems, run.batch, host);
    run.fired = proxy.Resets() > 0;
    run.sent = int64_t(proxy.Forwarded(FaultProxy::Direction::ToClient) - before);
    proxy.Disarm();
    EXPECT_EQ(host.seen.size(), run.batch.size());
    lists = Copies(server, "Lists");
    trash = Copies(server, "Trash");
    inbox = Copies(server, "INBOX");
    return run;
}

void CheckRun(const MoveRun& run, const std::map<std::string, int>& lists, const std::map<std::string, int>& trash,
              const std::map<std::string, int>& inbox, const std::string& where) {
    SCOPED_TRACE(where);
    // Every message exactly once, here or there.
    for (int i = 0; i < kMessages; ++i) {
        const auto l = lists.find(Id(i)), t = trash.find(Id(i));
        const int n = (l == lists.end() ? 0 : l->second) + (t == trash.end() ? 0 : t->second);
        EXPECT_EQ(n, 1) << Id(i);
    }
    // Done means in Deleted Items; not done means where it was.
    for (size_t k = 0; k < run.batch.size(); ++k) {
        const std::string id = Id(int(2 * k));
        if (run.batch[k].Done) {
            EXPECT_TRUE(trash.count(id)) << id << " reported done";
            EXPECT_FALSE(run.batch[k].Error);
        } else {
            EXPECT_TRUE(lists.count(id)) << id << " reported failed: "
                                         << (run.batch[k].Error ? run.batch[k].Error->Description : "");
            EXPECT_TRUE(run.batch[k].Error);
        }
    }
    EXPECT_EQ(inbox.count("other-deleted@example.org"), 1u);
}

TEST(ImapFaults, ResetAtManyPointsOfABatchMove) {
    for (const bool useMove : {true, false}) {
        SCOPED_TRACE(useMove ? "UID MOVE" : "UID COPY, STORE, UID EXPUNGE");
        std::map<std::string, int> lists, trash, inbox;
        const MoveRun whole = MoveWithCut(kit::DovecotFormat::Maildir, -1, useMove, lists, trash, inbox);
        ASSERT_FALSE(whole.fired);
        CheckRun(whole, lists, trash, inbox, "no reset");
        for (const ItemChange& c : whole.batch) EXPECT_TRUE(c.Done);
        ASSERT_GT(whole.sent, 1000);
        // Resets spread over the run's replies, and a few near its start and end.
        std::vector<int64_t> cuts = {10, 200, whole.sent - 40, whole.sent - 5};
        for (int k = 1; k < 8; ++k) cuts.push_back(whole.sent * k / 8);
        int fired = 0;
        for (const int64_t cut : cuts) {
            const MoveRun r = MoveWithCut(kit::DovecotFormat::Maildir, cut, useMove, lists, trash, inbox);
            fired += r.fired;
            CheckRun(r, lists, trash, inbox,
                     "reset after " + std::to_string(cut) + " of " + std::to_string(whole.sent));
        }
        EXPECT_GE(fired, 8);
    }
}

TEST(ImapFaults, LoadingResumesAfterAReset) {
    DovecotServer server(Options());
    ASSERT_TRUE(server.up()) << DovecotServer::Missing() << server.log();
    {
        auto c = server.Login();
        bool ok = c->Create("Lists");
        for (int i = 0; i < 1500; ++i)
            ok = c->Append("Lists", i % 3 ? "\\Seen" : "", Message(Id(i), "m " + std::to_string(i))) && ok;
        ASSERT_TRUE(ok);
    }
    FaultProxy proxy(server.port());
    for (const int64_t cut : {int64_t(100), int64_t(5000), int64_t(150000), int64_t(400000)}) {
        SCOPED_TRACE("reset after " + std::to_string(cut));
        const std::shared_ptr<MailFolder> lists = OpenThrough(proxy, server, "Lists");
        ASSERT_TRUE(lists);
        const int resetsBefore = proxy.Resets();
        proxy.ResetAfter(FaultProxy::Direction::ToClient, uint64_t(cut));
        auto items = lists->Items();
        ASSERT_EQ(items->Count(), 1500);
        std::vector<ListedItem> all;
        for (int32_t first = 1; first <= 1500; first += 100) {
            std::vector<ListedItem> part = items->Summaries(first, 100);
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_GT(proxy.Resets(), resetsBefore);
        ASSERT_EQ(all.size(), 1500u);
        for (int i = 0; i < 1500; ++i) {
            EXPECT_FALSE(all[size_t(i)].Error) << i;
            EXPECT_EQ(all[size_t(i)].Subject, "m " + std::to_string(i));
            EXPECT_EQ(all[size_t(i)].Unread, i % 3 == 0);
        }
        proxy.Disarm();
    }
}

// The same on a 5,000-message move, every message of the folder, reset at
// one of fifteen points spread over the run's replies (k/16 of the bytes a
// run without a reset takes). A case per point, so that they run side by
// side.
class ImapFaultsBigMove : public ::testing::TestWithParam<int> {};

TEST_P(ImapFaultsBigMove, EveryMessageOnceAfterAReset) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    kit::DovecotServer server(Plain());
    ASSERT_TRUE(server.up()) << server.log();
    {
        auto c = server.Login();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Append("INBOX", "\\Deleted", kit::TestMessage("other-deleted@example.org", "theirs")));
    }
    kit::FaultProxy proxy(server.port());
    ASSERT_TRUE(proxy.ok());
    constexpr size_t kBig = 5000;
    auto id = [](size_t i) { return "big" + std::to_string(i) + "@example.org"; };
    const std::string box = "Big";
    ASSERT_TRUE(server.FillGenerated(
        box, kBig, [&](size_t i) { return kit::TestMessage(id(i), "m", 120); }, "\\Seen"));
    const auto toClient = kit::FaultProxy::Direction::ToClient;

    // One run: all kBig messages of the folder moved, the connection reset
    // after `cut` bytes from the server (0: never). The bytes the run took.
    auto runOnce = [&](uint64_t cut) -> uint64_t {
        SCOPED_TRACE(cut ? "reset after " + std::to_string(cut) : std::string("no reset"));
        const std::shared_ptr<MailFolder> folder = OpenThrough(proxy, server, box);
        if (!folder) {
            ADD_FAILURE() << "no " << box;
            return 0;
        }
        std::vector<ItemChange> batch = imaptest::ChangesOf(folder, int32_t(kBig));
        EXPECT_EQ(batch.size(), kBig);
        const int resetsBefore = proxy.Resets();
        const uint64_t start = proxy.Forwarded(toClient);
        proxy.ResetAfter(toClient, cut ? cut : UINT64_MAX / 2);
        Host host;
        folder->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        const uint64_t took = proxy.Forwarded(toClient) - start;
        proxy.ResetAfter(toClient, UINT64_MAX / 2);
        if (cut) {
            EXPECT_GT(proxy.Resets(), resetsBefore);
        } else {
            EXPECT_EQ(proxy.Resets(), resetsBefore);
        }
        EXPECT_EQ(host.seen.size(), batch.size());
        // Read straight from the server, not through the proxy.
        auto c = server.Login();
        std::map<std::string, int> here, trash;
        EXPECT_TRUE(c->Select(box, true));
        std::set<uint32_t> uidsHere;
        for (const kit::FetchedMessage& m : c->Messages()) {
            here[m.messageId]++;
            uidsHere.insert(m.uid);
        }
        EXPECT_TRUE(c->Select("Trash", true));
        for (const kit::FetchedMessage& m : c->Messages()) trash[m.messageId]++;
        for (size_t i = 0; i < kBig; ++i) {
            const std::string mid = "<" + id(i) + ">";
            const auto h = here.find(mid), t = trash.find(mid);
            EXPECT_EQ((h == here.end() ? 0 : h->second) + (t == trash.end() ? 0 : t->second), 1) << mid;
        }
        EXPECT_EQ(here.size() + trash.size(), kBig) << "something else in " << box << " or Trash";
        // Done means gone from the folder (so in Trash); not done means
        // still there by its UID, with its error.
        size_t done = 0;
        for (const ItemChange& ch : batch) {
            const auto at = ch.EntryID.rfind(";UID=");
            EXPECT_NE(at, std::string::npos) << ch.EntryID;
            if (at == std::string::npos) continue;
            const uint32_t uid = uint32_t(std::stoul(ch.EntryID.substr(at + 5)));
            EXPECT_EQ(uidsHere.count(uid), ch.Done ? 0u : 1u)
                << ch.EntryID << (ch.Done ? " reported done" : " reported not done");
            if (!ch.Done) {
                EXPECT_TRUE(ch.Error) << ch.EntryID;
            }
            done += ch.Done;
        }
        size_t inTrash = 0;
        for (const auto& [mid, n] : trash) inTrash += size_t(n);
        EXPECT_EQ(done, inTrash);
        // Everything back in the folder for the run after.
        EXPECT_TRUE(c->Select("Trash", false));
        if (!trash.empty()) {
            EXPECT_TRUE(c->Command("UID MOVE 1:* " + box).ok());
        }
        auto inbox = c->Select("INBOX", true);
        EXPECT_TRUE(inbox && inbox->exists == 1) << "another client's \\Deleted message in INBOX went";
        return took;
    };

    const uint64_t whole = runOnce(0);
    ASSERT_GT(whole, 10000u);
    runOnce(whole * uint64_t(GetParam()) / 16);
}

INSTANTIATE_TEST_SUITE_P(FifteenPoints, ImapFaultsBigMove, ::testing::Range(1, 16),
                         [](const auto& info) { return "At" + std::to_string(info.param) + "Of16"; });

}  // namespace

// Two messages under one Message-ID moved in one set, the connection reset
// inside the last reply's tagged line (the change done on the server):
// each original is matched to a copy of its own in Deleted Items, found
// again by Message-ID on the new connection.
TEST(ImapFaults, TwinMessageIdsFoundAsTwoCopiesAfterAReset) {
    namespace kit = quillon::testkit;
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    constexpr size_t kCount = 40;
    const auto id = [](size_t i) {
        return i == 10 || i == 20 ? std::string("twin@example.org") : "t" + std::to_string(i) + "@example.org";
    };
    for (const bool useMove : {true, false}) {
        SCOPED_TRACE(useMove ? "UID MOVE" : "UID COPY, STORE, UID EXPUNGE");
        kit::DovecotServer server(Plain());
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_TRUE(server.FillGenerated(
            "Twins", kCount, [&](size_t i) { return kit::TestMessage(id(i), "m " + std::to_string(i)); }, "\\Seen"));
        kit::FaultProxy proxy(server.port());
        ASSERT_TRUE(proxy.ok());
        SessionOptions o;
        if (!useMove) o.without = {"MOVE"};
        const std::shared_ptr<MailFolder> folder = OpenThrough(proxy, server, "Twins", o);
        ASSERT_TRUE(folder);
        std::vector<ItemChange> batch = imaptest::ChangesOf(folder, int32_t(kCount));
        // Dovecot's words in the tagged line that ends the move, or the
        // expunge after the copy.
        proxy.ResetAfterText(kit::FaultProxy::Direction::ToClient,
                             useMove ? "OK Move completed" : "OK Expunge completed");
        Host host;
        folder->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        EXPECT_EQ(proxy.Resets(), 1);

        auto c = server.Login();
        ASSERT_TRUE(c && c->Select("Trash", true));
        std::map<uint32_t, std::string> trash;  // UID -> Message-ID
        for (const kit::FetchedMessage& m : c->Messages()) trash[m.uid] = m.messageId;
        std::set<std::string> newIds;
        for (size_t i = 0; i < batch.size(); ++i) {
            const ItemChange& ch = batch[i];
            ASSERT_TRUE(ch.Done) << ch.EntryID << (ch.Error ? ": " + ch.Error->Description : std::string());
            EXPECT_TRUE(newIds.insert(ch.NewEntryID).second) << "two originals given one copy: " << ch.NewEntryID;
            const auto at = ch.NewEntryID.rfind(";UID=");
            ASSERT_NE(at, std::string::npos) << ch.NewEntryID;
            const auto t = trash.find(uint32_t(std::stoul(ch.NewEntryID.substr(at + 5))));
            ASSERT_NE(t, trash.end()) << ch.NewEntryID << " names nothing in Trash";
            EXPECT_EQ(t->second, "<" + id(i) + ">");
        }
        EXPECT_EQ(trash.size(), kCount);
    }
}

// A permanent delete with the connection reset at each of its steps: the
// STORE of \Deleted answered, an EXPUNGE line of the UID EXPUNGE, its
// tagged line. Whatever the point, each picked message ends either gone
// (and reported done) or where it was without a \Deleted of ours (and
// reported not done); another client's \Deleted message stays.
TEST(ImapFaults, ResetDuringAPermanentDeleteLeavesNoHalfDeletedMessage) {
    namespace kit = quillon::testkit;
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    constexpr int kCount = 60;
    const auto id = [](int i) { return "p" + std::to_string(i) + "@example.org"; };
    for (const char* text : {"OK Store completed", " EXPUNGE\r\n", "OK Expunge completed"}) {
        SCOPED_TRACE(std::string("reset at ") + text);
        kit::DovecotServer server(Plain());
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_NO_FATAL_FAILURE(FillSeen(server, "Lists", kCount, id));
        ASSERT_TRUE(server.Login()->Append("Lists", "\\Deleted", Message("other-deleted@example.org", "theirs")));
        kit::FaultProxy proxy(server.port());
        ASSERT_TRUE(proxy.ok());
        SessionOptions o;
        const std::shared_ptr<MailFolder> folder = OpenThrough(proxy, server, "Lists", o);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->Items()->Summaries(1, kCount).size(), size_t(kCount));
        std::vector<ItemChange> batch = imaptest::ChangesOf(folder, int32_t(kCount));
        proxy.ResetAfterText(kit::FaultProxy::Direction::ToClient, text);
        Host host;
        folder->ChangeItems(ChangeKind::Destroy, batch, host);
        EXPECT_EQ(proxy.Resets(), 1);
        std::map<std::string, std::string> left;  // Message-ID -> flags
        for (const std::string& line : server.Login()->Contents("Lists")) {
            const size_t sp = line.find(' ');
            left[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
        }
        ASSERT_TRUE(left.count("other-deleted@example.org")) << "another client's \\Deleted message expunged";
        for (int i = 0; i < kCount; ++i) {
            const ItemChange& ch = batch[size_t(i)];
            const auto l = left.find(id(i));
            if (ch.Done) {
                EXPECT_EQ(l, left.end()) << id(i) << " reported deleted, still there";
            } else {
                EXPECT_TRUE(ch.Error) << id(i);
                ASSERT_NE(l, left.end()) << id(i) << " gone, reported not deleted";
                EXPECT_EQ(l->second.find("\\Deleted"), std::string::npos)
                    << id(i) << " left flagged \\Deleted, out of the listing: "
                    << (ch.Error ? ch.Error->Description : std::string());
            }
        }
    }
}

// Delete Folders with the connection reset in the reply to one of its
// DELETEs (done on the server, or not yet): the rest goes on a new
// connection, a folder already gone is not asked again, and the whole
// branch is gone when it reports success.
TEST(ImapFaults, ResetDuringDeleteFoldersFinishesTheBranch) {
    namespace kit = quillon::testkit;
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* text : {"OK Delete completed", "Delete"}) {
        SCOPED_TRACE(std::string("reset at ") + text);
        kit::DovecotServer server(Plain());
        ASSERT_TRUE(server.up()) << server.log();
        {
            auto c = server.Login();
            for (const char* box : {"Proj", "Proj/A", "Proj/B", "Proj/B/C", "Projects"}) ASSERT_TRUE(c->Create(box));
            ASSERT_TRUE(c->Append("Proj/B/C", "\\Seen", Message("c@example.org", "c")));
        }
        kit::FaultProxy proxy(server.port());
        ASSERT_TRUE(proxy.ok());
        ImapAccount a;
        a.user = server.user();
        a.host = "127.0.0.1";
        a.port = uint16_t(proxy.port());
        a.tls = Tls::None;
        SessionOptions o;
        o.timeoutSeconds = 20;
        auto top = OpenImapStoreWith(a, std::make_shared<kit::Password>(server.password()), nullptr, o);
        int32_t at = 0;
        for (int32_t i = 1; i <= top->Folders()->Count(); ++i)
            if (top->Folders()->Item(i)->Name() == "Proj") at = i;
        ASSERT_GT(at, 0);
        // "Delete": the client's own DELETE line, so the reset falls before its answer.
        proxy.ResetAfterText(std::string(text) == "Delete" ? kit::FaultProxy::Direction::ToServer
                                                           : kit::FaultProxy::Direction::ToClient,
                             std::string(text) == "Delete" ? "DELETE" : text);
        EXPECT_NO_THROW(top->Folders()->Remove(at));
        EXPECT_EQ(proxy.Resets(), 1);
        std::set<std::string> names;
        for (const std::string& n : server.Login()->MailboxNames()) names.insert(n);
        for (const char* gone : {"Proj", "Proj/A", "Proj/B", "Proj/B/C"}) EXPECT_FALSE(names.count(gone)) << gone;
        EXPECT_TRUE(names.count("Projects"));
        for (int32_t i = 1; i <= top->Folders()->Count(); ++i) EXPECT_NE(top->Folders()->Item(i)->Name(), "Proj");
    }
}

// The connection lost at the end of a move, and once more while the new
// connection fetches what came into Deleted Items to find the copies: the
// recovery starts again on a third connection. What is in Deleted Items is
// reported done (with its copy there), for the undo to take back.
TEST(ImapFaults, ResetDuringTheRecoveryFetchItself) {
    namespace kit = quillon::testkit;
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    constexpr int kCount = 40;
    const auto id = [](int i) { return "r" + std::to_string(i) + "@example.org"; };
    for (const bool useMove : {true, false}) {
        SCOPED_TRACE(useMove ? "UID MOVE" : "UID COPY, STORE, UID EXPUNGE");
        kit::DovecotServer server(Plain());
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_NO_FATAL_FAILURE(FillSeen(server, "Lists", kCount, id));
        kit::FaultProxy proxy(server.port());
        ASSERT_TRUE(proxy.ok());
        SessionOptions o;
        if (!useMove) o.without = {"MOVE"};
        const std::shared_ptr<MailFolder> folder = OpenThrough(proxy, server, "Lists", o);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->Items()->Summaries(1, kCount).size(), size_t(kCount));
        std::vector<ItemChange> batch = imaptest::ChangesOf(folder, int32_t(kCount));
        proxy.ResetAfterText(kit::FaultProxy::Direction::ToClient,
                             useMove ? "OK Move completed" : "OK Expunge completed");
        // The recovery's fetch of every arrival in the bin ("n:*").
        proxy.ResetAfterText(kit::FaultProxy::Direction::ToServer, ":* (UID BODY.PEEK");
        Host host;
        folder->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        EXPECT_EQ(proxy.Resets(), 2);
        auto c = server.Login();
        std::set<std::string> lists, trash;
        ASSERT_TRUE(c->Select("Lists", true));
        for (const kit::FetchedMessage& m : c->Messages()) lists.insert(m.messageId);
        ASSERT_TRUE(c->Select("Trash", true));
        std::map<uint32_t, std::string> trashUid;
        for (const kit::FetchedMessage& m : c->Messages()) {
            trash.insert(m.messageId);
            trashUid[m.uid] = m.messageId;
        }
        EXPECT_EQ(lists.size() + trash.size(), size_t(kCount));
        for (int i = 0; i < kCount; ++i) {
            const ItemChange& ch = batch[size_t(i)];
            const std::string mid = "<" + id(i) + ">";
            if (!ch.Done) {
                EXPECT_TRUE(lists.count(mid))
                    << mid
                    << " in Deleted Items, reported not moved: " << (ch.Error ? ch.Error->Description : std::string());
                continue;
            }
            const auto at = ch.NewEntryID.rfind(";UID=");
            ASSERT_NE(at, std::string::npos) << mid << " done without its copy";
            EXPECT_EQ(trashUid[uint32_t(std::stoul(ch.NewEntryID.substr(at + 5)))], mid);
        }
    }
}

// Undo with the connection lost in the reply to its move back (or, without
// MOVE, to its copy or its expunge): each message ends once, in its folder
// or in Deleted Items, and is reported back exactly when it is back.
TEST(ImapFaults, ResetDuringUndoLeavesEachMessageOnce) {
    namespace kit = quillon::testkit;
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    constexpr int kCount = 3;
    const auto id = [](int i) { return "u" + std::to_string(i) + "@example.org"; };
    const struct {
        bool useMove;
        const char* text;
    } cases[] = {{true, "OK Move completed"}, {false, "] Copy completed"}, {false, "OK Expunge completed"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string("reset at ") + k.text);
        kit::DovecotServer server(Options());
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_NO_FATAL_FAILURE(FillSeen(server, "Lists", kCount, id));
        ASSERT_TRUE(server.Login()->Create("Trash"));
        kit::FaultProxy proxy(server.port());
        ASSERT_TRUE(proxy.ok());
        SessionOptions o;
        if (!k.useMove) o.without = {"MOVE"};
        const std::shared_ptr<MailFolder> folder = OpenThrough(proxy, server, "Lists", o);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->Items()->Summaries(1, kCount).size(), size_t(kCount));
        std::vector<ItemChange> batch = imaptest::ChangesOf(folder, int32_t(kCount));
        Host host;
        folder->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        for (const ItemChange& c : batch) ASSERT_TRUE(c.Done);
        std::vector<ItemRestore> undo = imaptest::RestoresOf(batch, folder);
        proxy.ResetAfterText(FaultProxy::Direction::ToClient, k.text);
        folder->RestoreItems(undo);
        EXPECT_EQ(proxy.Resets(), 1);
        const auto lists = Copies(server, "Lists"), trash = Copies(server, "Trash");
        for (int i = 0; i < kCount; ++i) {
            const ItemRestore& r = undo[size_t(i)];
            const auto l = lists.find(id(i)), t = trash.find(id(i));
            const int inLists = l == lists.end() ? 0 : l->second, inTrash = t == trash.end() ? 0 : t->second;
            EXPECT_EQ(inLists + inTrash, 1) << id(i) << ": " << inLists << " in Lists, " << inTrash << " in Trash";
            EXPECT_EQ(r.Done, inLists == 1) << id(i) << (r.Error ? ": " + r.Error->Description : std::string());
        }
    }
}
