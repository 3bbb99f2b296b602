/*
 * Stores a grid's rows compactly and keeps them sortable. A row number goes through the block list
 * in order_ to a slot id, and the slot points at a packed record of cells inside a large memory
 * chunk, so sorting and removing rows move ids and never text. Rewritten and removed records
 * become garbage that a later edit or append squeezes out. Sorting remembers its columns, its mode
 * and how many leading rows are in order, so edits must either leave those rows' key cells alone
 * or clear that state. Changes are reported to an optional listener.
 */
#include "ui/Grid.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/AppError.h"

namespace quillon::ui {

// The display order of rows: slot ids in blocks, with a Fenwick tree over
// the block sizes, so that reading, inserting and removing a row by its
// number cost a block's width at most, never the whole grid. Each entry
// carries a prefix of its row's sort key, so that placing new rows among
// sorted ones compares within a few cache lines instead of reading every
// probed row's cells.
class Grid::Order {
public:
    // First kKeyBytes bytes of the key cell, big-endian, zero padded, then
    // the cell's length capped at kKeyBytes + 1. Comparing (hi, lo) orders
    // two cells as their text does, unless both are longer than kKeyBytes
    // and the prefixes are equal.
    struct Entry {
        uint32_t id = 0;
        // Key bytes 8 to 10 fill the upper 24 bits and the capped length the low 8, so one integer
        // comparison settles the last bytes first and the length after them.
        uint32_t lo = 0;
        uint64_t hi = 0;
    };
    static constexpr size_t kKeyBytes = 11;

    // For "ab", hi is 0x6162000000000000 and lo is 2. Zero padding alone could not tell "ab" from
    // "ab" followed by a zero byte; the length, 2 against 3, does. The entry is a snapshot: once
    // the cell changes, its order can no longer be relied on.
    static Entry keyed(uint32_t id, std::string_view s) {
        unsigned char b[kKeyBytes] = {};
        std::memcpy(b, s.data(), std::min(s.size(), kKeyBytes));
        Entry e;
        e.id = id;
        for (size_t i = 0; i < 8; ++i) e.hi = (e.hi << 8) | b[i];
        for (size_t i = 8; i < kKeyBytes; ++i) e.lo = (e.lo << 8) | b[i];
        e.lo = (e.lo << 8) | static_cast<uint32_t>(std::min(s.size(), kKeyBytes + 1));
        return e;
    }
    // No key: every comparison reads the cells.
    static Entry unkeyed(uint32_t id) { return Entry{id, kKeyBytes + 1, 0}; }
    // -1/1 when the prefixes decide; 0 when the cells are equal; 2 when
    // only the cells can tell.
    static int comparePrefix(const Entry& a, const Entry& b) {
        if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
        if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
        // Equal lo means equal capped lengths. Up to 11 the whole cells were in the prefixes, so
        // they are equal; at 12 both go on beyond what was compared.
        return (a.lo & 0xFF) <= kKeyBytes ? 0 : 2;
    }

    [[nodiscard]] size_t size() const { return size_; }

    // Needs i < size(). Reading rows in sequence is cheap, because locate() answers from its
    // cached block until the walk leaves it.
    [[nodiscard]] uint32_t at(size_t i) const {
        locate(i);
        return blocks_[cacheBlock_][i - cacheStart_].id;
    }

    void push_back(Entry e) {
        // A new block changes the length of the tree, so it takes a full rebuild; adding to an
        // existing block only needs bump(). When appending, that is one rebuild per 256 rows.
        if (blocks_.empty() || blocks_.back().size() >= kBlock) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlock);
            blocks_.back().push_back(e);
            ++size_;
            rebuild();
            return;
        }
        blocks_.back().push_back(e);
        bump(blocks_.size() - 1, 1);
        ++size_;
    }

    void insert(size_t i, Entry e) {
        if (i >= size_) {
            push_back(e);
            return;
        }
        locate(i);
        const size_t b = cacheBlock_;
        auto& blk = blocks_[b];
        // The cached start was found by locate(i) just above and stays right, since inserting
        // inside block b does not move where b begins.
        blk.insert(blk.begin() + static_cast<long>(i - cacheStart_), e);
        ++size_;
        // At 513 entries the block splits into 256 and 257, leaving both halves room to grow. The
        // tail is copied out first because inserting into blocks_ invalidates blk.
        if (blk.size() > 2 * kBlock) {
            std::vector<Entry> tail(blk.begin() + static_cast<long>(kBlock), blk.end());
            blk.resize(kBlock);
            blocks_.insert(blocks_.begin() + static_cast<long>(b) + 1, std::move(tail));
            rebuild();
        } else {
            bump(b, 1);
        }
    }

    void erase(size_t i) {
        locate(i);
        const size_t b = cacheBlock_;
        auto& blk = blocks_[b];
        blk.erase(blk.begin() + static_cast<long>(i - cacheStart_));
        --size_;
        // An emptied block has to go at once: upperBound() reads the front() of blocks without
        // testing for emptiness.
        if (blk.empty()) {
            blocks_.erase(blocks_.begin() + static_cast<long>(b));
            rebuild();
        } else {
            bump(b, -1);
        }
    }

    // Keeps the first n.
    void truncate(size_t n) {
        bool dropped = false;
        while (size_ > n) {
            auto& last = blocks_.back();
            const size_t drop = std::min(last.size(), size_ - n);
            last.resize(last.size() - drop);
            size_ -= drop;
            if (last.empty()) {
                blocks_.pop_back();
                dropped = true;
            } else if (!dropped) {
                bump(blocks_.size() - 1, -static_cast<long>(drop));
            }
        }
        // Popping blocks shortens the tree; rebuild it once.
        if (dropped) rebuild();
    }

    // The first position at or after `from` whose entry `before(entry)`
    // holds for, or size(); `before` must hold for a suffix of the order.
    // Binary search over the blocks' first entries, then within one block.
    template <class Before>
    [[nodiscard]] size_t upperBound(size_t from, Before before) const {
        if (from >= size_) return size_;
        locate(from);
        const size_t b0 = cacheBlock_, start0 = cacheStart_;
        // Looks for the first later block whose front entry already satisfies `before`; the answer
        // then lies in the block ahead of it, or exactly at that block's start. Entries ahead of
        // `from` are never probed, which lets setSort keep the header out of its comparisons.
        size_t lo = b0 + 1, hi = blocks_.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(blocks_[mid].front())) hi = mid;
            else lo = mid + 1;
        }
        const size_t b = lo - 1;
        const auto& blk = blocks_[b];
        size_t l = b == b0 ? from - start0 : 0, h = blk.size();
        while (l < h) {
            const size_t mid = l + (h - l) / 2;
            if (before(blk[mid])) h = mid;
            else l = mid + 1;
        }
        // l may equal the block's size, which gives the number of the next block's first row, or
        // size() at the very end. insert() accepts both.
        return (b == b0 ? start0 : startOf(b)) + l;
    }

    [[nodiscard]] std::vector<Entry> flatten() const {
        std::vector<Entry> v;
        v.reserve(size_);
        for (const auto& b : blocks_) v.insert(v.end(), b.begin(), b.end());
        return v;
    }

    // Replaces everything with blocks of 256, the last one possibly shorter. An empty v leaves no
    // blocks.
    void assign(const std::vector<Entry>& v) {
        blocks_.clear();
        for (size_t i = 0; i < v.size(); i += kBlock) {
            const size_t e = std::min(v.size(), i + kBlock);
            blocks_.emplace_back(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(e));
        }
        size_ = v.size();
        rebuild();
    }

    [[nodiscard]] size_t bytes() const {
        size_t n = tree_.capacity() * sizeof(size_t) + blocks_.capacity() * sizeof(blocks_[0]);
        for (const auto& b : blocks_) n += b.capacity() * sizeof(Entry);
        return n;
    }

private:
    // Small blocks: an insert shifts at most 2 * kBlock entries of 16 bytes.
    static constexpr size_t kBlock = 256;
    // A row's number is the sizes of the blocks ahead of it plus its offset in its own block. No
    // block may stay empty.
    std::vector<std::vector<Entry>> blocks_;
    std::vector<size_t> tree_;  // 1-based Fenwick tree of block sizes
    size_t size_ = 0;
    // The block found last and the number of its first row. Const readers update this too, so even
    // reads from several threads at once would need locking.
    mutable size_t cacheBlock_ = 0, cacheStart_ = 0;
    mutable bool cacheValid_ = false;

    // Needed whenever blocks are added, removed or shifted. It takes one pass: each node passes
    // its sum to its parent, found by adding the lowest set bit, as 6 (binary 110) passes to 8.
    // The cache is dropped because block indexes may have changed.
    void rebuild() {
        const size_t nb = blocks_.size();
        tree_.assign(nb + 1, 0);
        for (size_t b = 0; b < nb; ++b) tree_[b + 1] += blocks_[b].size();
        for (size_t i = 1; i <= nb; ++i) {
            const size_t j = i + (i & (~i + 1));
            if (j <= nb) tree_[j] += tree_[i];
        }
        cacheValid_ = false;
    }
    // Adds d, which may be negative, to each tree node that covers block b. Call it only when the
    // number of blocks is unchanged.
    void bump(size_t b, long d) {
        for (size_t i = b + 1; i < tree_.size(); i += i & (~i + 1))
            tree_[i] = static_cast<size_t>(static_cast<long>(tree_[i]) + d);
        // Sizes after block b moved; the cached block itself keeps its start.
        if (cacheValid_ && cacheBlock_ != b) cacheValid_ = cacheBlock_ < b;
    }
    // Rows before block b.
    [[nodiscard]] size_t startOf(size_t b) const {
        size_t s = 0;
        for (size_t i = b; i; i -= i & (~i + 1)) s += tree_[i];
        return s;
    }
    // Finds the block holding row i by descending the tree in powers of two, and needs i < size_.
    // With sizes 256, 256, 100 and i = 300, step 2 covers 512 rows and is refused, step 1 covers
    // 256 and is taken, so the result is block 1, starting at row 256. A row past the end would
    // yield an index beyond the last block.
    void locate(size_t i) const {
        if (cacheValid_ && i >= cacheStart_ && i < cacheStart_ + blocks_[cacheBlock_].size()) return;
        const size_t nb = blocks_.size();
        size_t pos = 0, rem = i;
        for (size_t step = std::bit_floor(nb); step; step >>= 1) {
            if (pos + step <= nb && tree_[pos + step] <= rem) {
                pos += step;
                rem -= tree_[pos];
            }
        }
        cacheBlock_ = pos;
        cacheStart_ = i - rem;
        cacheValid_ = true;
    }
};

namespace {

// The normal size of a chunk, and also the least garbage worth compacting.
constexpr uint32_t kChunkBytes = 1u << 20;

// Writes 7 bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02. Lengths below 128 cost one byte, which suits short cells.
void putVar(std::string& out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
// Leaves p just behind the number. No end is passed in, so p must stand on a number that putVar()
// wrote.
uint32_t getVar(const char*& p) {
    uint32_t v = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
        shift += 7;
    }
}

// The copy supplies the terminating zero strtod needs, as cells lie back to back in their record.
// Text that does not start with a number counts as 0, and "12abc" as 12.
double numericValue(std::string_view s) {
    const std::string t(s);
    return std::strtod(t.c_str(), nullptr);
}

bool descending(int how) {
    return how == flexSortGenericDescending || how == flexSortNumericDescending ||
           how == flexSortStringNoCaseDescending || how == flexSortStringDescending;
}
// The other modes, generic ones included, compare cells as text.
bool numericSort(int how) { return how == flexSortNumericAscending || how == flexSortNumericDescending; }

[[noreturn]] void outOfMemory() { throw AppError(ErrNo::OutOfMemory, "MSFlexGrid", "Out of memory"); }

}  // namespace

Grid::Grid(std::string name) : Control(std::move(name)), order_(std::make_unique<Order>()) {
    // Row 0, the header, is created first and stays for the grid's life, so Rows() is at least 1
    // and idAt(0) works everywhere, including in the setCols() call below.
    order_->push_back(Order::unkeyed(newSlot({})));
    setCols(2);
}

// Defined here because deleting order_ needs the complete Order class, which exists only in this
// source file.
Grid::~Grid() = default;

int Grid::Rows() const { return static_cast<int>(order_->size()); }

void Grid::check(int row, int col) const {
    if (row < 0 || row >= Rows() || col < 0 || col >= cols_) throw AppError(30009, "MSFlexGrid", "Invalid Row value");
}

// Does not check the row; callers run check() first or loop within Rows().
uint32_t Grid::idAt(int row) const { return order_->at(static_cast<size_t>(row)); }

// A record is a cell count, then a length and the bytes for each cell: "ab", "", "c" is 03 02 61
// 62 00 01 63. Trailing empty cells are not stored, so a column beyond the count reads as empty.
// The view points into the chunk and lasts only until the record is rewritten, moved or released.
std::string_view Grid::cell(uint32_t id, int col) const {
    const Slot& s = slots_[id];
    const char* p = chunks_[s.chunk].data.get() + s.pos;
    const uint32_t n = getVar(p);
    if (static_cast<uint32_t>(col) >= n || col >= cols_) return {};
    // getVar() first moves p past the length, and then that length is added. This relies on the
    // right side of += being evaluated first, which C++ guarantees since C++17.
    for (int c = 0; c < col; ++c) p += getVar(p);
    const uint32_t len = getVar(p);
    return {p, len};
}

// Slots store no size, so it is found by walking the record's cells.
size_t Grid::recordSize(uint32_t id) const {
    const Slot& s = slots_[id];
    const char* start = chunks_[s.chunk].data.get() + s.pos;
    const char* p = start;
    const uint32_t n = getVar(p);
    for (uint32_t c = 0; c < n; ++c) p += getVar(p);
    return static_cast<size_t>(p - start);
}

// Replaces a row's record with `cells`, dropping trailing empty ones. It stays in place if it is
// the last in its chunk and fits, or if its size is unchanged; otherwise it is appended to the
// newest chunk and the old bytes count as garbage. Any cell views of this row must be treated as
// stale afterwards.
void Grid::writeRecord(uint32_t id, const std::vector<std::string_view>& cells) {
    // Encode first: the cells may point into the old record.
    size_t n = cells.size();
    while (n > 0 && cells[n - 1].empty()) --n;
    scratch_.clear();
    putVar(scratch_, static_cast<uint32_t>(n));
    for (size_t c = 0; c < n; ++c) {
        putVar(scratch_, static_cast<uint32_t>(cells[c].size()));
        scratch_.append(cells[c]);
    }
    Slot& s = slots_[id];
    const size_t old = recordSize(id);
    Chunk& home = chunks_[s.chunk];
    // A fresh row normally takes this path: newSlot() has just put its one-byte record at the end
    // of the chunk, so filling it in leaves no garbage.
    if (s.pos + old == home.used && s.pos + scratch_.size() <= home.cap) {
        // The newest record grows or shrinks where it stands.
        std::memcpy(home.data.get() + s.pos, scratch_.data(), scratch_.size());
        home.used = s.pos + static_cast<uint32_t>(scratch_.size());
        live_ = live_ - old + scratch_.size();
        return;
    }
    if (scratch_.size() == old) {
        std::memcpy(home.data.get() + s.pos, scratch_.data(), old);
        return;
    }
    // Positions and sizes inside a chunk are 32-bit, so this test has to come before the narrowing
    // below.
    if (scratch_.size() > UINT32_MAX / 2) outOfMemory();
    const auto need = static_cast<uint32_t>(scratch_.size());
    // Only the newest chunk receives new records; the space left in earlier ones waits for
    // compaction. A record over 1 MiB gets a chunk of exactly its own size. Adding a chunk
    // invalidates `home`, which is not used past this point.
    if (chunks_.back().cap - chunks_.back().used < need) {
        Chunk c;
        c.cap = std::max(kChunkBytes, need);
        c.data.reset(new char[c.cap]);
        chunks_.push_back(std::move(c));
    }
    Chunk& cur = chunks_.back();
    std::memcpy(cur.data.get() + cur.used, scratch_.data(), need);
    s.chunk = static_cast<uint32_t>(chunks_.size() - 1);
    s.pos = cur.used;
    cur.used += need;
    garbage_ += old;
    live_ = live_ - old + need;
}

// Takes a freed id if there is one, otherwise a new one. The caller must put the id into order_,
// or the row exists without being reachable.
uint32_t Grid::newSlot(std::string_view first) {
    uint32_t id;
    if (!freeSlots_.empty()) {
        id = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[id] = Slot{};
    } else {
        if (slots_.size() >= UINT32_MAX) outOfMemory();
        id = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    if (chunks_.empty() || chunks_.back().cap - chunks_.back().used < 1) {
        Chunk c;
        c.cap = kChunkBytes;
        c.data.reset(new char[c.cap]);
        chunks_.push_back(std::move(c));
    }
    // An empty record of one byte, then the first cell.
    Chunk& cur = chunks_.back();
    Slot& s = slots_[id];
    s.chunk = static_cast<uint32_t>(chunks_.size() - 1);
    s.pos = cur.used;
    // The zero byte is a cell count of 0. With it, recordSize() and writeRecord() work on a new
    // slot as on any other.
    cur.data[cur.used++] = 0;
    live_ += 1;
    if (!first.empty()) writeRecord(id, {first});
    return id;
}

// Gives the id back for reuse; the caller also has to take it out of order_. The text stays in its
// chunk as garbage until compaction.
void Grid::freeSlot(uint32_t id) {
    Slot& s = slots_[id];
    // Colours are keyed by slot id, so leftovers would show up on the next row to get this id.
    // Overrides from an earlier epoch need no erasing, because paintByMark() has already dropped
    // the whole table.
    if (s.epoch == epoch_ && s.overrides)
        for (int c = 0; c < MaxCols; ++c)
            cellColour_.erase((static_cast<uint64_t>(id) << 8) | static_cast<uint64_t>(c));
    if (s.colour == 255) rowColour_.erase(id);
    const size_t size = recordSize(id);
    garbage_ += size;
    live_ -= size;
    s = Slot{};
    freeSlots_.push_back(id);
}

void Grid::clearDataRows() {
    // Keep the header's cells; everything else goes.
    const uint32_t head = idAt(0);
    // The header is copied into owned strings because clearing chunks_ frees the bytes its views
    // would point at.
    std::vector<std::string> header;
    for (int c = 0; c < cols_; ++c) header.emplace_back(cell(head, c));
    const Slot hs = slots_[head];
    slots_.clear();
    slots_.shrink_to_fit();
    freeSlots_.clear();
    freeSlots_.shrink_to_fit();
    chunks_.clear();
    rowColour_.clear();
    cellColour_.clear();
    garbage_ = live_ = 0;
    // With slots_ emptied, the header becomes id 0. Only its text and bold bits are carried over;
    // the slot's other fields start afresh.
    const uint32_t id = newSlot({});
    std::vector<std::string_view> v(header.begin(), header.end());
    writeRecord(id, v);
    slots_[id].bold = hs.bold;
    order_ = std::make_unique<Order>();
    order_->push_back(Order::unkeyed(id));
    // `valid` is left as it is: with zero sorted rows, the next sort simply treats all the rows it
    // finds as appended.
    sort_.sorted = 0;
}

void Grid::compactIfWasteful() {
    // Runs only when at least 1 MiB is wasted and the waste is no smaller than the live data, so
    // the bytes copied never exceed the bytes regained. Records move, so cell views taken before
    // this call must not be used after it.
    if (garbage_ < kChunkBytes || garbage_ < live_) return;
    std::vector<Chunk> old = std::move(chunks_);
    chunks_.clear();
    Chunk c;
    c.cap = kChunkBytes;
    c.data.reset(new char[c.cap]);
    chunks_.push_back(std::move(c));
    std::vector<bool> used(slots_.size(), true);
    // Freed slots have been reset and own no record, so following their position would copy
    // another row's bytes.
    for (uint32_t f : freeSlots_) used[f] = false;
    // Copying in id order also places records in id order in memory, which the scan by id in
    // setSort() profits from. live_ needs no change, as the same records survive.
    for (uint32_t id = 0; id < slots_.size(); ++id) {
        if (!used[id]) continue;
        Slot& s = slots_[id];
        const char* start = old[s.chunk].data.get() + s.pos;
        const char* p = start;
        const uint32_t n = getVar(p);
        for (uint32_t k = 0; k < n; ++k) p += getVar(p);
        const auto size = static_cast<uint32_t>(p - start);
        if (chunks_.back().cap - chunks_.back().used < size) {
            Chunk d;
            d.cap = std::max(kChunkBytes, size);
            d.data.reset(new char[d.cap]);
            chunks_.push_back(std::move(d));
        }
        Chunk& cur = chunks_.back();
        std::memcpy(cur.data.get() + cur.used, start, size);
        s.chunk = static_cast<uint32_t>(chunks_.size() - 1);
        s.pos = cur.used;
        cur.used += size;
    }
    garbage_ = 0;
}

// n counts the header, so it is raised to at least 1. Shrinking drops rows from the end of the
// display order, whichever slots they occupy.
void Grid::setRows(int n) {
    if (n < 1) n = 1;
    if (n > MaxRows) outOfMemory();
    const int old = Rows();
    if (n == old) return;
    try {
        if (n == 1) {
            clearDataRows();
        } else if (n < old) {
            // The ids are freed while order_ can still name them, so truncate() has to come
            // second.
            for (int r = old - 1; r >= n; --r) freeSlot(idAt(r));
            order_->truncate(static_cast<size_t>(n));
            // `sorted` counts data rows without the header: cutting a grid with 100 sorted rows to
            // n = 51 leaves 50. A prefix of a sorted run is still sorted.
            sort_.sorted = std::min(sort_.sorted, n - 1);
        } else {
            for (int r = old; r < n; ++r) order_->push_back(Order::unkeyed(newSlot({})));
        }
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    Row = std::min(Row, n - 1);
    rowSel_ = std::min(rowSel_, n - 1);
    if (listener) {
        if (n < old) listener->rowsRemoved(n, old - 1);
        else listener->rowsAppended(old, n - 1);
    }
}

void Grid::setCols(int n) {
    if (n < 1) n = 1;
    if (n > MaxCols) throw AppError(30010, "MSFlexGrid", "Invalid Col value");
    if (n < cols_) {
        // Drop the cells of the removed columns, so that widening again shows them empty.
        const int rows = Rows();
        for (int r = 0; r < rows; ++r) {
            const uint32_t id = idAt(r);
            std::vector<std::string> keep;
            for (int c = 0; c < n; ++c) keep.emplace_back(cell(id, c));
            std::vector<std::string_view> v(keep.begin(), keep.end());
            writeRecord(id, v);
            // Bold is one bit per column; n = 3 keeps the mask 0b111, so a column added again
            // later does not come back bold.
            slots_[id].bold &= (1u << n) - 1u;
            if (markTextCol_ >= n) slots_[id].mark = 0;  // the mark's cell is gone
        }
    }
    cols_ = n;
    widths_.resize(static_cast<size_t>(n), 960);
    aligns_.resize(static_cast<size_t>(n), flexAlignGeneral);
    Col = std::min(Col, n - 1);
    colSel_ = std::min(colSel_, n - 1);
    // The remembered sort may refer to columns that are gone, so the next one starts from scratch.
    sort_.valid = false;
    if (listener) listener->gridReset();
}

std::string Grid::TextMatrix(int row, int col) const { return std::string(CellText(row, col)); }

// The view becomes stale with the next change to the grid's text or rows; TextMatrix() returns a
// copy instead.
std::string_view Grid::CellText(int row, int col) const {
    check(row, col);
    return cell(idAt(row), col);
}

// Listeners are told even if the text was the same. A change of length rewrites the whole record,
// since the cells behind it shift.
void Grid::setTextMatrix(int row, int col, const std::string& text) {
    check(row, col);
    const uint32_t id = idAt(row);
    const std::string_view now = cell(id, col);
    if (now != text) {
        if (now.size() == text.size()) {
            // Same length (a mark flipping): overwrite where it stands.
            std::memcpy(const_cast<char*>(now.data()), text.data(), text.size());
        } else {
            // This must precede the collecting of views below, because compaction moves the record
            // they point into. `now` is not read again after it.
            compactIfWasteful();
            std::vector<std::string_view> v(static_cast<size_t>(cols_));
            for (int c = 0; c < cols_; ++c) v[static_cast<size_t>(c)] = c == col ? std::string_view(text) : cell(id, c);
            try {
                writeRecord(id, v);
            } catch (const std::bad_alloc&) {
                outOfMemory();
            }
        }
        // Only a key cell of an already sorted row spoils the order. Rows past `sorted` are still
        // waiting to be placed and are keyed afresh by the next sort.
        if (row >= 1 && row <= sort_.sorted && col >= sort_.c1 && col <= sort_.c2) sort_.valid = false;
    }
    // Caches what the mark cell says: 2 for "1", 1 for "0", and 0 for other text, which RowMark()
    // then parses when asked.
    if (row >= 1 && col == markTextCol_) slots_[id].mark = text == "1" ? 2 : text == "0" ? 1 : 0;
    if (listener) {
        if (row == 0) listener->headerChanged();
        else listener->cellsChanged(row, row);
    }
}

// Sets several neighbouring cells with one record rewrite and one notification. Both ends are
// checked before anything changes; an empty list returns without checks.
void Grid::setRowTexts(int row, int col, const std::vector<std::string_view>& texts) {
    if (texts.empty()) return;
    const int last = col + static_cast<int>(texts.size()) - 1;
    check(row, col);
    check(row, last);
    const uint32_t id = idAt(row);
    bool changed = false, keyChanged = false;
    for (int c = col; c <= last; ++c)
        if (cell(id, c) != texts[static_cast<size_t>(c - col)]) {
            changed = true;
            keyChanged = keyChanged || (c >= sort_.c1 && c <= sort_.c2);
        }
    if (changed) {
        compactIfWasteful();
        rowScratch_.assign(static_cast<size_t>(cols_), std::string_view());
        for (int c = 0; c < cols_; ++c)
            rowScratch_[static_cast<size_t>(c)] = c >= col && c <= last ? texts[static_cast<size_t>(c - col)]
                                                                        : cell(id, c);
        try {
            writeRecord(id, rowScratch_);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
        if (row >= 1 && row <= sort_.sorted && keyChanged) sort_.valid = false;
    }
    if (row >= 1 && markTextCol_ >= col && markTextCol_ <= last) {
        const std::string_view m = texts[static_cast<size_t>(markTextCol_ - col)];
        slots_[id].mark = m == "1" ? 2 : m == "0" ? 1 : 0;
    }
    if (listener) {
        if (row == 0) listener->headerChanged();
        else listener->cellsChanged(row, row);
    }
}

int32_t Grid::RowData(int row) const {
    check(row, 0);
    return slots_[idAt(row)].data;
}

void Grid::setRowData(int row, int32_t v) {
    check(row, 0);
    slots_[idAt(row)].data = v;
}

bool Grid::RowMark(int row) const {
    check(row, 0);
    const uint32_t id = idAt(row);
    const uint8_t m = slots_[id].mark;
    // A cached 1 or 2 answers without touching the text. Only 0 with a mark column in range goes
    // on to parse, so "1.0" counts as marked although it is not the literal "1".
    if (m != 0 || markTextCol_ < 0 || markTextCol_ >= cols_) return m == 2;
    return numericValue(cell(id, markTextCol_)) == 1;
}

void Grid::setRowMark(int row, bool marked) {
    check(row, 0);
    const uint8_t want = marked ? 2 : 1;
    if (markTextCol_ >= 0 && markTextCol_ < cols_) {
        // Repeating the current state neither writes nor notifies. Otherwise setTextMatrix()
        // updates both the cell and the cached mark.
        if (slots_[idAt(row)].mark == want) return;
        setTextMatrix(row, markTextCol_, marked ? "1" : "0");
    } else {
        slots_[idAt(row)].mark = want;
    }
}

int32_t Grid::RowItem(int row) const {
    check(row, 0);
    return slots_[idAt(row)].item;
}

void Grid::setRowItem(int row, int32_t item) {
    check(row, 0);
    slots_[idAt(row)].item = item;
}

template <class F>
void Grid::forSelection(F f) {
    int r1 = Row, r2 = FillStyle == flexFillRepeat ? rowSel_ : Row;
    int c1 = Col, c2 = FillStyle == flexFillRepeat ? colSel_ : Col;
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    check(r1, c1);
    check(r2, c2);
    for (int r = r1; r <= r2; ++r) f(idAt(r), c1, c2);
    if (listener) listener->cellsChanged(r1, r2);
}

// A slot's colour and overrides count only while its epoch matches the grid's. This clears
// outdated ones on the first write, so call it before changing either.
void Grid::touchColour(Slot& s) {
    if (s.epoch == epoch_) return;
    s.epoch = epoch_;
    s.colour = 0;
    s.overrides = 0;
}

// Returns 1 to 254 for a palette entry, one above its index, because 0 in a slot means no row
// colour. 255 means the palette is full and the colour must be kept in rowColour_ under the row's
// id.
uint8_t Grid::paletteIndex(Colour c) {
    for (size_t i = 0; i < palette_.size(); ++i)
        if (palette_[i] == c) return static_cast<uint8_t>(i + 1);
    if (palette_.size() >= 254) return 255;
    palette_.push_back(c);
    return static_cast<uint8_t>(palette_.size());
}

void Grid::setCellBackColor(Colour colour) {
    forSelection([&](uint32_t id, int c1, int c2) {
        Slot& s = slots_[id];
        touchColour(s);
        const auto key = [id](int c) { return (static_cast<uint64_t>(id) << 8) | static_cast<uint64_t>(c); };
        if (c1 == 0 && c2 == cols_ - 1) {
            // The whole row: one colour for the row, no overrides.
            if (s.overrides)
                for (int c = 0; c < MaxCols; ++c) cellColour_.erase(key(c));
            s.overrides = 0;
            // The old entry is erased before the new index is chosen, so rowColour_ holds a row
            // only while its colour is 255.
            if (s.colour == 255) rowColour_.erase(id);
            s.colour = paletteIndex(colour);
            if (s.colour == 255) rowColour_[id] = colour;
        } else {
            for (int c = c1; c <= c2; ++c) cellColour_[key(c)] = colour;
            s.overrides = 1;
        }
    });
}

void Grid::setCellFontBold(bool b) {
    forSelection([&](uint32_t id, int c1, int c2) {
        uint32_t mask = 0;
        // Columns 1 to 3 give the mask 0b1110.
        for (int c = c1; c <= c2; ++c) mask |= 1u << c;
        if (b) slots_[id].bold |= mask;
        else slots_[id].bold &= ~mask;
    });
}

// The first match wins: the cell's own override, the row's colour, the mark colour for data rows,
// then BackColor. The mark colour is worked out from the cell text on each call, so editing that
// cell recolours the row with nothing to repaint.
Colour Grid::CellBackColorAt(int row, int col) const {
    check(row, col);
    const uint32_t id = idAt(row);
    const Slot& s = slots_[id];
    if (s.epoch == epoch_) {
        if (s.overrides) {
            auto it = cellColour_.find((static_cast<uint64_t>(id) << 8) | static_cast<uint64_t>(col));
            if (it != cellColour_.end()) return it->second;
        }
        if (s.colour == 255) return rowColour_.at(id);
        if (s.colour) return palette_[s.colour - 1u];
    }
    if (row >= 1 && markCol_ >= 0 && markCol_ < cols_)
        return numericValue(cell(id, markCol_)) == 1 ? markColour_ : BackColor;
    return BackColor;
}

bool Grid::CellFontBoldAt(int row, int col) const {
    check(row, col);
    return (slots_[idAt(row)].bold >> col) & 1u;
}

void Grid::paintByMark(int col, Colour marked) {
    markCol_ = col;
    markColour_ = marked;
    // clear() would wipe every bucket on each repaint; drop the tables instead.
    if (!cellColour_.empty()) decltype(cellColour_)().swap(cellColour_);
    if (!rowColour_.empty()) decltype(rowColour_)().swap(rowColour_);
    // Moving the epoch on voids every row's colours without visiting the rows. When the counter
    // wraps to 0, the slots are reset and counting restarts at 1; otherwise a slot stamped long
    // ago could match again and show a dead colour.
    if (++epoch_ == 0) {
        for (auto& s : slots_) s.epoch = 0;
        epoch_ = 1;
    }
    if (listener && Rows() > 1) listener->cellsChanged(1, Rows() - 1);
}

// The columns decide from left to right, the first difference winning. The result is exactly -1, 0
// or 1, and text compares byte by byte.
int Grid::compareRows(uint32_t a, uint32_t b, int c1, int c2, bool numeric) const {
    for (int c = c1; c <= c2; ++c) {
        const std::string_view x = cell(a, c), y = cell(b, c);
        int r;
        if (numeric) {
            const double dx = numericValue(x), dy = numericValue(y);
            r = dx < dy ? -1 : dx > dy ? 1 : 0;
        } else {
            r = x.compare(y);
        }
        if (r != 0) return r < 0 ? -1 : 1;
    }
    return 0;
}

// Sorts the data rows by columns Col to colSel_, or by Col alone if the selection ends to its
// left. Sorts are stable, so rows with equal keys keep their order. Nothing may write cells
// meanwhile, as the text path holds views into the chunks.
void Grid::setSort(int how) {
    if (how == flexSortNone) return;
    const int c1 = Col, c2 = std::max(Col, colSel_);
    const int n = Rows() - 1;  // data rows
    const bool desc = descending(how), numeric = numericSort(how);
    // True when the leading `sorted` rows are still in this very order, so their stored prefixes
    // are current too and only the rows after them need work.
    const bool same = sort_.valid && sort_.c1 == c1 && sort_.c2 == c2 && sort_.how == how;
    const SortState done{true, c1, c2, how, n};
    // A single row is keyed like any other: rows appended later are placed
    // by comparing with it.
    if (n == 0) {
        sort_ = done;
        return;
    }
    if (same && sort_.sorted == n) {
        if (listener) listener->cellsChanged(1, n);
        return;
    }
    using Entry = Order::Entry;
    // Numbers have no text prefix to go by.
    auto entryOf = [&](uint32_t id) { return numeric ? Order::unkeyed(id) : Order::keyed(id, cell(id, c1)); };
    auto compare = [&](const Entry& a, const Entry& b) {
        if (!numeric) {
            const int p = Order::comparePrefix(a, b);
            // A 0 means the first key cells are equal, so only the columns after c1 are left to
            // compare; a 2 sends the comparison to the cells from c1 on.
            if (p != 2) return p != 0 || c1 == c2 ? p : compareRows(a.id, b.id, c1 + 1, c2, false);
        }
        return compareRows(a.id, b.id, c1, c2, numeric);
    };
    auto less = [&](const Entry& a, const Entry& b) {
        const int r = compare(a, b);
        // Descending flips the comparison rather than reversing the result, which would also
        // reverse the order of equal rows.
        return desc ? r > 0 : r < 0;
    };
    const int tail = n - sort_.sorted;
    // Placing a row costs a binary search whose probes may each read two
    // cells; beyond a sixteenth of the rows one sort of all of them, keyed
    // as below, is cheaper.
    if (same && tail <= sort_.sorted / 16 + 64) {
        // Only the rows appended since the last sort: sort them and put each
        // after its equals among the sorted rows (the same as a stable sort).
        std::vector<Entry> add;
        add.reserve(static_cast<size_t>(tail));
        // The appended rows are read and keyed before truncate() takes them out of the order.
        for (int r = sort_.sorted + 1; r <= n; ++r) add.push_back(entryOf(idAt(r)));
        order_->truncate(static_cast<size_t>(sort_.sorted) + 1);
        std::stable_sort(add.begin(), add.end(), less);
        // Starting at 1 keeps the header in row 0 and out of every comparison.
        size_t at = 1;  // each one sorts at or after the one before it
        for (const Entry& e : add) {
            at = order_->upperBound(at, [&](const Entry& x) { return less(e, x); });
            order_->insert(at, e);
            ++at;
        }
    } else {
        std::vector<Entry> all = order_->flatten();
        if (c1 == c2 && numeric) {
            std::vector<std::pair<double, uint32_t>> keys;
            keys.reserve(all.size() - 1);
            // Each cell is parsed once here rather than at every comparison.
            for (size_t i = 1; i < all.size(); ++i) keys.emplace_back(numericValue(cell(all[i].id, c1)), all[i].id);
            std::stable_sort(keys.begin(), keys.end(), [desc](const auto& a, const auto& b) {
                return desc ? a.first > b.first : a.first < b.first;
            });
            for (size_t i = 1; i < all.size(); ++i) all[i] = Order::unkeyed(keys[i - 1].second);
        } else if (c1 == c2) {
            // Keyed from where the cells first differ: a start every cell
            // shares ("Re: ", a folder's number) decides nothing, and with it
            // out of the way most comparisons need not read the cells, which
            // lie all over memory once the grid outgrows the cache. Ties go
            // on to the rest of the cells: the order is the text's.
            // The cells are read in the order the rows were stored, which is
            // the order of their slots and records in memory.
            const size_t rows = all.size() - 1;
            constexpr uint32_t kNone = UINT32_MAX;
            std::vector<uint32_t> rowOf(slots_.size(), kNone);
            for (size_t i = 0; i < rows; ++i) rowOf[all[i + 1].id] = static_cast<uint32_t>(i);
            std::vector<std::string_view> cells(rows);
            std::string_view first;
            size_t common = SIZE_MAX;
            for (uint32_t id = 0; id < rowOf.size(); ++id) {
                const uint32_t i = rowOf[id];
                if (i == kNone) continue;
                const std::string_view c = cell(id, c1);
                cells[i] = c;
                // The entry kept for order_ is keyed from the cell's very start, unlike the sort
                // keys below: rows appended later need not share the common start, yet are
                // compared with these entries.
                all[i + 1] = Order::keyed(id, c);
                if (common == SIZE_MAX) {
                    first = c;
                    common = c.size();
                } else if (common) {
                    // `common` can only shrink. "Re: apple" and then "Re: pear" leave 4, and a
                    // cell such as "Hello" would bring it to 0, after which no more text is
                    // compared.
                    const size_t m = std::min(common, c.size());
                    common = static_cast<size_t>(
                        std::mismatch(first.begin(), first.begin() + static_cast<long>(m), c.begin()).first -
                        first.begin());
                }
            }
            if (common == SIZE_MAX) common = 0;
            // In row order: keys[i] reads only cells[i].
            std::vector<Entry> keys(rows);
            // Here the id field holds the row's index in `cells`, not a slot id. substr() stays in
            // range because no cell is shorter than `common`.
            for (size_t i = 0; i < rows; ++i) keys[i] = Order::keyed(static_cast<uint32_t>(i), cells[i].substr(common));
            const size_t rest = common + Order::kKeyBytes;
            auto keyLess = [&](const Entry& a, const Entry& b) {
                int r = Order::comparePrefix(a, b);
                // A 2 means both cells run past the 11 key bytes after the common start, so `rest`
                // lies inside both; with a common start of 4 it is 15.
                if (r == 2) r = cells[a.id].substr(rest).compare(cells[b.id].substr(rest));
                return desc ? r > 0 : r < 0;
            };
            // Rows sorted by this very sort before (the front) stay in order:
            // the appended ones are sorted alone and merged in after their
            // equals, which is what one stable sort of all of them gives.
            const size_t front = same ? std::min(static_cast<size_t>(sort_.sorted), rows) : 0;
            std::stable_sort(keys.begin() + static_cast<long>(front), keys.end(), keyLess);
            if (front > 0)
                std::inplace_merge(keys.begin(), keys.begin() + static_cast<long>(front), keys.end(), keyLess);
            // The rows' entries in their new order, through `keys` (each
            // reads its own old place only), then back over `all`.
            for (size_t i = 0; i < rows; ++i) keys[i] = all[keys[i].id + 1];
            // Copying from all.begin() + 1 leaves the header's entry first.
            std::copy(keys.begin(), keys.end(), all.begin() + 1);
        } else {
            for (size_t i = 1; i < all.size(); ++i) all[i] = entryOf(all[i].id);
            std::stable_sort(all.begin() + 1, all.end(), less);
        }
        order_->assign(all);
    }
    // Recorded only once order_ holds the new order, as later sorts build on it.
    sort_ = done;
    if (listener) listener->cellsChanged(1, n);
}

// The text fills the first cell. The row lands past the sorted ones, so the remembered sort stays
// valid and the next one only has to place it.
void Grid::AddItem(const std::string& text) {
    if (Rows() >= MaxRows) outOfMemory();
    try {
        compactIfWasteful();
        order_->push_back(Order::unkeyed(newSlot(text)));
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    if (listener) listener->rowsAppended(Rows() - 1, Rows() - 1);
}

void Grid::AddRow(std::string_view key, int32_t data, int32_t item, bool marked, int col,
                  const std::vector<std::string_view>& texts) {
    if (Rows() >= MaxRows) outOfMemory();
    const int last = col + static_cast<int>(texts.size()) - 1;
    if (!texts.empty()) {
        // Row 0 always exists, so this checks just the columns, and does so before any row is
        // created.
        check(0, col);
        check(0, last);
    }
    const bool markCell = markTextCol_ >= 0 && markTextCol_ < cols_;
    rowScratch_.assign(static_cast<size_t>(cols_), std::string_view());
    rowScratch_[0] = key;
    if (markCell) rowScratch_[static_cast<size_t>(markTextCol_)] = marked ? "1" : "0";
    // Written last, so a text that falls on column 0 or the mark column replaces the key or the
    // mark put there above. That is why the cached mark is taken from the finished cell below and
    // not from `marked`.
    for (int c = col; c <= last; ++c) rowScratch_[static_cast<size_t>(c)] = texts[static_cast<size_t>(c - col)];
    try {
        compactIfWasteful();
        const uint32_t id = newSlot({});
        writeRecord(id, rowScratch_);
        Slot& s = slots_[id];
        s.data = data;
        s.item = item;
        if (markCell) {
            const std::string_view m = rowScratch_[static_cast<size_t>(markTextCol_)];
            s.mark = m == "1" ? 2 : m == "0" ? 1 : 0;
        } else {
            s.mark = marked ? 2 : 1;
        }
        order_->push_back(Order::unkeyed(id));
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    if (listener) listener->rowsAppended(Rows() - 1, Rows() - 1);
}

// Refuses the header and the last data row; setRows(1) is the way to clear all data.
void Grid::RemoveItem(int row) {
    if (row < 1 || row >= Rows()) throw AppError(30009, "MSFlexGrid", "Invalid Row value");
    if (Rows() <= 2) throw AppError(30015, "MSFlexGrid", "Cannot remove last non-fixed row");
    // The slot is freed first, because after erase() this row number belongs to the next row.
    freeSlot(idAt(row));
    order_->erase(static_cast<size_t>(row));
    // Taking a row out leaves the others in order, so the sorted run only gets one shorter.
    if (row <= sort_.sorted) --sort_.sorted;
    if (Row >= Rows()) Row = Rows() - 1;
    if (rowSel_ >= Rows()) rowSel_ = Rows() - 1;
    if (listener) listener->rowsRemoved(row, row);
}

void Grid::setRedraw(bool on) {
    if (on == redraw_) return;
    redraw_ = on;
    if (listener) listener->redrawChanged(on);
}

double Grid::ColWidth(int col) const {
    check(0, col);
    return widths_[static_cast<size_t>(col)];
}
void Grid::setColWidth(int col, double twips) {
    check(0, col);
    widths_[static_cast<size_t>(col)] = twips;
    if (listener) listener->headerChanged();
}
int Grid::ColAlignment(int col) const {
    check(0, col);
    return aligns_[static_cast<size_t>(col)];
}
void Grid::setColAlignment(int col, int a) {
    check(0, col);
    aligns_[static_cast<size_t>(col)] = a;
}

// Handlers can read where the mouse was even on a header click, for which the current cell does
// not move. The cell is set before the event, so a handler already sees the new Row and Col.
void Grid::userMouseDown(int row, int col, int button, int shift) {
    MouseRow = row;
    MouseCol = col;
    if (!Enabled()) return;
    if (row >= FixedRows && row < Rows() && col >= 0 && col < cols_) {
        setRow(row);
        setCol(col);
    }
    if (MouseDown) MouseDown(button, shift, 0, 0);
}

void Grid::userMouseUp(int row, int col, int button, int shift) {
    MouseRow = row;
    MouseCol = col;
    if (Enabled() && MouseUp) MouseUp(button, shift, 0, 0);
}

void Grid::userClick(int row, int col, int shift) {
    userMouseDown(row, col, 1, shift);
    userMouseUp(row, col, 1, shift);
    // Enabled() is asked again because the mouse handlers just run may have disabled the grid.
    if (Enabled() && Click) Click();
}

// Sends mouse down, mouse up, click, double click and a second mouse up, in that order.
void Grid::userDblClick(int row, int col) {
    userClick(row, col);
    if (Enabled() && DblClick) DblClick();
    userMouseUp(row, col);
}

void Grid::userKeyPress(int keyAscii) {
    if (Enabled() && KeyPress) KeyPress(keyAscii);
}

// An estimate: chunks count at full capacity, garbage and free space included, and each colour
// entry is taken as 32 bytes.
size_t Grid::StorageBytes() const {
    size_t n = slots_.capacity() * sizeof(Slot) + freeSlots_.capacity() * sizeof(uint32_t) + order_->bytes();
    for (const auto& c : chunks_) n += c.cap;
    n += (rowColour_.size() + cellColour_.size()) * 32;
    return n;
}

}  // namespace quillon::ui
