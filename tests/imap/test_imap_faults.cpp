// A connection reset at many points of a batch move: every message ends up
// exactly once, in its folder or in Deleted Items, and what is reported
// done is done.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DovecotServer.h"
#include "FaultProxy.h"
#include "store/imap/ImapStore.h"
#include "store/imap/ImapStoreImpl.h"

namespace {

using namespace quillon;
using namespace quillon::imap;
using quillon::imaptest::DovecotServer;
using quillon::imaptest::FaultProxy;
using quillon::imaptest::Message;

class Login : public LoginHost {
public:
    std::string Secret(const ImapAccount&, bool) override { return quillon::imaptest::kPass; }
    bool AcceptCertificate(const ImapAccount&, const std::string&, const std::string&) override { return false; }
};

class Host : public BatchHost {
public:
    bool Cancelled() override { return false; }
    void ItemDone(const ItemChange&, size_t position) override { seen.push_back(position); }
    std::vector<size_t> seen;
};

constexpr int kMessages = 600;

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
MoveRun MoveWithCut(const char* format, int64_t cut, bool useMove, std::map<std::string, int>& lists,
                std::map<std::string, int>& trash, std::map<std::string, int>& inbox) {
    DovecotServer server(format);
    EXPECT_TRUE(server.up());
    {
        auto c = server.Login();
        bool ok = false;
        c->Command("CREATE Lists", &ok);
        c->Command("CREATE Trash", &ok);
        for (int i = 0; i < kMessages; ++i) ok = c->Append("Lists", "\\Seen", Message(Id(i), "m " + std::to_string(i))) && ok;
        ok = c->Append("INBOX", "\\Deleted", Message("other-deleted@example.org", "theirs")) && ok;
        EXPECT_TRUE(ok);
    }
    FaultProxy proxy(server.port());
    ImapAccount a;
    a.user = quillon::imaptest::kUser;
    a.host = "127.0.0.1";
    a.port = uint16_t(proxy.port());
    a.tls = Tls::None;
    SessionOptions o;
    o.timeoutSeconds = 20;
    if (!useMove) o.without = {"MOVE"};
    auto top = OpenImapStoreWith(a, std::make_shared<Login>(), nullptr, o);
    std::shared_ptr<MailFolder> folder;
    for (int32_t i = 1; i <= top->Folders()->Count(); ++i)
        if (top->Folders()->Item(i)->Name() == "Lists") folder = top->Folders()->Item(i);
    MoveRun run;
    if (!folder) {
        ADD_FAILURE() << "no Lists";
        return run;
    }
    const std::vector<std::string> ids = folder->Items()->EntryIDs(1, kMessages);
    for (size_t i = 0; i < ids.size(); i += 2) {
        ItemChange c;
        c.EntryID = ids[i];
        run.batch.push_back(c);
    }
    proxy.Arm(cut < 0 ? INT64_MAX : cut);
    Host host;
    folder->ChangeItems(ChangeKind::MoveToDeletedItems, run.batch, host);
    run.fired = proxy.Fired();
    run.sent = proxy.Sent();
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
        const MoveRun whole = MoveWithCut("maildir", -1, useMove, lists, trash, inbox);
        ASSERT_FALSE(whole.fired);
        CheckRun(whole, lists, trash, inbox, "no reset");
        for (const ItemChange& c : whole.batch) EXPECT_TRUE(c.Done);
        ASSERT_GT(whole.sent, 1000);
        // Resets spread over the run's replies, and a few near its start and end.
        std::vector<int64_t> cuts = {10, 200, whole.sent - 40, whole.sent - 5};
        for (int k = 1; k < 8; ++k) cuts.push_back(whole.sent * k / 8);
        int fired = 0;
        for (const int64_t cut : cuts) {
            const MoveRun r = MoveWithCut("maildir", cut, useMove, lists, trash, inbox);
            fired += r.fired;
            CheckRun(r, lists, trash, inbox, "reset after " + std::to_string(cut) + " of " + std::to_string(whole.sent));
        }
        EXPECT_GE(fired, 8);
    }
}

TEST(ImapFaults, LoadingResumesAfterAReset) {
    DovecotServer server("maildir");
    ASSERT_TRUE(server.up());
    {
        auto c = server.Login();
        bool ok = false;
        c->Command("CREATE Lists", &ok);
        for (int i = 0; i < 1500; ++i) ok = c->Append("Lists", i % 3 ? "\\Seen" : "", Message(Id(i), "m " + std::to_string(i))) && ok;
        ASSERT_TRUE(ok);
    }
    FaultProxy proxy(server.port());
    ImapAccount a;
    a.user = quillon::imaptest::kUser;
    a.host = "127.0.0.1";
    a.port = uint16_t(proxy.port());
    a.tls = Tls::None;
    SessionOptions o;
    o.timeoutSeconds = 20;
    for (const int64_t cut : {int64_t(100), int64_t(5000), int64_t(150000), int64_t(400000)}) {
        SCOPED_TRACE("reset after " + std::to_string(cut));
        auto top = OpenImapStoreWith(a, std::make_shared<Login>(), nullptr, o);
        std::shared_ptr<MailFolder> lists;
        for (int32_t i = 1; i <= top->Folders()->Count(); ++i)
            if (top->Folders()->Item(i)->Name() == "Lists") lists = top->Folders()->Item(i);
        ASSERT_TRUE(lists);
        proxy.Arm(cut);
        auto items = lists->Items();
        ASSERT_EQ(items->Count(), 1500);
        std::vector<ListedItem> all;
        for (int32_t first = 1; first <= 1500; first += 100) {
            std::vector<ListedItem> part = items->Summaries(first, 100);
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(proxy.Fired());
        ASSERT_EQ(all.size(), 1500u);
        for (int i = 0; i < 1500; ++i) {
            EXPECT_FALSE(all[size_t(i)].Error) << i;
            EXPECT_EQ(all[size_t(i)].Subject, "m " + std::to_string(i));
            EXPECT_EQ(all[size_t(i)].Unread, i % 3 == 0);
        }
        proxy.Disarm();
    }
}

}  // namespace
