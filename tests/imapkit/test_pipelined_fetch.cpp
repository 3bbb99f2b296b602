// The pipelined summary fetch, through the fault proxy in front of the
// responder: a folder of 5,000 messages with another client's 5,000
// \Deleted ones between them (so each UID set is short and a run of the
// listing sends several at once), read with the connection reset in the
// middle of the third reply of a run with four fetches in flight, and with
// one in-flight fetch throttled. Each listing must hold every message once,
// in order, as the server has it, and the server must be left as it was.
#ifdef QUILLON_HAVE_IMAP_STORE
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"
#include "store/imap/ImapAccount.h"
#include "store/imap/ImapPieces.h"
#include "store/imap/ImapStore.h"
#include "store/imap/ImapStoreImpl.h"
#include "testkit/FaultProxy.h"
#include "testkit/ImapHosts.h"
#include "testkit/ImapServers.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

constexpr int kListed = 5000;

std::string Name(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "m%05d", i);
    return b;
}

// Big: UID 2k-1 is our k-th message (every third one unread), UID 2k
// another client's \Deleted one.
std::string Script(const std::string& faults) {
    std::string s = R"({"profile": "plain", "mailboxes": ["Big"], "messages": [)";
    for (int uid = 1; uid <= 2 * kListed; ++uid) {
        const bool ours = uid % 2 == 1;
        const int k = (uid + 1) / 2;
        const char* flags = !ours ? R"(["\\Seen", "\\Deleted"])" : k % 3 == 0 ? "[]" : R"(["\\Seen"])";
        if (uid > 1) s += ",";
        s += R"({"id": "<)" + Name(uid) + R"(@x>", "subject": ")" + Name(uid) + R"(", "in": ["Big"], "flags": )" +
             flags + "}";
    }
    return s + R"(], "faults": [)" + faults + "]}";
}

std::shared_ptr<MailFolder> OpenBig(const ImapServer& s, int port, std::string& url) {
    imap::ImapAccount a;
    a.user = s.user();
    a.host = "127.0.0.1";
    a.port = uint16_t(port);
    a.tls = imap::Tls::None;
    imap::SessionOptions o;
    o.timeoutSeconds = 10;
    auto top = imap::OpenImapStoreWith(a, std::make_shared<Password>(s.password()), std::make_shared<NoViewer>(), o);
    url = top->StoreID();
    auto fs = top->Folders();
    for (int32_t i = 1; i <= fs->Count(); ++i)
        if (fs->Item(i)->Name() == "Big") return fs->Item(i);
    return nullptr;
}

// What is wrong with a listing of Big: each of our messages once, in UID
// order, with its subject and unread state; none of the other client's.
std::vector<std::string> ListingProblems(const std::vector<ListedItem>& got, const std::string& url) {
    std::vector<std::string> bad;
    if (got.size() != size_t(kListed)) bad.push_back("listed " + std::to_string(got.size()));
    for (size_t i = 0; i < got.size() && bad.size() < 10; ++i) {
        const int k = int(i) + 1;
        const uint32_t uid = uint32_t(2 * k - 1);
        const auto ref = imap::ParseMessageEntryId(url, got[i].EntryID);
        if (got[i].Index != k || !ref || ref->uid != uid || got[i].Subject != Name(int(uid)) ||
            got[i].Unread != (k % 3 == 0) || got[i].Error)
            bad.push_back("at " + std::to_string(k) + ": " + got[i].EntryID + " " + got[i].Subject +
                          (got[i].Error ? " " + got[i].Error->Description : std::string()));
    }
    return bad;
}

// The UID FETCH command lines sent; in `writes` any asking for more than reading.
std::vector<std::string> Fetches(const std::vector<std::string>& commands, std::vector<std::string>& writes) {
    std::vector<std::string> out;
    for (const std::string& c : commands) {
        for (const char* w : {"STORE ", "UID STORE ", "COPY ", "UID COPY ", "MOVE ", "UID MOVE ", "EXPUNGE",
                              "UID EXPUNGE ", "APPEND ", "DELETE ", "SELECT "})
            if (c.rfind(w, 0) == 0) writes.push_back(c);
        if (c.find("BODY[") != std::string::npos) writes.push_back(c);  // not PEEK: marks read
        if (c.rfind("UID FETCH ", 0) == 0) out.push_back(c);
    }
    return out;
}

// The first UID of a UID FETCH command line.
uint32_t FirstUid(const std::string& fetch) {
    const size_t at = fetch.find("UID FETCH ");
    return at == std::string::npos ? 0 : uint32_t(std::stoul(fetch.substr(at + 10)));
}

// The listing's third run: the UID sets its fetches ask for (positions
// 3,000 to 4,999, sent four at a time), as the store cuts them.
std::vector<std::vector<imap::UidRange>> ThirdRunSets() {
    std::vector<uint32_t> want;
    for (int k = 3001; k <= kListed; ++k) want.push_back(uint32_t(2 * k - 1));
    return imap::ChunkUids(want, imap::ImapStore::kSetBytes, imap::ImapStore::kFetchUids);
}

TEST(PipelinedFetch, AResetInTheThirdReplyInFlightIsResumedWithEverySummaryOnce) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    const auto sets = ThirdRunSets();
    ASSERT_GE(sets.size(), 4u) << "the third run must keep four fetches in flight";
    std::vector<size_t> ours;
    for (const auto& set : sets) {
        size_t n = 0;
        for (const imap::UidRange& r : set)
            for (uint32_t u = r.first; u <= r.last; ++u) n += u % 2;
        ours.push_back(n);
    }
    size_t total = 0;
    for (size_t n : ours) total += n;

    // The third run's bytes from the server, from a listing without faults.
    uint64_t thirdRunBytes = 0;
    {
        ScriptedResponder s(Script(""));
        ASSERT_TRUE(s.up()) << s.log();
        FaultProxy proxy(s.port());
        ASSERT_TRUE(proxy.ok());
        std::string url;
        auto big = OpenBig(s, proxy.port(), url);
        ASSERT_NE(big, nullptr);
        auto items = big->Items();
        ASSERT_EQ(items->Count(), kListed);
        (void)items->Summaries(1, 3000);
        const uint64_t at = proxy.Forwarded(FaultProxy::Direction::ToClient);
        const std::vector<ListedItem> got = items->Summaries(1, kListed);
        thirdRunBytes = proxy.Forwarded(FaultProxy::Direction::ToClient) - at;
        EXPECT_EQ(ListingProblems(got, url), std::vector<std::string>{});
    }
    ASSERT_GT(thirdRunBytes, 0u);

    ScriptedResponder s(Script(""));
    ASSERT_TRUE(s.up()) << s.log();
    const std::vector<std::string> state = s.State();
    FaultProxy proxy(s.port());
    ASSERT_TRUE(proxy.ok());
    std::string url;
    auto big = OpenBig(s, proxy.port(), url);
    ASSERT_NE(big, nullptr);
    auto items = big->Items();
    (void)items->Summaries(1, 3000);
    std::vector<std::string> writes;
    const size_t sentBefore = Fetches(s.Commands(), writes).size();
    // Half-way through the third reply of the run: the replies are near
    // enough the same size per message.
    const double share = (double(ours[0] + ours[1]) + double(ours[2]) / 2) / double(total);
    proxy.ResetAfter(FaultProxy::Direction::ToClient, uint64_t(double(thirdRunBytes) * share));
    const std::vector<ListedItem> got = items->Summaries(1, kListed);
    EXPECT_EQ(proxy.Resets(), 1);
    EXPECT_EQ(proxy.Connections(), 2) << "read again on one new connection";
    EXPECT_EQ(ListingProblems(got, url), std::vector<std::string>{});

    const std::vector<std::string> fetches = Fetches(s.Commands(), writes);
    EXPECT_EQ(writes, std::vector<std::string>{});
    EXPECT_EQ(s.State(), state);
    // The run sent four, and the new connection asks from the third set on:
    // the two whole replies before the reset are kept.
    ASSERT_GE(fetches.size(), sentBefore + 4);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(FirstUid(fetches[sentBefore + i]), sets[i].front().first) << i;
    // What the new connection asked for, from its LOGIN on.
    const std::vector<std::string> commands = s.Commands();
    size_t login = commands.size();
    while (login > 0 && commands[login - 1].rfind("LOGIN ", 0) != 0) --login;
    std::vector<std::string> ignored;
    const std::vector<std::string> again =
        Fetches(std::vector<std::string>(commands.begin() + long(login), commands.end()), ignored);
    std::vector<uint32_t> askedAgain, expected;
    for (const std::string& f : again) askedAgain.push_back(FirstUid(f));
    for (size_t i = 2; i < sets.size(); ++i) expected.push_back(sets[i].front().first);
    EXPECT_EQ(askedAgain, expected) << s.log();
}

TEST(PipelinedFetch, AThrottledFetchInFlightIsAskedAgainAndTheListingIsWhole) {
    if (const std::string why = ScriptedResponder::Missing(); !why.empty()) GTEST_SKIP() << why;
    const auto sets = ThirdRunSets();
    // The first run's fetches go one by one, the second's two at a time:
    // the one refused is the third of the four in flight in the third run.
    std::vector<uint32_t> first, second;
    for (int k = 1; k <= 1000; ++k) first.push_back(uint32_t(2 * k - 1));
    for (int k = 1001; k <= 3000; ++k) second.push_back(uint32_t(2 * k - 1));
    const size_t nth = imap::ChunkUids(first, imap::ImapStore::kSetBytes, imap::ImapStore::kFetchUids).size() +
                       imap::ChunkUids(second, imap::ImapStore::kSetBytes, imap::ImapStore::kFetchUids).size() + 3;
    ScriptedResponder s(Script(R"({"on": "UID FETCH", "mailbox": "Big", "nth": )" + std::to_string(nth) +
                               R"(, "do": "throttle", "backoff_ms": 200})"));
    ASSERT_TRUE(s.up()) << s.log();
    const std::vector<std::string> state = s.State();
    FaultProxy proxy(s.port());
    ASSERT_TRUE(proxy.ok());
    std::string url;
    auto big = OpenBig(s, proxy.port(), url);
    ASSERT_NE(big, nullptr);
    auto items = big->Items();
    const std::vector<ListedItem> got = items->Summaries(1, kListed);
    EXPECT_EQ(ListingProblems(got, url), std::vector<std::string>{});
    EXPECT_EQ(proxy.Connections(), 1) << "a refusal is no lost connection";

    std::vector<std::string> writes;
    const std::vector<std::string> fetches = Fetches(s.Commands(), writes);
    EXPECT_EQ(writes, std::vector<std::string>{});
    EXPECT_EQ(s.State(), state);
    // The refused set was asked again.
    ASSERT_GE(fetches.size(), nth);
    const uint32_t refused = FirstUid(fetches[nth - 1]);
    EXPECT_EQ(refused, sets[2].front().first);
    size_t asked = 0;
    for (const std::string& f : fetches) asked += FirstUid(f) == refused;
    EXPECT_GE(asked, 2u) << s.log();
}

}  // namespace
#endif
