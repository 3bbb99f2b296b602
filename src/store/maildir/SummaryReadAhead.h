#pragma once
// Reads the summaries of the messages a caller is about to ask for on worker
// threads, so that a caller walking a folder in order finds each one ready.
// Only a hint: a summary is handed out only for the exact file it was read
// from, and anything unexpected makes the caller read the file itself.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/maildir/ItemSummary.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

class SummaryReadAhead {
public:
    // `threads` 0: one fewer than the machine's cores, at least one, at most eight.
    explicit SummaryReadAhead(unsigned threads = 0, size_t depth = 256);
    ~SummaryReadAhead();
    SummaryReadAhead(const SummaryReadAhead&) = delete;
    SummaryReadAhead& operator=(const SummaryReadAhead&) = delete;

    // Position the next Queue() call stands for (0 before the first).
    [[nodiscard]] int64_t QueuedUpTo() const { return queuedUpTo_; }
    // How many more to queue now: none until half the window is used up, so
    // that the workers are woken once per batch rather than once per item.
    [[nodiscard]] size_t Wanted() const { return ahead_.size() <= depth_ / 2 ? depth_ - ahead_.size() : 0; }
    // Reads message `position` (positions rise by one per call): the file
    // `name` (its listed sub-directory and name, which identify that very
    // file) below the folder's directory `dir`, a descriptor the jobs share
    // (the store's own may be closed meanwhile). Held back until Flush().
    void Queue(int64_t position, std::shared_ptr<const UniqueFd> dir, std::string name);
    // Hands what was queued to the workers.
    void Flush();
    // The summary of message `position` when it was read ahead from the file
    // listed as `sub`/`file`; empty otherwise (then everything queued is dropped and
    // the next Queue may start anywhere). Summaries of files that could not be
    // read are not handed out: the caller looks for the file itself.
    [[nodiscard]] std::optional<ItemSummary> Take(int64_t position, std::string_view sub, std::string_view file);
    // Drops everything queued.
    void Reset();

private:
    struct Job {
        int64_t position = 0;
        std::shared_ptr<const UniqueFd> dir;
        std::string name;
        bool done = false;
        ItemSummary summary;
    };

    void Work();

    size_t depth_;
    unsigned threads_;
    std::vector<std::thread> workers_;
    std::deque<std::shared_ptr<Job>> ahead_;   // in position order; the window thread's own
    std::vector<std::shared_ptr<Job>> batch_;  // queued, not yet handed over
    int64_t queuedUpTo_ = 0;

    std::mutex m_;
    std::condition_variable work_;   // a job was queued, or stop
    std::condition_variable ready_;  // a job is done
    std::deque<std::shared_ptr<Job>> todo_;
    bool stop_ = false;
};

}  // namespace quillon::maildir
