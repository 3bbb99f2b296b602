#pragma once
// The cache of the mail store: one folder record per tree node, and inside
// it the item summaries. Indexes are 1-based.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/VbDate.h"
#include "store/MailStore.h"

namespace quillon {

// Text of an item slot: N bytes (16 or 12), up to N - 1 bytes kept inline,
// longer text in one exact-size block from a pool. A loaded store holds
// millions of these, so std::string's 32 bytes and spare capacity would
// dominate the cache. The 12-byte form is for texts that are always longer
// than 11 bytes anyway (EntryIDs): it keeps the slot at 56.
template <size_t N>
class BasicSlotText {
    static_assert(N == 16 || N == 12);

public:
    BasicSlotText() noexcept { setInline(0); }
    BasicSlotText(std::string_view s) {
        setInline(0);
        assign(s);
    }  // NOLINT: implicit, used like a string
    BasicSlotText(const std::string& s) : BasicSlotText(std::string_view(s)) {}
    BasicSlotText(const char* s) : BasicSlotText(std::string_view(s)) {}
    BasicSlotText(const BasicSlotText& o) : BasicSlotText(o.view()) {}
    BasicSlotText(BasicSlotText&& o) noexcept {
        std::memcpy(raw_, o.raw_, sizeof raw_);
        o.setInline(0);
    }
    ~BasicSlotText() { release(); }

    BasicSlotText& operator=(const BasicSlotText& o) {
        if (this != &o) assign(o.view());
        return *this;
    }
    BasicSlotText& operator=(BasicSlotText&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(raw_, o.raw_, sizeof raw_);
            o.setInline(0);
        }
        return *this;
    }
    template <size_t M>
    BasicSlotText& operator=(const BasicSlotText<M>& o) {
        assign(o.view());
        return *this;
    }
    BasicSlotText& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    BasicSlotText& operator=(const std::string& s) {
        assign(s);
        return *this;
    }
    BasicSlotText& operator=(const char* s) {
        assign(s);
        return *this;
    }

    [[nodiscard]] std::string_view view() const noexcept {
        if (!onHeap()) return std::string_view(raw_, size_t(raw_[kTag]));
        const char* p = heapPtr();
        const size_t n = heapLen();
        if (n != kLongLen) return std::string_view(p, n);
        uint64_t len;  // a long text's length heads its block
        std::memcpy(&len, p, sizeof len);
        return std::string_view(p + sizeof len, size_t(len));
    }
    [[nodiscard]] std::string str() const { return std::string(view()); }
    operator std::string_view() const noexcept { return view(); }  // NOLINT
    operator std::string() const { return str(); }                 // NOLINT
    [[nodiscard]] size_t size() const noexcept { return view().size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const char* data() const noexcept { return view().data(); }

    friend bool operator==(const BasicSlotText& a, const BasicSlotText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const BasicSlotText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const BasicSlotText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const BasicSlotText& a, const char* b) noexcept { return a.view() == b; }
    friend auto operator<=>(const BasicSlotText& a, const BasicSlotText& b) noexcept { return a.view() <=> b.view(); }

private:
    static constexpr size_t kTag = N - 1;  // inline: length; heap: kHeap
    static constexpr char kHeap = static_cast<char>(0x7F);
    // Heap: the block's address in bytes 0-7, the length after it (4 bytes;
    // 3 in the 12-byte form, where kLongLen means the length heads the block).
    static constexpr size_t kLenBytes = N == 16 ? 4 : 3;
    static constexpr size_t kLongLen = N == 16 ? SIZE_MAX : (size_t(1) << 24) - 1;
    alignas(N == 16 ? 8 : 4) char raw_[N];

    [[nodiscard]] bool onHeap() const noexcept { return raw_[kTag] == kHeap; }
    [[nodiscard]] const char* heapPtr() const noexcept {
        const char* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    [[nodiscard]] size_t heapLen() const noexcept {
        size_t n = 0;
        for (size_t i = 0; i < kLenBytes; ++i) n |= size_t(static_cast<unsigned char>(raw_[8 + i])) << (8 * i);
        return n;
    }
    void setInline(size_t n) noexcept { raw_[kTag] = static_cast<char>(n); }
    void release() noexcept;
    void assign(std::string_view s);
};
using SlotText = BasicSlotText<16>;
using NarrowSlotText = BasicSlotText<12>;

struct ItemData {
    SlotText Excerpt;  // mail: sender's name; others: first 20 characters of the body
    SlotText Subject;
    NarrowSlotText EntryID;
    // Class numbers are small (ItemClassNo); 16 bits keep the slot at 56 bytes.
    int16_t ItemClass = 0;  // -1: empty slot (unreadable, or deleted and waiting for packing)
    bool Unread = false;
    VbDate ItemDate = 0;  // date only
};
static_assert(sizeof(SlotText) == 16 && sizeof(NarrowSlotText) == 12 && sizeof(ItemData) <= 56);

// A 1-based growable array of item slots.
class ItemArray {
public:
    [[nodiscard]] bool exists() const { return exists_; }
    [[nodiscard]] int32_t UBound() const { return size_; }
    // Re-creates the array with exactly n zeroed slots. They are made on
    // the first look at one: the tree sizes every folder's array before the
    // window is shown, and a million slots would cost more than the counts.
    void ReDim(int32_t n) {
        slots_.clear();
        size_ = n;
        exists_ = true;
    }
    // Grows or shrinks to n slots keeping the contents (slots not made yet
    // are zeroed ones either way).
    void ReDimPreserve(int32_t n) {
        slots_.resize(static_cast<size_t>(n));
        size_ = n;
        exists_ = true;
    }
    void Erase() {
        slots_.clear();
        slots_.shrink_to_fit();
        size_ = 0;
        exists_ = false;
    }
    [[nodiscard]] ItemData& operator()(int32_t i);
    [[nodiscard]] const ItemData& operator()(int32_t i) const;

private:
    // Empty, or all size_ slots: made all at once, so that no reference
    // into it moves when a slot is looked at.
    mutable std::vector<ItemData> slots_;
    int32_t size_ = 0;
    bool exists_ = false;
    void Make() const {
        if (slots_.size() != static_cast<size_t>(size_)) slots_.resize(static_cast<size_t>(size_));
    }
};

struct FolderRecord {
    ItemArray Items;
    std::shared_ptr<MailFolder> Folder;  // empty: the node has no folder
    int32_t DeletedItemsIndex = 0;
    int32_t ItemCount = 0;
    int32_t LastGridItem = 0;
    bool Loaded = false;
    bool ReloadPending = false;
    // Counts resets, so that a loading pass running while its record is
    // reset can tell, even before it has written a first ItemCount.
    uint32_t Resets = 0;
};

// FolderData: the 1-based array of folder records; index = folder index.
class FolderDataArray {
public:
    // Re-creates the array with exactly one (fresh) element.
    void ReDimOne() {
        recs_.clear();
        recs_.emplace_back();
    }
    // Grows to upper bound n keeping the contents.
    void ReDimPreserve(int32_t n) {
        if (n > UBound()) recs_.resize(static_cast<size_t>(n));
    }
    [[nodiscard]] int32_t UBound() const { return static_cast<int32_t>(recs_.size()); }
    [[nodiscard]] FolderRecord& operator()(int32_t i);
    [[nodiscard]] const FolderRecord& operator()(int32_t i) const;

    // DeletedItemsIndex, ItemCount, LastGridItem to 0; Loaded, ReloadPending to
    // false; counts the reset. Items and Folder stay as they are; index <= 0
    // does nothing.
    void Reset_Folder_Node(int32_t folderIndex);

private:
    std::vector<FolderRecord> recs_;
};

}  // namespace quillon
