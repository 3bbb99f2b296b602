#pragma once
// A TCP proxy for the tests, on 127.0.0.1, forwarding to a server on
// 127.0.0.1: adds delay per direction, caps bandwidth, resets a connection
// after a number of bytes, or stalls. It runs on a thread of its own inside
// the test and can be changed while connections are open.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quillon::testkit {

class FaultProxy {
public:
    enum class Direction { ToServer = 0, ToClient = 1 };

    // Listens on a free port of 127.0.0.1 and forwards to 127.0.0.1:targetPort.
    explicit FaultProxy(int targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    [[nodiscard]] bool ok() const { return listenFd_ >= 0; }
    [[nodiscard]] int port() const { return port_; }

    // Each byte waits this long before it is passed on; data keeps flowing
    // meanwhile, so a round trip costs the sum of both directions' delays.
    void SetDelay(Direction d, std::chrono::microseconds delay);
    void SetRoundTrip(std::chrono::microseconds rtt);  // half each way
    // Bytes per second in one direction; 0 for no cap.
    void SetBandwidth(Direction d, uint64_t bytesPerSecond);
    // After `bytes` more bytes have been passed on in direction `d` (counted
    // from now over every connection), the connection carrying them is reset
    // on both sides (RST). Once; arm it again for another.
    void ResetAfter(Direction d, uint64_t bytes);
    // After `bytes` more bytes in direction `d`, that direction holds what
    // it gets until Release().
    void StallAfter(Direction d, uint64_t bytes);
    // Resets the connection right after `text` has been passed on in
    // direction `d`, before the next byte: a cut at a point of the protocol
    // rather than at a byte count. Once.
    void ResetAfterText(Direction d, std::string text);
    // Takes back a ResetAfter, ResetAfterText or StallAfter that has not fired yet.
    void Disarm();
    // Stops passing anything on, both directions, until Release().
    void Stall();
    void Release();
    // Resets every open connection now.
    void ResetAll();
    // Accepts no new connection (refuses them with a reset) while on.
    void RefuseNew(bool on);

    [[nodiscard]] uint64_t Forwarded(Direction d) const { return forwarded_[int(d)].load(); }
    [[nodiscard]] int Connections() const { return accepted_.load(); }
    [[nodiscard]] int Resets() const { return resets_.load(); }
    [[nodiscard]] int OpenConnections() const { return open_.load(); }

private:
    struct Settings {
        std::chrono::microseconds delay[2]{};
        uint64_t rate[2]{};
        int64_t resetBudget[2]{-1, -1};  // -1: not armed
        int64_t stallBudget[2]{-1, -1};
        std::string resetText[2];  // empty: not armed
        std::string seen[2];       // the last bytes passed on, for a text cut across reads
        bool stalled[2]{};
        bool resetAll = false;
        bool refuse = false;
    };
    struct Loop;
    void Wake();
    void Run();

    int listenFd_ = -1;
    int port_ = 0;
    int targetPort_ = 0;
    int wakeFd_[2]{-1, -1};
    std::mutex mu_;
    Settings settings_;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> forwarded_[2]{};
    std::atomic<int> accepted_{0}, resets_{0}, open_{0};
    std::thread thread_;
};

}  // namespace quillon::testkit
