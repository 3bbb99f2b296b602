#pragma once
// The message files of one folder (cur/ and new/), in a stable order: sorted
// by base name when first read, later arrivals appended. Read from disk again
// only when the mtime of cur/ or new/ changed, so that Count() costs one stat
// pair.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillon::maildir {

// One listed file as seen inside a listing: views into the listing's names,
// valid until the listing changes.
struct ListedRef {
    std::string_view entryId;  // base name (the item's EntryID)
    const char* sub = "cur";   // "cur" or "new"
    std::string_view file;     // the file's name as listed
};

// One listed file held on its own (an item's location, the EntryID index):
// one string, the EntryID being the start of the file name in almost every
// store, so it costs no second copy.
class ListedFile {
public:
    ListedFile() = default;
    ListedFile(std::string_view entryId, std::string_view sub, std::string_view file);
    ListedFile(const ListedRef& r) : ListedFile(r.entryId, r.sub, r.file) {}  // NOLINT: a copy of what is listed

    [[nodiscard]] std::string_view entryId() const {
        return idApart_ ? std::string_view(text_).substr(fileLen_) : std::string_view(text_).substr(0, idLen_);
    }
    [[nodiscard]] std::string_view file() const { return std::string_view(text_).substr(0, fileLen_); }
    [[nodiscard]] const char* sub() const { return inNew_ ? "new" : "cur"; }
    [[nodiscard]] bool inNew() const { return inNew_; }
    [[nodiscard]] ListedRef ref() const { return {entryId(), sub(), file()}; }

private:
    std::string text_;  // the file name, then the EntryID when it is not a prefix of it
    uint32_t fileLen_ = 0;
    uint16_t idLen_ = 0;
    bool idApart_ = false;
    bool inNew_ = false;
};

[[nodiscard]] inline bool SameFile(const ListedRef& a, const ListedRef& b) {
    return a.file == b.file && std::string_view(a.sub) == b.sub;
}

// The files of a listing: fixed-size entries over one block of names (a
// store holds hundreds of thousands of them; a string or three per file
// would cost more than the cache itself).
class ListedNames {
public:
    [[nodiscard]] size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] ListedRef operator[](size_t i) const { return RefOf(entries_[i]); }
    void push_back(const ListedRef& f);
    // The entry listed under EntryID `id` (looked up in a table built on
    // the first call, kept up to date by push_back and Unindex, dropped when
    // the names move or the entries are put in another order). `several`:
    // more than one entry carries it, and the one returned is any of them.
    [[nodiscard]] std::optional<ListedRef> FindId(std::string_view id, bool& several) const;
    [[nodiscard]] bool HasIdTable() const { return !byId_.empty(); }
    // Entry i is no longer to be found by FindId (it stays in the entries).
    void Unindex(size_t i);
    // Drops every entry whose flag is set, in one pass; the names' bytes stay
    // until the block is rebuilt.
    void EraseMarked(const std::vector<bool>& marked);
    void clear();
    void reserve(size_t files, size_t bytes);
    void swap(ListedNames& o) noexcept {
        entries_.swap(o.entries_);
        names_.swap(o.names_);
        std::swap(garbage_, o.garbage_);
        byId_.swap(o.byId_);
        std::swap(byIdUsed_, o.byIdUsed_);
    }
    // Same files, ordered by `order` (positions into this).
    [[nodiscard]] ListedNames Reordered(const std::vector<uint32_t>& order) const;
    // Keeps the entries at `order` (positions into this, each at most once)
    // in that order; the names stay where they are.
    void Permute(const std::vector<uint32_t>& order);
    // Gives back the names block's spare room (a read grows it by doubling).
    // A few pages spare are kept: a block reserved to size (names counted
    // ahead) would otherwise be copied whole to save them.
    void ShrinkToFit() {
        if (names_.capacity() - names_.size() > kKeepSpare) names_.shrink_to_fit();
    }
    static constexpr size_t kKeepSpare = 4096;

    class iterator {
    public:
        iterator(const ListedNames* n, size_t i) : n_(n), i_(i) {}
        ListedRef operator*() const { return (*n_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }

    private:
        const ListedNames* n_;
        size_t i_;
    };
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, entries_.size()}; }

private:
    struct Entry {
        uint32_t off;
        uint16_t fileLen;
        uint16_t idLen : 14;
        uint16_t idApart : 1;  // the EntryID follows the file name instead of starting it
        uint16_t inNew : 1;
    };
    static_assert(sizeof(Entry) == 8);
    void compact();
    [[nodiscard]] ListedRef RefOf(const Entry& e) const {
        const char* p = names_.data() + e.off;
        std::string_view file(p, e.fileLen);
        std::string_view id = e.idApart ? std::string_view(p + e.fileLen, e.idLen) : file.substr(0, e.idLen);
        return {id, e.inNew ? "new" : "cur", file};
    }
    void DropIdTable() const {
        std::vector<Entry>().swap(byId_);
        byIdUsed_ = 0;
    }
    void PutById(const Entry& e) const;

    std::vector<Entry> entries_;
    std::string names_;
    size_t garbage_ = 0;  // bytes of erased names
    // Open addressing by EntryID, copies of the entries: fileLen 0 is a free
    // slot, or with off kGone one whose entry was taken out.
    static constexpr uint32_t kGone = 1;
    mutable std::vector<Entry> byId_;
    mutable size_t byIdUsed_ = 0;  // slots not free (entries and gone ones)
};

// Gives a listed file its EntryID from its base name: the base name itself,
// or a longer one where another folder of the store holds that base name.
class EntryIdNamer {
public:
    virtual ~EntryIdNamer() = default;
    // `scratch` holds the result when it is not `base` itself.
    [[nodiscard]] virtual std::string_view Name(std::string_view base, std::string& scratch) = 0;
};

class ReadNames;

// Sorts the names of folders counted ahead (SortByName) on a thread of its
// own, one folder after another, while the program goes on. A folder read
// before its turn takes its names as counted (the read sorts them itself);
// one read during its sort waits for it. Kept alive by the names it holds.
class NameSorter {
public:
    explicit NameSorter(unsigned threads) : threads_(threads) {}
    // Nothing is queued by then: each of the names settled when it went.
    ~NameSorter();
    NameSorter(const NameSorter&) = delete;
    NameSorter& operator=(const NameSorter&) = delete;
    // Queues every one of `names`, in that order, and starts the thread.
    static void Start(const std::shared_ptr<NameSorter>& sorter, const std::vector<ReadNames*>& names);
    // Returns once `names` is neither queued nor being sorted; `dropping`:
    // the names are going, and a sort under way stops where it is.
    void Settle(const ReadNames& names, bool dropping = false);
    // Names queued or being sorted (for tests).
    [[nodiscard]] bool Busy();

private:
    void Run();

    unsigned threads_;
    std::mutex m_;
    std::condition_variable done_;
    std::deque<const ReadNames*> queue_;
    const ReadNames* sorting_ = nullptr;
    std::atomic<bool> abandon_{false};  // the names being sorted are being dropped
    std::thread thread_;
};

// File names as a count read them, in pages of their own: memory a worker
// thread took from its allocator would stay with that thread's heap once
// freed, for as long as the program runs.
class ReadNames {
public:
    ReadNames() = default;
    ReadNames(const ReadNames&) = delete;
    ReadNames& operator=(const ReadNames&) = delete;
    ~ReadNames();
    // Returns the name as stored.
    std::string_view Add(bool inNew, std::string_view name);
    // Puts the names in the order a first read of the folder sorts its files
    // in (by the EntryID the base name gives, cur/ before new/, then the
    // name), so that the read, on the window's thread, finds them sorted
    // unless the store gives some of them other EntryIDs. A large folder's
    // names are sorted on up to `threads` threads. Once `abandon` is set the
    // sort stops and the names stay as they were.
    void SortByName(unsigned threads = 1, const std::atomic<bool>* abandon = nullptr);
    [[nodiscard]] size_t bytes() const { return bytes_; }
    // Before reading names given to a NameSorter: waits for their sort, or
    // takes them off its queue.
    void Settle() const {
        if (sorter_) sorter_->Settle(*this);
    }
    template <class Each>
    void ForEach(Each each) const {
        for (const Page& p : pages_)
            for (size_t at = 0; at < p.used;) {
                const unsigned char* r = p.data + at;
                const size_t len = size_t(r[1]) | size_t(r[2]) << 8;
                each(r[0] != 0, std::string_view(reinterpret_cast<const char*>(r + 3), len));
                at += 3 + len;
            }
    }

private:
    struct Page {
        unsigned char* data;
        size_t used;
    };
    static constexpr size_t kPage = size_t(1) << 20;
    std::vector<Page> pages_;  // reserved ahead: never grown while names come in
    size_t bytes_ = 0;
    friend class NameSorter;
    std::shared_ptr<NameSorter> sorter_;  // when given to one
};

// How many files a first read of a folder would list, without listing them.
struct ListingCount {
    size_t files = 0;
    struct timespec cur {};  // the directories' mtimes when counted
    struct timespec nw {};
    // No error, and nothing changed during or just before the count: a read
    // finding the same mtimes lists exactly `files`.
    bool settled = false;
    struct timespec start {};  // wall clock when the count began
    // The files counted, each under its base name (kept when asked for):
    // the folder's first read takes them instead of reading the directories
    // again while the mtimes stay the same.
    std::unique_ptr<ReadNames> names;
};

class MaildirListing {
public:
    // Counts the files of the folder whose directory is `dirFd` by the
    // listing's own rules (dot files, tmp/, directories and other
    // non-regular entries left out; nothing when cur/ is not a directory).
    // Keeps no names: safe on any thread, for a count of a folder not listed yet.
    [[nodiscard]] static ListingCount Count(int dirFd, bool keepNames = false);
    // Whether `c` is still what a read of that folder would list now.
    [[nodiscard]] static bool CountStillTrue(int dirFd, const ListingCount& c);

    // Brings the listing up to date with `folderDir` (absolute path of the
    // folder's directory). When the files were read again, the previous
    // entries are handed over in `dropped` and true is returned.
    // `dirFd`, when open, is that directory: its cur/ and new/ are looked at
    // through it, sparing a walk of the whole path on every call.
    // `namer`, when given, names the files read (else each is its base name).
    // `counted`, when given for a first read, is a count of the folder with
    // its names kept: taken instead of reading when it still holds (the
    // names are given their EntryIDs here, as a read would).
    bool Refresh(const std::string& folderDir, ListedNames& dropped, int dirFd = -1, EntryIdNamer* namer = nullptr,
                 const ListingCount* counted = nullptr);
    // The next Refresh reads the directories again.
    void Invalidate() { valid_ = false; }
    [[nodiscard]] bool Valid() const { return valid_; }
    // The errno of the last read when cur/ or new/ could not be read (the
    // listing then holds what could be read), else 0.
    [[nodiscard]] int ReadError() const { return readError_; }
    // True when the last look at the directories is younger than `ns`
    // nanoseconds and nothing asks for an early second look.
    [[nodiscard]] bool CheckedWithin(int64_t ns) const;

    [[nodiscard]] const ListedNames& Files() const {
        if (forgotten_) Compact();
        return files_;
    }
    // Position of the file listed as f.sub/f.file, or -1.
    [[nodiscard]] long Find(const ListedRef& f) const;
    // The file listed under EntryID `id` (the last listed of several), if any.
    [[nodiscard]] std::optional<ListedRef> FindEntry(std::string_view id) const;
    // Takes the entry out; positions stay as they are until the listing is
    // next read, so a run of deletions costs no shifting.
    void Forget(size_t index);
    void Append(const ListedRef& f);
    // After a change of our own, already applied to the entries. At the next
    // look the directories' mtimes are taken as known when neither is later
    // than our last change: nobody changed them since (a coarse clock cannot
    // tell a change in the same tick from ours, which the read after a quiet
    // while catches). Otherwise the directories are read again.
    void NoteOwnChange();

    // How many times the directories were read (for tests of the bounds).
    [[nodiscard]] uint64_t Reads() const { return reads_; }
    // A known message not seen in a read is looked for in at most this many
    // more reads before it counts as gone.
    static constexpr int kRereads = 3;
    // A folder of at least kThrottleFromFiles messages whose read took at
    // least kThrottleFromNs, read twice within kThrottleFactor times that
    // long, is read again only that long after its last read. Small folders
    // are cheap to read and always read at once, however slow the machine.
    static constexpr size_t kThrottleFromFiles = 1000;
    static constexpr int64_t kThrottleFromNs = 250'000;
    static constexpr int64_t kThrottleFactor = 8;

private:
    void Compact() const;

    mutable ListedNames files_;
    mutable std::vector<bool> forgottenAt_;  // by position, until the next Compact
    mutable size_t forgotten_ = 0;
    // Entries [0, sorted_) are in base-name order (the first read, and
    // arrivals appended in order): looked up by bisection.
    mutable size_t sorted_ = 0;
    struct timespec cur_ {};
    struct timespec new_ {};
    int64_t checkedAt_ = 0;     // monotonic ns of the last look at the mtimes
    struct timespec ownAt_ {};  // wall clock after our last change not yet taken as known
    bool ownPending_ = false;
    time_t settleAt_ = 0;   // read again once the clock passes this (0: settled)
    bool recheck_ = false;  // the last read came so soon after a change that it may have missed one
    bool valid_ = false;
    int readError_ = 0;
    int64_t readAt_ = 0;      // monotonic ns at the end of the last read
    int64_t lastReadNs_ = 0;  // how long the last read took
    bool busy_ = false;       // the last read came soon after the one before
    uint64_t reads_ = 0;
};

}  // namespace quillon::maildir
