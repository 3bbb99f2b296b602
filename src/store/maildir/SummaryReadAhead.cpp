#include "store/maildir/SummaryReadAhead.h"

#include <algorithm>

namespace quillon::maildir {

SummaryReadAhead::SummaryReadAhead(unsigned threads, size_t depth) : depth_(std::max<size_t>(depth, 1)) {
    if (threads == 0) {
        // May be 0 when the count is unknown, which ends up as one thread.
        const unsigned cores = std::thread::hardware_concurrency();
        threads = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 8u);
    }
    threads_ = threads;
}

SummaryReadAhead::~SummaryReadAhead() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
        todo_.clear();
    }
    work_.notify_all();
    // A worker in the middle of a read finishes it first, so this can block for that long.
    for (std::thread& t : workers_) t.join();
}

void SummaryReadAhead::Queue(int64_t position, std::shared_ptr<const UniqueFd> dir, std::string name) {
    // Threads start with the first job: a collection asked for one item never has any.
    if (workers_.empty())
        for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
    auto job = std::make_shared<Job>();
    job->position = position;
    job->dir = std::move(dir);
    job->name = std::move(name);
    ahead_.push_back(job);
    batch_.push_back(std::move(job));
    queuedUpTo_ = position;
}

void SummaryReadAhead::Flush() {
    if (batch_.empty()) return;
    {
        std::lock_guard lock(m_);
        for (auto& j : batch_) todo_.push_back(std::move(j));
    }
    batch_.clear();
    work_.notify_all();
}

namespace {
// Whether `key` (sub/file) is what the job was listed as.
bool Names(std::string_view key, std::string_view sub, std::string_view file) {
    // Comparing lengths first keeps key[sub.size()] in range: "cur/a1" has 6 = 3 + 1 + 2
    // characters.
    return key.size() == sub.size() + 1 + file.size() && key.substr(0, sub.size()) == sub && key[sub.size()] == '/' &&
           key.substr(sub.size() + 1) == file;
}
}  // namespace

std::optional<ItemSummary> SummaryReadAhead::Take(int64_t position, std::string_view sub, std::string_view file) {
    while (!ahead_.empty() && ahead_.front()->position < position) ahead_.pop_front();  // skipped: unused
    if (ahead_.empty() || ahead_.front()->position != position || !Names(ahead_.front()->name, sub, file)) {
        Reset();
        return std::nullopt;
    }
    std::shared_ptr<Job> job = std::move(ahead_.front());
    ahead_.pop_front();
    std::unique_lock lock(m_);
    if (!job->done) {
        // Not started yet: read it here rather than wait behind the others.
        auto it = std::find(todo_.begin(), todo_.end(), job);
        if (it != todo_.end()) {
            todo_.erase(it);
            lock.unlock();
            job->summary = ReadSummaryAt(job->dir->get(), job->name);
            job->done = true;
            lock.lock();
        }
        ready_.wait(lock, [&] { return job->done; });
    }
    lock.unlock();
    // The jobs behind an unreadable file stay queued, unlike after a mismatch.
    if (!job->summary.readable) return std::nullopt;
    return std::move(job->summary);
}

// Reads under way are not stopped; the worker's shared_ptr keeps its job alive and the result is
// dropped with it.
void SummaryReadAhead::Reset() {
    {
        std::lock_guard lock(m_);
        todo_.clear();
    }
    batch_.clear();
    ahead_.clear();
    queuedUpTo_ = 0;
}

void SummaryReadAhead::Work() {
    std::unique_lock lock(m_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !todo_.empty(); });
        if (stop_) return;
        std::shared_ptr<Job> job = std::move(todo_.front());
        todo_.pop_front();
        // The file is read unlocked so that other workers and Take() can go on; the result is
        // published under the lock again.
        lock.unlock();
        ItemSummary s = ReadSummaryAt(job->dir->get(), job->name);
        lock.lock();
        job->summary = std::move(s);
        job->done = true;
        ready_.notify_all();
    }
}

}  // namespace quillon::maildir
