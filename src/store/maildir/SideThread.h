#pragma once
// One thread that runs one job at a time beside its owner's, started and
// joined often (once per batch of changes): between jobs it spins a
// little before it sleeps, so that a job a moment later starts at once.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillon::maildir {

class SideThread {
public:
    SideThread();
    ~SideThread();
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Runs `job` on the thread; the previous job must have been joined.
    void Start(std::function<void()> job);
    // Returns once the job has ended; what it wrote is then visible here.
    void Join();

private:
    void Run();

    std::function<void()> job_;
    std::atomic<int> state_{0};  // 0 idle, 1 a job is posted or runs, 2 quit
    std::atomic<bool> sleeping_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};

}  // namespace quillon::maildir
