// The fault-injecting proxy between a client and an echo server on
// 127.0.0.1: bytes pass intact, delays add to each round trip without
// capping throughput, a cap slows a transfer, a reset comes exactly after
// the armed number of bytes, a stall holds data until released.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/FaultProxy.h"

using namespace quillon::testkit;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Echoes every byte back, one connection after another, on its own thread.
class EchoServer {
public:
    // Leaves the port at 0, so the system picks a free one and getsockname reads it back. The
    // socket listens before the thread starts, so a client can connect as soon as the constructor
    // returns.
    EchoServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!quit_) {
                pollfd p{fd_, POLLIN, 0};
                // Waits 50 ms at a time so that quit_ is noticed; a plain blocking accept would
                // leave the destructor hanging in join.
                if (::poll(&p, 1, 50) <= 0) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                char buf[65536];
                for (;;) {
                    pollfd q{c, POLLIN, 0};
                    // The same for an open but silent connection: the flag is looked at after
                    // every 50 ms without data.
                    if (::poll(&q, 1, 50) == 0) {
                        if (quit_) break;
                        continue;
                    }
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    // Closed or reset by the peer. This ends one connection only; the outer loop
                    // then accepts the next.
                    if (n <= 0) break;
                    // send may take only part of the buffer, so it goes on from where it stopped.
                    // MSG_NOSIGNAL turns a write to a dead connection into an error; the SIGPIPE
                    // sent otherwise would end the test program.
                    for (ssize_t off = 0; off < n;) {
                        const ssize_t w = ::send(c, buf + off, size_t(n - off), MSG_NOSIGNAL);
                        if (w <= 0) break;
                        off += w;
                    }
                }
                ::close(c);
            }
        });
    }
    // The thread must be gone before its socket is closed, as it still polls that descriptor until
    // it sees the flag.
    ~EchoServer() {
        quit_ = true;
        thread_.join();
        ::close(fd_);
    }
    [[nodiscard]] int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    // Set by the thread that destroys the server and read by the echo thread, hence atomic.
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// Gives a connected blocking socket, which the caller closes, or -1.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `data` while reading the echo; what came back before the end, a
// reset or `timeout` without a byte.
struct Echo {
    std::string got;
    // Stays false after an orderly close or a timeout, so those can be told from a reset.
    bool reset = false;
};
// Sends and reads in one loop. Sending everything first could lock up: the echo server would block
// on its own send once nobody reads, stop receiving, and our send would then block too. The
// timeout applies to each wait and not to the whole transfer. The socket is left open for the
// caller.
Echo RoundTrip(int fd, const std::string& data, std::chrono::milliseconds timeout = 3000ms) {
    Echo e;
    size_t sent = 0;
    bool sendDead = false;
    while (e.got.size() < data.size()) {
        // POLLOUT is asked for only while something is left to send. A writable socket would
        // otherwise wake poll at once each time, and the timeout would never run out.
        pollfd p{fd, short(POLLIN | (sent < data.size() && !sendDead ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0) break;
        if ((p.revents & POLLOUT) && sent < data.size() && !sendDead) {
            const ssize_t w = ::send(fd, data.data() + sent, std::min<size_t>(65536, data.size() - sent), MSG_NOSIGNAL);
            if (w > 0) sent += size_t(w);
            // A reset may show first to the sending side; what came before it is still read.
            if (w < 0 && (errno == ECONNRESET || errno == EPIPE)) {
                e.reset = true;
                sendDead = true;
            }
        }
        // Hang-up and error are also met with recv, which hands over bytes that are still buffered
        // or tells how the connection ended.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0) {
                e.reset = e.reset || errno == ECONNRESET;
                break;
            }
            if (n == 0) break;
            e.got.append(buf, size_t(n));
        }
    }
    return e;
}

// The fixed seed gives the same bytes on every call and every run, so a failure can be repeated; a
// shorter string is the start of a longer one.
std::string Random(size_t n) {
    std::mt19937 g(7);
    std::string s(n, '\0');
    for (char& c : s) c = char(g());
    return s;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class Proxy : public ::testing::Test {
protected:
    EchoServer echo_;
    // Declared after echo_, because it needs that server's port and must be destroyed before it.
    FaultProxy proxy_{echo_.port()};
};

TEST_F(Proxy, PassesEveryByteIntactBothWays) {
    ASSERT_TRUE(proxy_.ok());
    const int fd = Connect(proxy_.port());
    ASSERT_GE(fd, 0);
    const std::string data = Random(3 << 20);
    const Echo e = RoundTrip(fd, data);
    ::close(fd);
    EXPECT_EQ(e.got.size(), data.size());
    // Compared as a bool, since EXPECT_EQ would print megabytes of random bytes on a mismatch.
    EXPECT_TRUE(e.got == data);
    // The echo returns as many bytes as it gets, so both directions must count the same 3 MB.
    EXPECT_EQ(proxy_.Forwarded(FaultProxy::Direction::ToServer), data.size());
    EXPECT_EQ(proxy_.Forwarded(FaultProxy::Direction::ToClient), data.size());
    EXPECT_EQ(proxy_.Connections(), 1);
}

TEST_F(Proxy, DelayAddsToEachRoundTripButNotToAStream) {
    proxy_.SetRoundTrip(40ms);
    const int fd = Connect(proxy_.port());
    ASSERT_GE(fd, 0);
    auto t0 = Clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(RoundTrip(fd, "ping").got, "ping");
    const double five = Seconds(t0);
    // Five pings of 40 ms each take at least 200 ms; the upper limit leaves 400 ms for a busy
    // machine.
    EXPECT_GE(five, 0.200);
    EXPECT_LT(five, 0.600);
    // 8 MB streamed: one round trip of delay, not one per chunk.
    const std::string data = Random(8 << 20);
    t0 = Clock::now();
    EXPECT_TRUE(RoundTrip(fd, data).got == data);
    // In pieces of 64 KB, 8 MB is 128 chunks; 40 ms for each would take over 5 s, well beyond this
    // limit.
    EXPECT_LT(Seconds(t0), 1.5);
    ::close(fd);
}

TEST_F(Proxy, BandwidthCapSlowsATransfer) {
    proxy_.SetBandwidth(FaultProxy::Direction::ToClient, 2 << 20);
    const int fd = Connect(proxy_.port());
    const std::string data = Random(1 << 20);
    const auto t0 = Clock::now();
    EXPECT_TRUE(RoundTrip(fd, data).got == data);
    const double s = Seconds(t0);
    // Only the way back is capped: 1 MB at 2 MB a second is about 0.5 s. The lower limit sits
    // slightly under that, the upper one well above.
    EXPECT_GE(s, 0.40);
    EXPECT_LT(s, 2.0);
    ::close(fd);
}

TEST_F(Proxy, ResetComesAfterExactlyTheArmedBytesOnceInEitherDirection) {
    const struct {
        FaultProxy::Direction dir;
        uint64_t n;
    } cases[] = {{FaultProxy::Direction::ToClient, 0},
                 {FaultProxy::Direction::ToClient, 1},
                 {FaultProxy::Direction::ToClient, 70000},
                 {FaultProxy::Direction::ToServer, 12345}};
    // One proxy serves all the cases, so its count of resets must grow by exactly one per case.
    int resets = 0;
    for (const auto& k : cases) {
        const int fd = Connect(proxy_.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(RoundTrip(fd, "hello").got, "hello");  // counted before arming: not in the budget
        proxy_.ResetAfter(k.dir, k.n);
        const std::string data = Random(200000);
        const Echo e = RoundTrip(fd, data);
        ::close(fd);
        EXPECT_TRUE(e.reset) << k.n;
        // What reached the client is the start of the data, never more than armed.
        EXPECT_LE(e.got.size(), k.n) << k.n;
        EXPECT_TRUE(data.compare(0, e.got.size(), e.got) == 0) << k.n;
        // Exact only when the way back is cut. With the way to the server cut after 12345 bytes,
        // part of their echo may still be under way when the reset comes.
        if (k.dir == FaultProxy::Direction::ToClient) {
            EXPECT_EQ(e.got.size(), k.n);
        }
        EXPECT_EQ(proxy_.Resets(), ++resets);
        // Once: the next connection is untouched.
        const int again = Connect(proxy_.port());
        // Nothing is armed again, so this shows that the reset was used up by the connection
        // before.
        EXPECT_TRUE(RoundTrip(again, data).got == data) << k.n;
        ::close(again);
    }
}

TEST_F(Proxy, ResetAfterTextCutsRightAfterTheTextWhereverReadsSplitIt) {
    const std::string text = "<<cut-here-0123456789>>";
    int resets = 0;
    // At the very start, across a 64 KB boundary and far into the stream. The text has 23
    // characters, so from 65530 it ends at 65553, on the far side of 65536.
    for (const size_t at : {size_t(0), size_t(65530), size_t(150000)}) {
        SCOPED_TRACE(at);
        std::string data = Random(200000);
        // Replaces as many bytes as it puts in, so the data stays 200000 long.
        data.replace(at, text.size(), text);
        const int fd = Connect(proxy_.port());
        ASSERT_GE(fd, 0);
        proxy_.ResetAfterText(FaultProxy::Direction::ToClient, text);
        const Echo e = RoundTrip(fd, data);
        ::close(fd);
        EXPECT_TRUE(e.reset);
        // The text itself still arrives whole: for 65530 the client gets 65553 bytes.
        EXPECT_EQ(e.got.size(), at + text.size());
        EXPECT_TRUE(data.compare(0, e.got.size(), e.got) == 0);
        EXPECT_EQ(proxy_.Resets(), ++resets);
    }
}

TEST_F(Proxy, AResetOrStallTakenBackNeverComes) {
    // The "a" of the third case turns up about 390 times in 100000 random bytes, so a watch left
    // armed would surely strike.
    const struct {
        const char* what;
        std::function<void(FaultProxy&)> arm;
    } cases[] = {
        {"reset", [](FaultProxy& p) { p.ResetAfter(FaultProxy::Direction::ToClient, 100); }},
        {"stall", [](FaultProxy& p) { p.StallAfter(FaultProxy::Direction::ToClient, 100); }},
        {"reset after a text", [](FaultProxy& p) { p.ResetAfterText(FaultProxy::Direction::ToClient, "a"); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        k.arm(proxy_);
        proxy_.Disarm();
        const int fd = Connect(proxy_.port());
        ASSERT_GE(fd, 0);
        const std::string data = Random(100000);
        const Echo e = RoundTrip(fd, data);
        ::close(fd);
        EXPECT_FALSE(e.reset);
        EXPECT_TRUE(e.got == data) << e.got.size();
        EXPECT_EQ(proxy_.Resets(), 0);
    }
}

TEST_F(Proxy, StallHoldsDataUntilReleasedAndResetAllDropsEveryConnection) {
    const int fd = Connect(proxy_.port());
    proxy_.StallAfter(FaultProxy::Direction::ToClient, 1000);
    const std::string data = Random(5000);
    // Ends by the timeout: 1000 bytes come through and the other 4000 are held back in the proxy.
    Echo e = RoundTrip(fd, data, 300ms);
    EXPECT_EQ(e.got.size(), 1000u);
    EXPECT_FALSE(e.reset);
    proxy_.Release();
    std::string all = e.got;
    // Reads by hand, because RoundTrip would send the data again. Up to 50 waits of 100 ms bound
    // the loop at about 5 s.
    for (int i = 0; i < 50 && all.size() < data.size(); ++i) {
        char buf[65536];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, size_t(n));
    }
    EXPECT_TRUE(all == data);
    // The stall and its release kept the same connection open.
    EXPECT_EQ(proxy_.OpenConnections(), 1);
    proxy_.ResetAll();
    char b;
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    // Either -1 for the reset or 0 for an end; what must not come is another byte.
    EXPECT_LT(::recv(fd, &b, 1, 0), 1);
    ::close(fd);
}

}  // namespace
