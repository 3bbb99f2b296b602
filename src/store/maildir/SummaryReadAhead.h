#pragma once
// Reads the summaries of the messages a caller is about to ask for on worker
// threads, so that a caller walking a folder in order finds each one ready.
// Only a hint: a summary is handed out only for the exact file it was read
// from, and anything unexpected makes the caller read the file itself.
//
// Work travels in chunks of a few consecutive messages: one name block, one
// wake-up and one hand-over per chunk, never a heap object per message. A
// chunk taken to its end is filled again for later messages, its summaries'
// strings keeping their room.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/maildir/ItemSummary.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

// Consecutive messages of one folder, read by one thread.
struct ReadChunk {
    static constexpr uint32_t kSize = 16;
    enum State : uint32_t { kQueued, kReading, kDone };
    // kDone also while the chunk is being filled or after it was called off:
    // a worker claims only a queued chunk.
    std::atomic<uint32_t> state{kDone};
    int64_t first = 0;  // position of message 0
    uint32_t count = 0;
    std::shared_ptr<const UniqueFd> dir;  // the folder's directory, the chunk's own
    std::string names;                    // "sub/file\0" back to back
    uint32_t at[kSize] = {};              // where each name starts in `names`
    ItemSummary out[kSize];

    [[nodiscard]] bool Claim() {
        uint32_t queued = kQueued;
        return state.compare_exchange_strong(queued, kReading, std::memory_order_acq_rel);
    }
    // Reads every message of a claimed chunk and marks it done.
    void ReadAll();
    [[nodiscard]] std::string_view Name(uint32_t i) const { return names.c_str() + at[i]; }
};

// The worker threads of one store, shared by its folders' read-aheads.
class SummaryReaders {
public:
    // `threads` 0: one fewer than the machine's cores, at least one, at most eight
    // (more read no faster: the window thread takes them one by one, and
    // each worker keeps an arena and caches of its own).
    explicit SummaryReaders(unsigned threads = 0);
    ~SummaryReaders();
    SummaryReaders(const SummaryReaders&) = delete;
    SummaryReaders& operator=(const SummaryReaders&) = delete;

    [[nodiscard]] unsigned Threads() const { return threads_; }
    // Hands queued chunks to the workers (started with the first ones).
    void Submit(std::vector<std::shared_ptr<ReadChunk>>& chunks);
    // Until a worker has read the chunk it claimed.
    void WaitFor(const ReadChunk& c);

private:
    void Work();

    unsigned threads_;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable work_;
    // A chunk is done; told only while someone waits (a mutex and a count
    // rather than an atomic wait: libstdc++ 12's can miss a wake-up).
    std::condition_variable done_;
    int waiting_ = 0;
    // May hold a chunk called off, or refilled and queued again: only a
    // successful Claim() counts.
    std::deque<std::shared_ptr<ReadChunk>> todo_;
    bool stop_ = false;
};

class SummaryReadAhead {
public:
    // `depth` 0: a few chunks per worker.
    explicit SummaryReadAhead(std::shared_ptr<SummaryReaders> readers, size_t depth = 0);
    ~SummaryReadAhead();
    SummaryReadAhead(const SummaryReadAhead&) = delete;
    SummaryReadAhead& operator=(const SummaryReadAhead&) = delete;

    // Position the next Queue() call stands for (0 before the first).
    [[nodiscard]] int64_t QueuedUpTo() const { return queuedUpTo_; }
    // How many more to queue now: none until half the window is used up, so
    // that the workers are woken once per stretch rather than once per item.
    [[nodiscard]] size_t Wanted() const;
    // Reads message `position` (positions rise by one per call): the file
    // listed as `sub`/`file` (which identify that very file) below the
    // folder's directory `dir` (the store's own may be closed meanwhile).
    // Held back until Flush().
    void Queue(int64_t position, const std::shared_ptr<const UniqueFd>& dir, std::string_view sub,
               std::string_view file);
    // Hands what was queued to the workers.
    void Flush();
    // The summary of message `position` when it was read ahead from the file
    // listed as `sub`/`file`, valid until the next call; null otherwise (then
    // everything queued is dropped and the next Queue may start anywhere).
    // Summaries of files that could not be read are not handed out: the
    // caller looks for the file itself.
    [[nodiscard]] const ItemSummary* Take(int64_t position, std::string_view sub, std::string_view file);
    // Drops everything queued.
    void Reset();

private:
    // Off the queue: kept for refilling unless a worker is still at it.
    void Retire(std::shared_ptr<ReadChunk>&& c);

    std::shared_ptr<SummaryReaders> readers_;
    size_t depth_;
    std::deque<std::shared_ptr<ReadChunk>> ahead_;   // in position order, the unflushed ones last
    std::vector<std::shared_ptr<ReadChunk>> batch_;  // queued, not yet handed over
    std::vector<std::shared_ptr<ReadChunk>> spare_;  // taken to their end, to fill again
    int64_t queuedUpTo_ = 0;
    int64_t takenUpTo_ = 0;  // the last position asked for
};

}  // namespace quillon::maildir
