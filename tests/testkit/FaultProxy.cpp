/*
 * Relays bytes between loopback clients and one target port on a single thread, queueing what it
 * reads so that delays, rate caps, resets and stalls can be applied before sending. The setters
 * change settings_ under mu_ and write to a wake pipe, and Run acts on the change in its next
 * pass. A pass sends what is due, rebuilds the poll list, waits, accepts and then reads. The
 * connection list belongs to the thread alone, while the atomic counters can be read from the test
 * without the lock.
 */
#include "testkit/FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace quillon::testkit {

namespace {

using Clock = std::chrono::steady_clock;
// The limit is checked before a read of at most 65536 bytes, so a queue can end up past it by just
// under one read.
constexpr size_t kMaxQueued = 4 << 20;  // stop reading a side this far ahead of the other

// One thread serves all connections, so a send, read or accept that blocked would hold up the
// others too.
void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Without this the kernel may hold small writes back until earlier ones are acknowledged, adding a
// delay the test did not ask for.
void NoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes with a reset instead of an orderly end.
void Abort(int fd) {
    if (fd < 0) return;
    // Linger on with a time of zero makes close drop unsent data and send RST.
    const linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// The bytes of one read. A partial send only moves off forward, and the rest stays at the front of
// the queue.
struct Chunk {
    // Fixed when the bytes are read, so a later SetDelay affects only data read after it.
    Clock::time_point due;
    std::string data;
    size_t off = 0;
};

// One direction of one connection: queued is the number of bytes in q not yet sent, and eof turns
// into shut only once q is empty.
struct Pipe {
    std::deque<Chunk> q;
    size_t queued = 0;
    bool eof = false;   // the reading side ended
    bool shut = false;  // the end was passed on
    // Bytes that may go out now under the rate cap; fractions are kept between passes.
    double tokens = 0;
    Clock::time_point refilled = Clock::now();
};

// pipe[d] is filled from fd[d] and written to fd[1 - d]. Both descriptors are closed together, and
// dead marks the entry for removal.
struct Conn {
    int fd[2]{-1, -1};  // [0] client, [1] server
    Pipe pipe[2];       // [0] client -> server, [1] server -> client
    bool dead = false;
    // A reset waits until the bytes before it have reached the peer: a reset
    // drops whatever the kernel has not sent yet.
    int resetSide = -1;
    // Latest time for the reset, for a peer that does not take its bytes.
    Clock::time_point resetBy{};
};

// Bytes in the socket's send queue that the peer has not acknowledged. A failed ioctl counts as
// none, so a pending reset does not wait on it.
size_t Unsent(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 && n > 0 ? size_t(n) : 0;
}

}  // namespace

struct FaultProxy::Loop {
    std::list<Conn> conns;
};

// Binding with port 0 lets the kernel pick a free port, which getsockname then reads back. On
// failure listenFd_ becomes -1, so ok() is false and no thread starts.
FaultProxy::FaultProxy(int targetPort) : targetPort_(targetPort) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe2(wakeFd_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    NonBlocking(listenFd_);
    // Started last, because Run uses the listening socket and the wake pipe from its first pass.
    thread_ = std::thread([this] { Run(); });
}

// The flag is set before the wake, so the thread sees it when poll returns. The descriptors are
// closed after the join because Run uses them until it ends.
FaultProxy::~FaultProxy() {
    quit_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : wakeFd_)
        if (fd >= 0) ::close(fd);
}

// The pipe does not block. If it is full the byte is lost, but then poll has something to return
// for anyway.
void FaultProxy::Wake() {
    if (wakeFd_[1] >= 0) {
        const char c = 1;
        (void)!::write(wakeFd_[1], &c, 1);
    }
}

void FaultProxy::SetDelay(Direction d, std::chrono::microseconds delay) {
    std::lock_guard l(mu_);
    settings_.delay[int(d)] = delay;
    Wake();
}

// The second half takes the remainder, so 5 us becomes 2 us and 3 us. SetDelay locks mu_ itself,
// so the lock must not be held here.
void FaultProxy::SetRoundTrip(std::chrono::microseconds rtt) {
    SetDelay(Direction::ToServer, rtt / 2);
    SetDelay(Direction::ToClient, rtt - rtt / 2);
}

void FaultProxy::SetBandwidth(Direction d, uint64_t bytesPerSecond) {
    std::lock_guard l(mu_);
    settings_.rate[int(d)] = bytesPerSecond;
    Wake();
}

void FaultProxy::ResetAfter(Direction d, uint64_t bytes) {
    std::lock_guard l(mu_);
    settings_.resetBudget[int(d)] = int64_t(bytes);
    Wake();
}

// Forgetting the bytes seen so far keeps the new text from matching across data passed on before
// this call.
void FaultProxy::ResetAfterText(Direction d, std::string text) {
    std::lock_guard l(mu_);
    settings_.resetText[int(d)] = std::move(text);
    settings_.seen[int(d)].clear();
    Wake();
}

void FaultProxy::StallAfter(Direction d, uint64_t bytes) {
    std::lock_guard l(mu_);
    settings_.stallBudget[int(d)] = int64_t(bytes);
    Wake();
}

// A stall already in force stays; only Release ends it.
void FaultProxy::Disarm() {
    std::lock_guard l(mu_);
    for (int d = 0; d < 2; ++d) {
        settings_.resetBudget[d] = settings_.stallBudget[d] = -1;
        settings_.resetText[d].clear();
    }
    Wake();
}

void FaultProxy::Stall() {
    std::lock_guard l(mu_);
    settings_.stalled[0] = settings_.stalled[1] = true;
    Wake();
}

void FaultProxy::Release() {
    std::lock_guard l(mu_);
    settings_.stalled[0] = settings_.stalled[1] = false;
    settings_.stallBudget[0] = settings_.stallBudget[1] = -1;
    Wake();
}

// Only leaves a request: Run does the resets on its own thread, so they may come after this
// returns.
void FaultProxy::ResetAll() {
    std::lock_guard l(mu_);
    settings_.resetAll = true;
    Wake();
}

void FaultProxy::RefuseNew(bool on) {
    std::lock_guard l(mu_);
    settings_.refuse = on;
    Wake();
}

void FaultProxy::Run() {
    Loop loop;
    // Closes both sides with a reset but leaves the entry in the list, so loops over it and the
    // poll slots matched to it stay valid.
    auto kill = [&](Conn& c) {
        if (c.dead) return;
        Abort(c.fd[0]);
        Abort(c.fd[1]);
        c.fd[0] = c.fd[1] = -1;
        c.dead = true;
        --open_;
    };
    std::vector<pollfd> fds;
    while (!quit_) {
        const Clock::time_point now = Clock::now();
        // Upper limit for one wait; the steps below pull it in when something is due sooner.
        Clock::time_point wakeAt = now + std::chrono::milliseconds(200);
        {
            std::unique_lock l(mu_);
            if (settings_.resetAll) {
                settings_.resetAll = false;
                for (Conn& c : loop.conns)
                    if (!c.dead) {
                        ++resets_;  // counted first: the client may look as soon as it sees the reset
                        kill(c);
                    }
            }
            // Pass on what is due, within the caps and the armed budgets.
            for (Conn& c : loop.conns) {
                // A pending reset stops both directions. No poll event tells when the send queue
                // has drained, so it is checked again every millisecond.
                if (!c.dead && c.resetSide >= 0) {
                    if (Unsent(c.fd[c.resetSide]) == 0 || now >= c.resetBy) {
                        ++resets_;  // counted first: the client may look as soon as it sees the reset
                        kill(c);
                    } else {
                        wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(1));
                    }
                    continue;
                }
                for (int d = 0; d < 2 && !c.dead; ++d) {
                    Pipe& p = c.pipe[d];
                    // Tokens grow with the time passed, up to a burst of 10 ms worth or 4096
                    // bytes, whichever is more: 1000000 bytes per second allows 10000, and 100000
                    // allows 4096.
                    if (settings_.rate[d] > 0) {
                        const double secs = std::chrono::duration<double>(now - p.refilled).count();
                        const double burst = std::max(4096.0, double(settings_.rate[d]) / 100);
                        p.tokens = std::min(burst, p.tokens + secs * double(settings_.rate[d]));
                    }
                    // Moved on without a cap too, so a cap set later gives no credit for the time
                    // before it.
                    p.refilled = now;
                    while (!p.q.empty() && !c.dead) {
                        if (settings_.stalled[d]) break;
                        Chunk& ch = p.q.front();
                        if (ch.due > now) {
                            wakeAt = std::min(wakeAt, ch.due);
                            break;
                        }
                        size_t n = ch.data.size() - ch.off;
                        if (settings_.rate[d] > 0) {
                            // Come back when about 1024 bytes have been earned: at 102400 bytes
                            // per second that is 10 ms.
                            if (p.tokens < 1) {
                                wakeAt = std::min(wakeAt, now + std::chrono::microseconds(
                                                                    int64_t(1e6 * 1024 / double(settings_.rate[d]))));
                                break;
                            }
                            n = std::min(n, size_t(p.tokens));
                        }
                        if (const std::string& text = settings_.resetText[d]; !text.empty()) {
                            // Where the text ends in this chunk, counting what went before it.
                            const std::string& seen = settings_.seen[d];
                            // With the text "DONE", "DO" already seen and "NE!" in this chunk, the
                            // match is at 0 and the budget becomes 0 + 4 - 2 = 2, so "NE" still
                            // goes out and "!" does not.
                            const std::string look = seen + ch.data.substr(ch.off, n);
                            if (const size_t at = look.find(text); at != std::string::npos) {
                                settings_.resetBudget[d] = int64_t(at + text.size() - seen.size());
                                settings_.resetText[d].clear();
                            }
                        }
                        if (settings_.resetBudget[d] >= 0) n = std::min(n, size_t(settings_.resetBudget[d]));
                        if (settings_.stallBudget[d] >= 0) n = std::min(n, size_t(settings_.stallBudget[d]));
                        // Chunks in the queue are never empty and at least one token is left here,
                        // so zero means that a budget is used up. If both are, the reset wins.
                        if (n == 0) {
                            if (settings_.resetBudget[d] == 0) {
                                settings_.resetBudget[d] = -1;
                                // The side that received the counted bytes; its send queue has to
                                // drain first.
                                c.resetSide = 1 - d;
                                c.resetBy = now + std::chrono::seconds(2);
                                break;
                            } else if (settings_.stallBudget[d] == 0) {
                                settings_.stallBudget[d] = -1;
                                settings_.stalled[d] = true;
                            }
                            continue;
                        }
                        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
                        // SIGPIPE that would end the test.
                        const ssize_t w = ::send(c.fd[1 - d], ch.data.data() + ch.off, n, MSG_NOSIGNAL);
                        if (w < 0) {
                            // A full socket or a signal leaves the chunk queued for a later pass;
                            // other errors end both sides.
                            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) kill(c);
                            break;
                        }
                        ch.off += size_t(w);
                        p.queued -= size_t(w);
                        forwarded_[d] += uint64_t(w);
                        // A text cut across sends can have at most its size minus one bytes in the
                        // earlier part, so for four bytes the last three are kept.
                        if (const size_t keep = settings_.resetText[d].size(); keep > 1) {
                            std::string& seen = settings_.seen[d];
                            seen.append(ch.data, ch.off - size_t(w), size_t(w));
                            if (seen.size() >= keep) seen.erase(0, seen.size() - (keep - 1));
                        }
                        if (settings_.rate[d] > 0) p.tokens -= double(w);
                        if (settings_.resetBudget[d] > 0) settings_.resetBudget[d] -= w;
                        if (settings_.stallBudget[d] > 0) settings_.stallBudget[d] -= w;
                        // ch is gone after the pop; only the local w and n may be used from here
                        // on.
                        if (ch.off == ch.data.size()) p.q.pop_front();
                        if (size_t(w) < n) break;  // the socket is full
                    }
                    // Passes the end on only after the queued bytes. The other direction can go
                    // on, as TCP allows closing one half.
                    if (!c.dead && p.q.empty() && p.eof && !p.shut) {
                        ::shutdown(c.fd[1 - d], SHUT_WR);
                        p.shut = true;
                    }
                }
                if (!c.dead && c.pipe[0].shut && c.pipe[1].shut) {
                    ::close(c.fd[0]);
                    ::close(c.fd[1]);
                    c.fd[0] = c.fd[1] = -1;
                    c.dead = true;
                    --open_;
                }
            }
            // Removed before the poll list is built, so its slots match the list; connections
            // killed further down stay until the next pass.
            loop.conns.remove_if([](const Conn& c) { return c.dead; });
        }

        fds.clear();
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakeFd_[0], POLLIN, 0});
        // Two slots for each connection, in list order from index 2; the read loop below counts on
        // this layout.
        for (Conn& c : loop.conns)
            for (int side = 0; side < 2; ++side) {
                // Read side `side` feeds pipe[side]; pipe[1 - side] writes to it.
                short ev = 0;
                if (c.resetSide >= 0) {  // nothing more in or out before the reset
                    fds.push_back({c.fd[side], 0, 0});
                    continue;
                }
                // Not reading a side that is too far ahead lets the kernel buffers fill, and TCP
                // then slows the sender.
                if (!c.pipe[side].eof && c.pipe[side].queued < kMaxQueued) ev |= POLLIN;
                const Pipe& out = c.pipe[1 - side];
                // Asked for only when the front chunk is due; a writable socket would otherwise
                // end the wait at once during the delay.
                if (!out.q.empty() && out.q.front().due <= Clock::now()) ev |= POLLOUT;
                fds.push_back({c.fd[side], ev, 0});
            }
        // The cast drops the fraction, so one millisecond is added to keep poll from waking early:
        // 2.7 ms becomes 3.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
        const int r = ::poll(fds.data(), fds.size(), int(std::max<int64_t>(0, wait + 1)));
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char b[64];
            // Emptied completely, so several changes made together cost one pass.
            while (::read(wakeFd_[0], b, sizeof b) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int cfd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (cfd < 0) break;
                bool refuse;
                {
                    // Held only for the copy, as the connect below can block and the setters need
                    // the lock.
                    std::lock_guard l(mu_);
                    refuse = settings_.refuse;
                }
                // A refusal takes the same path as a failed connect: the client is accepted and
                // then reset, and no counter changes.
                const int sfd = refuse ? -1 : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(targetPort_));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // Connected while still blocking, so the result is known here; a non-blocking
                // connect could return before it was.
                if (sfd < 0 || ::connect(sfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    if (sfd >= 0) ::close(sfd);
                    Abort(cfd);
                    continue;
                }
                for (int fd : {cfd, sfd}) {
                    NonBlocking(fd);
                    NoDelay(fd);
                }
                Conn c;
                c.fd[0] = cfd;
                c.fd[1] = sfd;
                // New entries go behind those that have poll slots, so the read loop skips them
                // until the next pass.
                loop.conns.push_back(std::move(c));
                ++accepted_;
                ++open_;
            }
        }
        // Read what came in; it is due after this direction's delay.
        size_t i = 2;
        for (Conn& c : loop.conns) {
            for (int side = 0; side < 2; ++side, ++i) {
                // Hangups and errors are read too, since recv tells an orderly end from a reset.
                if (c.dead || i >= fds.size() || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (!(fds[i].events & POLLIN)) continue;
                std::chrono::microseconds delay;
                {
                    std::lock_guard l(mu_);
                    delay = settings_.delay[side];
                }
                char buf[65536];
                const ssize_t n = ::recv(c.fd[side], buf, sizeof buf, 0);
                if (n > 0) {
                    c.pipe[side].q.push_back({Clock::now() + delay, std::string(buf, size_t(n)), 0});
                    c.pipe[side].queued += size_t(n);
                } else if (n == 0) {
                    // Bytes already queued are still delivered before the end is passed on.
                    c.pipe[side].eof = true;
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    // A reset from one side is passed on as a reset.
                    kill(c);
                }
            }
        }
    }
    // Connections left at the end are reset as well, without being counted in resets_.
    for (Conn& c : loop.conns)
        if (!c.dead) kill(c);
}

}  // namespace quillon::testkit
