// The fault proxy in front of a live Dovecot: a connection reset while a
// UID MOVE is sent or answered. What the server did is read back through
// the server view and judged by the exactly-once check, as the binding's
// fault cases will be.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testkit/FaultProxy.h"
#include "testkit/ImapServers.h"

using namespace quillon::testkit;
using Dir = FaultProxy::Direction;

namespace {

size_t CountIn(const std::vector<std::string>& view, const std::string& box) {
    return size_t(std::count_if(view.begin(), view.end(), [&](const std::string& l) {
        auto v = ParseViewLine(l);
        return v && v->mailbox == box;
    }));
}

TEST(ProxyDovecot, ResetDuringAMoveLeavesEveryMessageExactlyOnce) {
    if (const std::string why = DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        Dir dir;
        uint64_t bytes;  // after the move's first byte
        size_t inTrash;  // how many of the 200 end in Trash
    };
    const Case cases[] = {
        // The command never arrives whole: nothing moves.
        {"command cut", Dir::ToServer, 10, 0},
        // The move is done, the client hears nothing of it (COPYUID lost).
        {"reply lost", Dir::ToClient, 0, 200},
        {"reply cut after its COPYUID", Dir::ToClient, 60, 200},
        {"reply cut among the expunges", Dir::ToClient, 900, 200},
    };
    for (const Case& k : cases) {
        DovecotServer server;
        ASSERT_TRUE(server.up()) << server.log();
        std::vector<std::string> msgs;
        for (int i = 0; i < 200; ++i) msgs.push_back(TestMessage("m" + std::to_string(i) + "@x", "m", 300));
        ASSERT_TRUE(server.Fill("INBOX", msgs, "\\Seen"));
        auto look = server.Login();
        ASSERT_NE(look, nullptr);
        const std::vector<std::string> before = look->ServerView();
        ASSERT_EQ(CountIn(before, "INBOX"), 200u);

        FaultProxy proxy(server.port());
        ImapLineClient c;
        ASSERT_TRUE(c.Connect(proxy.port()));
        ASSERT_TRUE(c.Login(server.user(), server.password()));
        ASSERT_TRUE(c.Select("INBOX", false));
        proxy.ResetAfter(k.dir, k.bytes);
        ImapReply r = c.Command("UID MOVE 1:200 Trash");
        EXPECT_EQ(r.status, "") << k.name << ": the connection should have been reset";
        EXPECT_EQ(proxy.Resets(), 1) << k.name;

        // Dovecot may still be at it for a moment after the reset.
        std::vector<std::string> after;
        for (int i = 0; i < 50; ++i) {
            auto again = server.Login();
            ASSERT_NE(again, nullptr);
            after = again->ServerView();
            if (CountIn(after, "INBOX") + CountIn(after, "Trash") == 200 && CountIn(after, "Trash") == k.inTrash) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<std::string> problems = ExactlyOnceProblems(before, after, "Trash");
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        EXPECT_TRUE(problems.empty()) << k.name << "\n" << all;
        EXPECT_EQ(CountIn(after, "Trash"), k.inTrash) << k.name;
    }
}

}  // namespace
