/*
 * Passes chunks of message names from a folder's walker to shared workers and gets filled
 * summaries back. Queue fills chunks, Flush marks them queued and submits them, and Take matches
 * the front chunk against the message asked for. The chunk's atomic state decides who reads it:
 * whoever wins Claim, worker or caller, does so, and the others keep off. Chunks passed by go
 * through Retire to be filled again, and a mismatch drops the whole queue.
 */
#include "store/maildir/SummaryReadAhead.h"

#include <algorithm>
#include <cstdint>

#include "store/maildir/SideBySide.h"

namespace quillon::maildir {
namespace {
// Into `to`, reusing its strings' room (the chunk's summaries are filled
// again and again; handing over fresh strings would free them on another
// thread than the one that made them).
void CopyInto(ItemSummary& to, const ItemSummary& s) {
    to.readable = s.readable;
    to.itemClass = s.itemClass;
    to.subject.assign(s.subject);
    to.senderName.assign(s.senderName);
    to.hasSender = s.hasSender;
    to.body.assign(s.body);
    to.receivedTime = s.receivedTime;
    to.end = s.end;
    to.dueDate = s.dueDate;
    to.dateCompleted = s.dateCompleted;
    to.lastModificationTime = s.lastModificationTime;
    to.size = s.size;
}
}  // namespace

void ReadChunk::ReadAll() {
    const int fd = dir->get();
    for (uint32_t i = 0; i < count; ++i) CopyInto(out[i], ReadSummaryAt(fd, names.c_str() + at[i]));
    // Release pairs with the acquire loads in WaitFor and Retire, so whoever sees kDone there also
    // sees the summaries.
    state.store(kDone, std::memory_order_release);
}

SummaryReaders::SummaryReaders(unsigned threads) { threads_ = threads ? threads : unsigned(CountThreads(SIZE_MAX)); }

SummaryReaders::~SummaryReaders() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
        todo_.clear();
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void SummaryReaders::Submit(std::vector<std::shared_ptr<ReadChunk>>& chunks) {
    if (chunks.empty()) return;
    {
        std::lock_guard lock(m_);
        // Threads start with the first chunk: a store only browsed never has any.
        if (workers_.empty())
            for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
        for (auto& c : chunks) todo_.push_back(std::move(c));
    }
    chunks.clear();
    work_.notify_all();
}

void SummaryReaders::Work() {
    std::unique_lock lock(m_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !todo_.empty(); });
        if (stop_) return;
        std::shared_ptr<ReadChunk> c = std::move(todo_.front());
        todo_.pop_front();
        lock.unlock();
        const bool read = c->Claim();
        if (read) c->ReadAll();
        // Dropped outside the lock: this may be the last reference, and freeing the chunk would
        // hold up the others.
        c.reset();
        lock.lock();
        // Stored done before the lock is taken: a waiter either saw it or
        // is waiting now.
        if (read && waiting_ > 0) done_.notify_all();
    }
}

void SummaryReaders::WaitFor(const ReadChunk& c) {
    std::unique_lock lock(m_);
    ++waiting_;
    // done_ is told of whichever chunk was finished, so this one's own state is checked at each
    // wake-up.
    done_.wait(lock, [&] { return c.state.load(std::memory_order_acquire) == ReadChunk::kDone; });
    --waiting_;
}

SummaryReadAhead::SummaryReadAhead(std::shared_ptr<SummaryReaders> readers, size_t depth)
    : readers_(std::move(readers)),
      depth_(depth ? depth : std::max<size_t>(256, size_t(readers_->Threads()) * ReadChunk::kSize * 4)) {}

SummaryReadAhead::~SummaryReadAhead() { Reset(); }

size_t SummaryReadAhead::Wanted() const {
    const size_t ahead = size_t(std::max<int64_t>(queuedUpTo_ - takenUpTo_, 0));
    // With depth 256, 100 ahead asks for 156 more, while 129 ahead asks for none.
    return ahead <= depth_ / 2 ? depth_ - ahead : 0;
}

void SummaryReadAhead::Queue(int64_t position, const std::shared_ptr<const UniqueFd>& dir, std::string_view sub,
                             std::string_view file) {
    ReadChunk* c = batch_.empty() ? nullptr : batch_.back().get();
    // Take finds a message by its distance from first, so a chunk must be gapless: after first 10
    // and count 3 only position 13 fits.
    if (!c || c->count == ReadChunk::kSize || c->dir != dir || c->first + c->count != position) {
        std::shared_ptr<ReadChunk> fresh;
        if (!spare_.empty()) {
            fresh = std::move(spare_.back());
            spare_.pop_back();
        } else {
            fresh = std::make_shared<ReadChunk>();
        }
        fresh->first = position;
        fresh->count = 0;
        fresh->dir = dir;
        fresh->names.clear();
        ahead_.push_back(fresh);
        batch_.push_back(std::move(fresh));
        c = batch_.back().get();
    }
    // Offsets, not pointers, since names may move as it grows; after "cur/a" the next name starts
    // at 6.
    c->at[c->count++] = uint32_t(c->names.size());
    c->names.append(sub).append(1, '/').append(file).append(1, '\0');
    queuedUpTo_ = position;
}

void SummaryReadAhead::Flush() {
    for (const auto& c : batch_) c->state.store(ReadChunk::kQueued, std::memory_order_release);
    readers_->Submit(batch_);
    batch_.clear();
}

namespace {
// Whether `key` (sub/file) is what the message was listed as.
bool Names(std::string_view key, std::string_view sub, std::string_view file) {
    return key.size() == sub.size() + 1 + file.size() && key.substr(0, sub.size()) == sub && key[sub.size()] == '/' &&
           key.substr(sub.size() + 1) == file;
}
}  // namespace

const ItemSummary* SummaryReadAhead::Take(int64_t position, std::string_view sub, std::string_view file) {
    // An unflushed chunk still says kDone and would pass for read, with old summaries in out.
    Flush();
    takenUpTo_ = position;
    // A chunk with first 1 and count 16 goes at position 17, not at 16, so the summary handed out
    // last stays in place until this call.
    while (!ahead_.empty() && ahead_.front()->first + ahead_.front()->count <= position) {  // passed: unused
        Retire(std::move(ahead_.front()));
        ahead_.pop_front();
    }
    if (ahead_.empty() || ahead_.front()->first > position) {
        Reset();
        return nullptr;
    }
    ReadChunk& c = *ahead_.front();
    const auto i = uint32_t(position - c.first);
    if (!Names(c.Name(i), sub, file)) {
        Reset();
        return nullptr;
    }
    // Not started yet: read it here rather than wait behind the others.
    if (c.Claim()) c.ReadAll();
    else readers_->WaitFor(c);
    // The queue stays: only this one file failed, and later positions can still match.
    if (!c.out[i].readable) return nullptr;
    return &c.out[i];
}

void SummaryReadAhead::Retire(std::shared_ptr<ReadChunk>&& c) {
    // A chunk nobody took up is called off; one a worker reads is left to it.
    uint32_t queued = ReadChunk::kQueued;
    c->state.compare_exchange_strong(queued, ReadChunk::kDone, std::memory_order_acq_rel);
    // Still kReading here: the worker's own reference keeps the chunk alive after this one goes.
    if (c->state.load(std::memory_order_acquire) != ReadChunk::kDone) return;
    c->dir.reset();
    // At depth 256 at most 18 spares are kept.
    if (spare_.size() < depth_ / ReadChunk::kSize + 2) spare_.push_back(std::move(c));
}

void SummaryReadAhead::Reset() {
    // Chunks in batch_ are in ahead_ too and may become spares below; left in batch_, they would
    // be submitted by a later Flush.
    batch_.clear();
    while (!ahead_.empty()) {
        Retire(std::move(ahead_.front()));
        ahead_.pop_front();
    }
    queuedUpTo_ = 0;
    takenUpTo_ = 0;
}

}  // namespace quillon::maildir
