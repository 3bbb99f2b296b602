/*
 * Syncs changed directories on a background thread, so callers of Sync need not wait for the disk.
 * Batches are handled in order; Drain blocks until none is queued or running, and the destructor
 * drains before it stops the thread.
 */
#include "store/maildir/DirSyncer.h"

namespace quillon::maildir {

DirSyncer::DirSyncer(SysCalls& sys) : sys_(sys) {
    thread_ = std::thread([this] { Run(); });
}

DirSyncer::~DirSyncer() {
    Drain();
    {
        std::lock_guard<std::mutex> l(m_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void DirSyncer::Sync(std::vector<UniqueFd> dirs) {
    if (dirs.empty()) return;
    {
        std::lock_guard<std::mutex> l(m_);
        queue_.push_back(std::move(dirs));
    }
    cv_.notify_one();
}

void DirSyncer::Drain() {
    std::unique_lock<std::mutex> l(m_);
    idle_.wait(l, [this] { return queue_.empty() && !busy_; });
}

void DirSyncer::Run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        std::vector<UniqueFd> dirs = std::move(queue_.front());
        queue_.pop_front();
        // Marks the batch that has left the queue but is not yet synced; without it Drain could
        // return too early.
        busy_ = true;
        l.unlock();
        for (UniqueFd& d : dirs) (void)sys_.Fdatasync(d.get());  // best effort: the changes themselves are done
        dirs.clear();                                            // closed here, off the caller's thread
        l.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace quillon::maildir
