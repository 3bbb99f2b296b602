#pragma once
// A TCP proxy on 127.0.0.1 in front of a test server that, once armed,
// resets the next connection after the server has sent it a given number
// of bytes; connections after that one pass untouched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace quillon::imaptest {

class FaultProxy {
public:
    explicit FaultProxy(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~FaultProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }
    [[nodiscard]] int port() const { return port_; }
    // The connection open now (or the next one) is reset once the server
    // has sent it `bytes` more bytes.
    void Arm(int64_t bytes) {
        cutAfter_ = bytes;
        sent_ = 0;
        fired_ = false;
        armed_ = true;
    }
    [[nodiscard]] bool Fired() const { return fired_; }
    // Bytes the server sent since the last Arm (through any connection).
    [[nodiscard]] int64_t Sent() const { return sent_; }
    void Disarm() { armed_ = false; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(serverPort_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            Pump(client, server);
            ::close(client);
            ::close(server);
        }
    }
    // One connection at a time: the store under test holds one.
    void Pump(int client, int server) {
        char buf[16384];
        int64_t sinceArm = 0;
        bool wasArmed = false;
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0 || ::send(server, buf, size_t(n), MSG_NOSIGNAL) != n) return;
            }
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0) return;
                if (armed_ && !wasArmed) {
                    wasArmed = true;
                    sinceArm = 0;
                }
                if (armed_) {
                    const int64_t room = cutAfter_ - sinceArm;
                    if (room < n) {
                        if (room > 0) (void)::send(client, buf, size_t(room), MSG_NOSIGNAL);
                        armed_ = false;
                        fired_ = true;
                        linger l{1, 0};  // a reset, as a dropped network gives
                        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                        return;
                    }
                    sinceArm += n;
                }
                sent_ += n;
                if (::send(client, buf, size_t(n), MSG_NOSIGNAL) != n) return;
            }
        }
    }

    int serverPort_;
    int listen_ = -1;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false}, armed_{false}, fired_{false};
    std::atomic<int64_t> cutAfter_{0}, sent_{0};
};

}  // namespace quillon::imaptest
