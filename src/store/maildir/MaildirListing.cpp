#include "store/maildir/MaildirListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/AppError.h"
#include "store/maildir/MaildirNames.h"
#include "store/maildir/SideBySide.h"

namespace quillon::maildir {

namespace {

// A failed look other than "not there" is kept in `err`.
void NoteError(int* err) {
    if (err && !*err && errno != ENOENT && errno != ENOTDIR) *err = errno;
}

struct timespec MtimeOf(const std::string& dir, int* err) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        NoteError(err);
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return {};
    return st.st_mtim;
}

struct timespec MtimeAt(int dirFd, const char* sub, int* err) {
    struct stat st {};
    if (fstatat(dirFd, sub, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        NoteError(err);
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return {};
    return st.st_mtim;
}

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The EntryID of a listed file name: its base name, without mbsync's parts.
// Most names have none, and then it is the name up to its info part.
std::string_view EntryIdOf(std::string_view name, std::string& scratch) {
    std::string_view base = name.substr(0, name.find(':'));
    if (base.find(',') == std::string_view::npos) return base;
    scratch = MaildirNames::ParseMessageName(name).entryId;
    return scratch;
}

// Message files of one subdirectory: regular files and symlinks, no dot files.
// Opened through the folder's directory when it is open (a path can be too
// long for one call). The one rule for what a listing holds: a count of it
// goes through here too.
template <class Each>
void ForEachMessageFile(const std::string& folderDir, int dirFd, const char* sub, int* err, Each each) {
    int fd = dirFd >= 0 ? openat(dirFd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : open((folderDir + "/" + sub).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return NoteError(err);
    DIR* d = fdopendir(fd);
    if (!d) {
        NoteError(err);
        close(fd);
        return;
    }
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_DIR;
        }
        if (type != DT_REG && type != DT_LNK) continue;
        each(std::string_view(e->d_name));
    }
    closedir(d);
}

void Scan(const std::string& folderDir, int dirFd, const char* sub, ListedNames& out, int* err, EntryIdNamer* namer) {
    std::string scratch, named;
    ForEachMessageFile(folderDir, dirFd, sub, err, [&](std::string_view name) {
        std::string_view id = EntryIdOf(name, scratch);
        if (namer) id = namer->Name(id, named);
        out.push_back({id, sub, name});
    });
}

constexpr int64_t kClockTickNs = 20'000'000;  // above a 100 Hz kernel tick

bool ByName(const ListedRef& a, const ListedRef& b) {
    if (a.entryId != b.entryId) return a.entryId < b.entryId;
    const int s = std::string_view(a.sub).compare(b.sub);
    if (s != 0) return s < 0;
    return a.file < b.file;
}

int64_t MonotonicNs() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void TooLarge() { throw AppError(ErrNo::IoFailure, "Maildir", "Maildir error: folder listing too large"); }

}  // namespace

ListedFile::ListedFile(std::string_view entryId, std::string_view sub, std::string_view file)
    : text_(file), fileLen_(uint32_t(file.size())), inNew_(sub == "new") {
    if (file.substr(0, entryId.size()) == entryId) {
        idLen_ = uint16_t(entryId.size());
    } else {
        idApart_ = true;
        text_ += entryId;
    }
}

void ListedNames::push_back(const ListedRef& f) {
    const bool prefix = f.file.substr(0, f.entryId.size()) == f.entryId;
    const size_t bytes = f.file.size() + (prefix ? 0 : f.entryId.size());
    if (f.file.size() > UINT16_MAX || f.entryId.size() >= (1u << 14) || names_.size() + bytes > UINT32_MAX) TooLarge();
    Entry e{};
    e.off = uint32_t(names_.size());
    e.fileLen = uint16_t(f.file.size());
    e.idLen = uint16_t(f.entryId.size()) & 0x3FFF;
    e.idApart = prefix ? 0 : 1;
    e.inNew = std::string_view(f.sub) == "new" ? 1 : 0;
    names_.append(f.file);
    if (!prefix) names_.append(f.entryId);
    entries_.push_back(e);
    if (!byId_.empty()) PutById(e);
}

namespace {
size_t IdHash(std::string_view id) { return std::hash<std::string_view>{}(id); }
}  // namespace

void ListedNames::PutById(const Entry& e) const {
    if ((byIdUsed_ + 1) * 2 > byId_.size()) {
        // Grown from the table's own entries: an entry taken out stays out.
        std::vector<Entry> old;
        old.swap(byId_);
        size_t live = 0;
        for (const Entry& x : old) live += x.fileLen != 0;
        size_t cap = 16;
        while (cap < (live + 1) * 4) cap <<= 1;
        byId_.assign(cap, Entry{});
        byIdUsed_ = 0;
        for (const Entry& x : old)
            if (x.fileLen != 0) PutById(x);
    }
    const size_t mask = byId_.size() - 1;
    for (size_t i = IdHash(RefOf(e).entryId) & mask;; i = (i + 1) & mask)
        if (byId_[i].fileLen == 0 && byId_[i].off != kGone) {
            byId_[i] = e;
            ++byIdUsed_;
            return;
        }
}

std::optional<ListedRef> ListedNames::FindId(std::string_view id, bool& several) const {
    several = false;
    if (byId_.empty()) {
        size_t cap = 16;
        while (cap < (entries_.size() + 1) * 4) cap <<= 1;
        byId_.assign(cap, Entry{});
        byIdUsed_ = 0;
        for (const Entry& e : entries_) PutById(e);
    }
    const size_t mask = byId_.size() - 1;
    std::optional<ListedRef> hit;
    for (size_t i = IdHash(id) & mask;; i = (i + 1) & mask) {
        const Entry& e = byId_[i];
        if (e.fileLen == 0) {
            if (e.off != kGone) return hit;
            continue;
        }
        const ListedRef r = RefOf(e);
        if (r.entryId != id) continue;
        if (hit) {
            several = true;
            return hit;
        }
        hit = r;
    }
}

void ListedNames::Unindex(size_t i) {
    if (byId_.empty() || i >= entries_.size()) return;
    const Entry& e = entries_[i];
    const std::string_view id = RefOf(e).entryId;
    const size_t mask = byId_.size() - 1;
    for (size_t k = IdHash(id) & mask;; k = (k + 1) & mask) {
        Entry& x = byId_[k];
        if (x.fileLen == 0) {
            if (x.off != kGone) return;
            continue;
        }
        if (x.off == e.off && x.fileLen == e.fileLen) {
            x = Entry{};
            x.off = kGone;
            return;
        }
    }
}

void ListedNames::EraseMarked(const std::vector<bool>& marked) {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry e = entries_[i];
        if (i < marked.size() && marked[i]) {
            garbage_ += e.fileLen + (e.idApart ? e.idLen : 0);
            Unindex(i);
            continue;
        }
        entries_[kept++] = e;
    }
    entries_.resize(kept);
    // A long session of deletions in one folder must not keep every name.
    if (garbage_ > 4096 && garbage_ > names_.size() / 2) compact();
}

void ListedNames::clear() {
    entries_.clear();
    names_.clear();
    garbage_ = 0;
    DropIdTable();
}

void ListedNames::reserve(size_t files, size_t bytes) {
    entries_.reserve(files);
    names_.reserve(bytes);
}

ListedNames ListedNames::Reordered(const std::vector<uint32_t>& order) const {
    ListedNames out;
    size_t bytes = 0;
    for (uint32_t i : order) bytes += entries_[i].fileLen + (entries_[i].idApart ? entries_[i].idLen : 0);
    out.reserve(order.size(), bytes);
    for (uint32_t i : order) out.push_back((*this)[i]);
    return out;
}

void ListedNames::Permute(const std::vector<uint32_t>& order) {
    std::vector<Entry> next;
    next.reserve(order.size());
    for (uint32_t i : order) next.push_back(entries_[i]);
    entries_.swap(next);
    DropIdTable();  // the entries left out may still be in it
}

void ListedNames::compact() {
    std::vector<uint32_t> all(entries_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
    ListedNames c = Reordered(all);
    swap(c);  // the table, built over the old names, goes with them
}

ReadNames::~ReadNames() {
    if (sorter_) sorter_->Settle(*this, true);
    for (const Page& p : pages_) munmap(p.data, kPage);
}

NameSorter::~NameSorter() {
    if (thread_.joinable()) thread_.join();
}

void NameSorter::Start(const std::shared_ptr<NameSorter>& sorter, const std::vector<ReadNames*>& names) {
    if (names.empty()) return;
    {
        std::lock_guard<std::mutex> lock(sorter->m_);
        for (ReadNames* n : names) {
            n->sorter_ = sorter;
            sorter->queue_.push_back(n);
        }
    }
    try {
        sorter->thread_ = std::thread([s = sorter.get()] { s->Run(); });
    } catch (const std::exception&) {
        // no thread: each folder's read sorts its names, as without
        std::lock_guard<std::mutex> lock(sorter->m_);
        sorter->queue_.clear();
    }
}

void NameSorter::Run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!queue_.empty()) {
        const ReadNames* n = queue_.front();
        queue_.pop_front();
        sorting_ = n;
        abandon_ = false;
        lock.unlock();
        // Only this thread writes the names until sorting_ is cleared: a
        // reader waits in Settle.
        const_cast<ReadNames*>(n)->SortByName(threads_, &abandon_);
        lock.lock();
        sorting_ = nullptr;
        done_.notify_all();
    }
}

bool NameSorter::Busy() {
    std::lock_guard<std::mutex> lock(m_);
    return sorting_ || !queue_.empty();
}

void NameSorter::Settle(const ReadNames& names, bool dropping) {
    std::unique_lock<std::mutex> lock(m_);
    const auto it = std::find(queue_.begin(), queue_.end(), &names);
    if (it != queue_.end()) queue_.erase(it);
    // Names dropped (a folder changed since it was counted) are not worth
    // the rest of their sort: whoever drops them waits only for it to stop.
    if (dropping && sorting_ == &names) abandon_ = true;
    done_.wait(lock, [&] { return sorting_ != &names; });
}

std::string_view ReadNames::Add(bool inNew, std::string_view name) {
    const size_t need = 3 + name.size();  // a name is at most NAME_MAX bytes
    if (pages_.empty() || pages_.back().used + need > kPage) {
        void* m = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw AppError(ErrNo::IoFailure, "Maildir", "Maildir error: out of memory");
        if (pages_.size() == pages_.capacity()) pages_.reserve(pages_.empty() ? 16 : pages_.size() * 2);
        pages_.push_back({static_cast<unsigned char*>(m), 0});
    }
    Page& p = pages_.back();
    unsigned char* r = p.data + p.used;
    r[0] = inNew ? 1 : 0;
    r[1] = static_cast<unsigned char>(name.size() & 0xFF);
    r[2] = static_cast<unsigned char>(name.size() >> 8);
    std::memcpy(r + 3, name.data(), name.size());
    p.used += need;
    bytes_ += name.size();
    return {reinterpret_cast<const char*>(r + 3), name.size()};
}

void ReadNames::SortByName(unsigned threads, const std::atomic<bool>* abandon) {
    struct Key {
        uint64_t head;  // the EntryID's first bytes, big-endian: most comparisons end there
        std::string_view id;
        std::string_view name;
        bool inNew;
    };
    const auto headOf = [](std::string_view id) {
        uint64_t h = 0;
        for (size_t i = 0; i < 8; ++i) h = h << 8 | (i < id.size() ? uint64_t(static_cast<unsigned char>(id[i])) : 0);
        return h;
    };
    size_t n = 0;
    ForEach([&](bool, std::string_view) { ++n; });
    if (n < 2) return;
    // A large folder is sorted in parts side by side, then merged: it is the
    // last count the window waits for.
    constexpr size_t kPartFrom = 8192;
    size_t parts = 1;
    while (parts * 2 <= threads && n / (parts * 2) >= kPartFrom) parts *= 2;
    // The index is mapped rather than allocated, as the pages are: this runs
    // on a thread of its own.
    const size_t bytes = n * sizeof(Key) * (parts > 1 ? 2 : 1);
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;  // left unsorted: the read sorts them
    Key* keys = static_cast<Key*>(m);
    Key* other = keys + n;  // merged into, when sorted in parts
    ReadNames ids;          // EntryIDs that are not a prefix of their name
    size_t k = 0;
    std::string scratch;
    try {
        ForEach([&](bool inNew, std::string_view name) {
            std::string_view id = EntryIdOf(name, scratch);
            if (id.data() == scratch.data()) id = ids.Add(false, id);
            new (&keys[k++]) Key{headOf(id), id, name, inNew};
        });
        struct Abandoned {};
        const auto stopped = [abandon] { return abandon && abandon->load(std::memory_order_relaxed); };
        const auto less = [&stopped](const Key& a, const Key& b) {
            if (stopped()) throw Abandoned{};  // leaves the keys in some order, still all there
            if (a.head != b.head) return a.head < b.head;
            if (a.id != b.id) return a.id < b.id;
            if (a.inNew != b.inNew) return !a.inNew;  // "cur" before "new"
            return a.name < b.name;
        };
        const auto bound = [&](size_t part, size_t of) { return n * part / of; };
        SideBySide(parts, parts, [&](size_t i) {
            try {
                std::sort(keys + bound(i, parts), keys + bound(i + 1, parts), less);
            } catch (const Abandoned&) {
            }
        });
        for (size_t runs = parts; runs > 1 && !stopped(); runs /= 2) {
            SideBySide(runs / 2, runs / 2, [&](size_t i) {
                Key* a = keys + bound(2 * i, runs);
                Key* mid = keys + bound(2 * i + 1, runs);
                Key* b = keys + bound(2 * i + 2, runs);
                try {
                    std::merge(a, mid, mid, b, other + (a - keys), less);
                } catch (const Abandoned&) {
                }
            });
            std::swap(keys, other);
        }
        ReadNames sorted;
        for (size_t i = 0; i < n && !stopped(); ++i) (void)sorted.Add(keys[i].inNew, keys[i].name);
        if (!stopped()) pages_.swap(sorted.pages_);
    } catch (const std::exception&) {
        // out of memory for the copy: left as read
    }
    munmap(m, bytes);
}

ListingCount MaildirListing::Count(int dirFd, bool keepNames) {
    ListingCount c;
    int err = 0;
    c.cur = MtimeAt(dirFd, "cur", &err);
    c.nw = MtimeAt(dirFd, "new", &err);
    struct timespec& start = c.start;
    clock_gettime(CLOCK_REALTIME, &start);
    if (c.cur.tv_sec || c.cur.tv_nsec) {
        if (keepNames) {
            // Given their EntryIDs by the store later, on its own thread, in
            // the order the folders are listed.
            c.names = std::make_unique<ReadNames>();
            ReadNames& names = *c.names;
            for (const bool inNew : {false, true})
                ForEachMessageFile({}, dirFd, inNew ? "new" : "cur", &err, [&](std::string_view n) {
                    names.Add(inNew, n);
                    ++c.files;
                });
        } else {
            const auto one = [&](std::string_view) { ++c.files; };
            ForEachMessageFile({}, dirFd, "cur", &err, one);
            ForEachMessageFile({}, dirFd, "new", &err, one);
        }
    }
    // Trusted only where a first read would have taken what it saw as it
    // stands: no error, nothing changed while counting, and the last change
    // clearly before the count began (a coarse clock hides one in the same tick).
    struct timespec c2 {
    }, n2{};
    c2 = MtimeAt(dirFd, "cur", nullptr);
    n2 = MtimeAt(dirFd, "new", nullptr);
    auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    c.settled = !err && Same(c2, c.cur) && Same(n2, c.nw) && ns(start) - std::max(ns(c.cur), ns(c.nw)) >= kClockTickNs;
    return c;
}

bool MaildirListing::CountStillTrue(int dirFd, const ListingCount& c) {
    if (!c.settled || dirFd < 0) return false;
    int err = 0;
    const struct timespec cur = MtimeAt(dirFd, "cur", &err);
    const struct timespec nw = MtimeAt(dirFd, "new", &err);
    return !err && Same(cur, c.cur) && Same(nw, c.nw);
}

bool MaildirListing::CheckedWithin(int64_t ns) const {
    if (!valid_ || recheck_ || MonotonicNs() - checkedAt_ >= ns) return false;
    return settleAt_ == 0 || time(nullptr) < settleAt_;
}

bool MaildirListing::Refresh(const std::string& folderDir, ListedNames& dropped, int dirFd, EntryIdNamer* namer,
                             const ListingCount* counted) {
    int err = 0;
    if (dirFd < 0 && folderDir.size() >= PATH_MAX) err = ENAMETOOLONG;
    struct timespec cur = dirFd >= 0 ? MtimeAt(dirFd, "cur", &err) : MtimeOf(folderDir + "/cur", &err);
    struct timespec nw = dirFd >= 0 ? MtimeAt(dirFd, "new", &err) : MtimeOf(folderDir + "/new", &err);
    checkedAt_ = MonotonicNs();
    time_t now = time(nullptr);
    if (valid_ && ownPending_) {
        ownPending_ = false;
        if ((cur.tv_sec || cur.tv_nsec) && !Later(cur, ownAt_) && !Later(nw, ownAt_)) {
            cur_ = cur;
            new_ = nw;
            recheck_ = false;
            settleAt_ = now + 2;
            return false;
        }
        recheck_ = true;  // changed after our last change: not all of it is ours
    }
    if (valid_ && !recheck_ && !err && !readError_ && Same(cur, cur_) && Same(nw, new_) &&
        (settleAt_ == 0 || now < settleAt_))
        return false;
    // Another client renaming at full speed changes the mtimes all the time:
    // a large folder changed again right after a read that itself came soon
    // after the one before is read again only after a pause of a few times
    // its last read, so that re-reading never takes most of a run's time. A
    // single change after a quiet spell is seen at once.
    const int64_t startNs = MonotonicNs();
    const bool soon = valid_ && files_.size() >= kThrottleFromFiles && lastReadNs_ >= kThrottleFromNs &&
                      startNs - readAt_ < kThrottleFactor * lastReadNs_;
    if (soon && busy_) return false;
    busy_ = soon;
    // Only a read needs the forgotten entries gone: a look that finds
    // nothing changed leaves them (a run of moves out of a large folder
    // would shift the whole listing at every batch).
    if (forgotten_) Compact();
    struct timespec scanStart {};
    clock_gettime(CLOCK_REALTIME, &scanStart);

    ListedNames found;
    // A count that read the names, with the directories as they were then:
    // the same read, made when counted.
    const bool takeCounted = counted && counted->settled && !valid_ && files_.empty() && !err && counted->names &&
                             Same(cur, counted->cur) && Same(nw, counted->nw);
    if (takeCounted) {
        counted->names->Settle();
        scanStart = counted->start;
        found.reserve(counted->files, counted->names->bytes() + 1024);
        std::string scratch, named;
        counted->names->ForEach([&](bool inNew, std::string_view name) {
            std::string_view id = EntryIdOf(name, scratch);
            if (namer) id = namer->Name(id, named);
            found.push_back({id, inNew ? "new" : "cur", name});
        });
    } else {
        found.reserve(files_.size() + 16, files_.size() * 48 + 1024);
        if (cur.tv_sec || cur.tv_nsec) {
            Scan(folderDir, dirFd, "cur", found, &err, namer);
            Scan(folderDir, dirFd, "new", found, &err, namer);
        }
    }
    readError_ = err;
    // A file renamed while the directories are read can be seen under both
    // names, or under neither. A name seen twice is checked on disk; a known
    // message not seen is looked for again, a bounded number of times.
    const int statDir = dirFd >= 0 ? dirFd : ::open(folderDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto exists = [&](const ListedRef& f) {
        std::string rel = std::string(f.sub) + "/";
        rel.append(f.file);
        struct stat st {};
        return statDir >= 0 && fstatat(statDir, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    auto mtimes = [&](struct timespec& c, struct timespec& n) {
        c = dirFd >= 0 ? MtimeAt(dirFd, "cur", nullptr) : MtimeOf(folderDir + "/cur", nullptr);
        n = dirFd >= 0 ? MtimeAt(dirFd, "new", nullptr) : MtimeOf(folderDir + "/new", nullptr);
    };
    if (files_.empty() && (cur.tv_sec || cur.tv_nsec)) {
        // A first read has nothing to miss a message against: while the
        // directories change under it, read again and take what it missed.
        struct timespec seenCur = cur, seenNew = nw;
        for (int reread = 0; reread < kRereads; ++reread) {
            struct timespec c {
            }, n{};
            mtimes(c, n);
            if (Same(c, seenCur) && Same(n, seenNew)) break;
            seenCur = c;
            seenNew = n;
            std::unordered_set<std::string_view> have;
            have.reserve(found.size());
            for (const ListedRef f : found) have.insert(f.entryId);
            ListedNames again, add;
            Scan(folderDir, dirFd, "cur", again, nullptr, namer);
            Scan(folderDir, dirFd, "new", again, nullptr, namer);
            for (const ListedRef f : again)
                if (!have.count(f.entryId) && exists(f)) add.push_back(f);
            for (const ListedRef f : add) found.push_back(f);
        }
    }
    std::vector<uint32_t> order;
    order.reserve(found.size());
    std::vector<bool> used(found.size(), false);
    ListedNames extra;          // known messages found by a second look, appended to `found` at the end
    std::vector<long> extraAt;  // their positions among the old entries
    if (!files_.empty()) {
        std::unordered_multimap<std::string_view, uint32_t> byId;
        byId.reserve(found.size());
        for (size_t i = 0; i < found.size(); ++i) byId.emplace(found[i].entryId, uint32_t(i));
        // Keep known messages where they stand (matched by name, else by base
        // name, so a flag change or new/ -> cur/ keeps the place), drop
        // vanished ones, append arrivals in base-name order.
        std::vector<long> pickOf(files_.size(), -1);
        std::vector<size_t> missing;
        for (size_t k = 0; k < files_.size(); ++k) {
            const ListedRef old = files_[k];
            auto [lo, hi] = byId.equal_range(old.entryId);
            long pick = -1;
            const bool several = lo != hi && std::next(lo) != hi;
            for (auto it = lo; it != hi; ++it) {
                if (used[it->second]) continue;
                if (several && !exists(found[it->second])) {
                    used[it->second] = true;  // seen before its rename: not a second message
                    continue;
                }
                if (SameFile(found[it->second], old)) {
                    pick = long(it->second);
                    break;
                }
                if (pick < 0) pick = long(it->second);
            }
            if (pick >= 0) {
                used[size_t(pick)] = true;
                pickOf[k] = pick;
            } else if (lo == hi || several) {
                missing.push_back(k);
            }
        }
        // A known message not seen: still under its listed name (kept), or
        // renamed while it was read (read again, at most kRereads times).
        std::vector<size_t> still;
        for (size_t k : missing) {
            if (exists(files_[k])) {
                extra.push_back(files_[k]);
                extraAt.push_back(long(k));
            } else {
                still.push_back(k);
            }
        }
        for (int reread = 0; reread < kRereads && !still.empty(); ++reread) {
            ListedNames again;
            Scan(folderDir, dirFd, "cur", again, nullptr, namer);
            Scan(folderDir, dirFd, "new", again, nullptr, namer);
            std::unordered_map<std::string_view, size_t> want;
            for (size_t j = 0; j < still.size(); ++j) want.emplace(files_[still[j]].entryId, j);
            // Names of those base names already placed: never placed twice.
            std::set<std::pair<std::string, std::string>> taken;
            for (size_t i = 0; i < found.size(); ++i)
                if (used[i] && want.count(found[i].entryId)) taken.emplace(found[i].sub, found[i].file);
            for (const ListedRef f : extra)
                if (want.count(f.entryId)) taken.emplace(f.sub, f.file);
            std::vector<bool> got(still.size(), false);
            for (const ListedRef f : again) {
                auto w = want.find(f.entryId);
                if (w == want.end() || got[w->second] || taken.count({f.sub, std::string(f.file)}) || !exists(f))
                    continue;
                got[w->second] = true;
                extra.push_back(f);
                extraAt.push_back(long(still[w->second]));
            }
            std::vector<size_t> left;
            for (size_t j = 0; j < still.size(); ++j)
                if (!got[j]) left.push_back(still[j]);
            still.swap(left);
        }
        // Arrivals seen twice under one base name: only the names that exist.
        for (size_t i = 0; i < found.size(); ++i)
            if (!used[i] && byId.count(found[i].entryId) > 1 && !exists(found[i])) used[i] = true;
        size_t e = 0;
        std::vector<std::pair<long, uint32_t>> byPlace;  // old position -> entry of found (extras after found)
        byPlace.reserve(files_.size());
        for (size_t k = 0; k < files_.size(); ++k)
            if (pickOf[k] >= 0) byPlace.emplace_back(long(k), uint32_t(pickOf[k]));
        for (; e < extraAt.size(); ++e) byPlace.emplace_back(extraAt[e], uint32_t(found.size() + e));
        std::sort(byPlace.begin(), byPlace.end());
        for (const auto& [k, i] : byPlace) order.push_back(i);
    }
    const size_t kept = order.size();
    if (files_.empty()) {
        for (size_t i = 0; i < found.size(); ++i) order.push_back(uint32_t(i));
    } else {
        for (size_t i = 0; i < found.size(); ++i)
            if (!used[i]) order.push_back(uint32_t(i));
    }
    for (const ListedRef f : extra) found.push_back(f);
    // Names counted ahead come sorted already; a look costs far less than a
    // sort. Entries equal by name are the same file, so skipping changes nothing.
    const auto byName = [&](uint32_t a, uint32_t b) { return ByName(found[a], found[b]); };
    if (!std::is_sorted(order.begin() + long(kept), order.end(), byName))
        std::sort(order.begin() + long(kept), order.end(), byName);
    if (files_.empty()) {
        // A first read: a base name seen twice in a row of the order may be
        // one file seen before and after a rename.
        std::vector<uint32_t> keep;
        keep.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const bool twin = (i > 0 && found[order[i - 1]].entryId == found[order[i]].entryId) ||
                              (i + 1 < order.size() && found[order[i + 1]].entryId == found[order[i]].entryId);
            if (!twin || exists(found[order[i]])) keep.push_back(order[i]);
        }
        order.swap(keep);
    }
    if (dirFd < 0 && statDir >= 0) ::close(statDir);

    // Only the entries move: copying the names too would double the
    // listing's size for a moment and leave the old block as a hole.
    found.Permute(order);
    // A read grows the names block by doubling: up to half of it would stay
    // spare for as long as the folder is listed, more than the copy costs.
    found.ShrinkToFit();
    dropped.swap(files_);
    files_.swap(found);
    cur_ = cur;
    new_ = nw;
    valid_ = true;
    ownPending_ = false;
    sorted_ = files_.empty() ? 0 : 1;
    while (sorted_ < files_.size() && !ByName(files_[sorted_], files_[sorted_ - 1])) ++sorted_;
    // Directory times come from a coarse clock: a change made in the same
    // tick as this read would leave them as they are. Read again until the
    // read starts clearly after the last change.
    auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    recheck_ = ns(scanStart) - std::max(ns(cur), ns(nw)) < kClockTickNs;
    settleAt_ = 0;
    readAt_ = MonotonicNs();
    lastReadNs_ = readAt_ - startNs;
    ++reads_;
    return true;
}

long MaildirListing::Find(const ListedRef& f) const {
    auto live = [&](size_t i) { return i >= forgottenAt_.size() || !forgottenAt_[i]; };
    size_t lo = 0, hi = sorted_;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (ByName(files_[mid], f)) lo = mid + 1;
        else hi = mid;
    }
    if (lo < sorted_ && SameFile(files_[lo], f) && live(lo)) return long(lo);
    for (size_t i = files_.size(); i-- > sorted_;)
        if (SameFile(files_[i], f) && live(i)) return long(i);
    // An EntryID taken apart differently from the listing's own: look at all.
    for (size_t i = 0; i < sorted_; ++i)
        if (SameFile(files_[i], f) && live(i)) return long(i);
    return -1;
}

void MaildirListing::Forget(size_t index) {
    if (index >= files_.size() || !(index >= forgottenAt_.size() || !forgottenAt_[index])) return;
    if (forgottenAt_.size() < files_.size()) forgottenAt_.resize(files_.size());
    forgottenAt_[index] = true;
    ++forgotten_;
    files_.Unindex(index);
}

std::optional<ListedRef> MaildirListing::FindEntry(std::string_view id) const {
    // The table is built over live entries only; later ones leave it as
    // they are forgotten.
    if (!files_.HasIdTable() && forgotten_) Compact();
    bool several = false;
    std::optional<ListedRef> hit = files_.FindId(id, several);
    if (!several) return hit;
    for (size_t i = files_.size(); i-- > 0;)
        if ((i >= forgottenAt_.size() || !forgottenAt_[i]) && files_[i].entryId == id) return files_[i];
    return std::nullopt;
}

void MaildirListing::Append(const ListedRef& f) {
    if (sorted_ == files_.size() && (files_.empty() || !ByName(f, files_[files_.size() - 1]))) ++sorted_;
    files_.push_back(f);
}

void MaildirListing::Compact() const {
    size_t sortedLeft = 0;
    for (size_t i = 0; i < sorted_; ++i)
        if (i >= forgottenAt_.size() || !forgottenAt_[i]) ++sortedLeft;
    files_.EraseMarked(forgottenAt_);
    sorted_ = sortedLeft;
    forgottenAt_.clear();
    forgotten_ = 0;
}

void MaildirListing::NoteOwnChange() {
    if (!valid_) return;
    ownPending_ = true;
    clock_gettime(CLOCK_REALTIME, &ownAt_);
}

}  // namespace quillon::maildir
