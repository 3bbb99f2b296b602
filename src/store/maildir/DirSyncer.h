#pragma once
// Syncs changed directories on a thread of its own: a directory's
// fdatasync waits for the disk, and a run of moves need not wait with it.
// Each descriptor handed over is synced, then closed; Drain waits for all.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

class DirSyncer {
public:
    explicit DirSyncer(SysCalls& sys);
    ~DirSyncer();  // drains first
    DirSyncer(const DirSyncer&) = delete;
    DirSyncer& operator=(const DirSyncer&) = delete;

    void Sync(std::vector<UniqueFd> dirs);
    void Drain();

private:
    void Run();

    SysCalls& sys_;
    std::mutex m_;
    std::condition_variable cv_, idle_;
    std::deque<std::vector<UniqueFd>> queue_;
    bool busy_ = false, quit_ = false;
    std::thread thread_;
};

}  // namespace quillon::maildir
