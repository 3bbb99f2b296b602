/*
 * Hands one job at a time to a standing thread through state_: Start sets 1, Run does the job and
 * sets 0, and Join spins until then. The destructor joins first, then sets 2 to end the loop.
 */
#include "store/maildir/SideThread.h"

#include <chrono>

namespace quillon::maildir {

namespace {

// Plain loads only: a pause instruction may leave a virtual machine's CPU.
constexpr auto kSpinBeforeSleep = std::chrono::milliseconds(2);

}  // namespace

SideThread::SideThread() {
    thread_ = std::thread([this] { Run(); });
}

SideThread::~SideThread() {
    Join();
    {
        std::lock_guard<std::mutex> l(m_);
        state_.store(2, std::memory_order_release);
    }
    cv_.notify_all();
    thread_.join();
}

void SideThread::Start(std::function<void()> job) {
    job_ = std::move(job);
    // The lock keeps this store from falling between the sleeper's check of state_ and its wait,
    // where the wake-up would be lost.
    std::lock_guard<std::mutex> l(m_);
    state_.store(1, std::memory_order_release);
    if (sleeping_.load(std::memory_order_relaxed)) cv_.notify_all();
}

void SideThread::Join() {
    while (state_.load(std::memory_order_acquire) == 1) {
    }
}

void SideThread::Run() {
    for (;;) {
        const auto idleSince = std::chrono::steady_clock::now();
        for (unsigned spins = 0; state_.load(std::memory_order_acquire) == 0; ++spins) {
            if (spins % 1024 == 1023 && std::chrono::steady_clock::now() - idleSince > kSpinBeforeSleep) {
                std::unique_lock<std::mutex> l(m_);
                sleeping_.store(true, std::memory_order_relaxed);
                cv_.wait(l, [this] { return state_.load(std::memory_order_acquire) != 0; });
                sleeping_.store(false, std::memory_order_relaxed);
            }
        }
        if (state_.load(std::memory_order_acquire) == 2) return;
        job_();
        // Cleared before state_ says idle: the job's captures are gone when Join returns, and
        // Start may then write job_.
        job_ = nullptr;
        state_.store(0, std::memory_order_release);
    }
}

}  // namespace quillon::maildir
