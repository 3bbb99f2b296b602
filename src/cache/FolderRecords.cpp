#include "cache/FolderRecords.h"

#include <mutex>
#include <new>
#include <stdexcept>

#include "base/AppError.h"

namespace quillon {
namespace {
[[noreturn]] void OutOfRange() { throw AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range"); }

// Slot texts are short and a loaded store holds hundreds of thousands: the
// allocator's header and 16-byte rounding came to a fifth of their size.
// Blocks up to kMax bytes come from slabs, one size class per length, each
// with its own free list; longer ones from the allocator. Texts need no
// alignment, and 8-byte classes still wasted about 3.5 bytes a text: a
// Subject and an EntryID per item. A freed block is taken again by a text of
// the same length, which is what a folder loaded again asks for.
class TextPool {
public:
    static constexpr size_t kMax = 256;
    static constexpr size_t kSlab = 64 * 1024;

    char* get(size_t n) {
        if (n > kMax) return static_cast<char*>(::operator new(n));
        std::lock_guard lock(m_);
        if (void* p = free_[n]) {
            std::memcpy(&free_[n], p, sizeof(void*));
            return static_cast<char*>(p);
        }
        if (left_ < n) {
            next_ = static_cast<char*>(::operator new(kSlab));  // kept for the program's life
            left_ = kSlab;
        }
        char* p = next_;
        next_ += n;
        left_ -= n;
        return p;
    }
    void put(char* p, size_t n) noexcept {
        if (n > kMax) {
            ::operator delete(p);
            return;
        }
        std::lock_guard lock(m_);
        std::memcpy(p, &free_[n], sizeof(void*));  // every pooled block holds at least 16 bytes
        free_[n] = p;
    }

private:
    std::mutex m_;
    void* free_[kMax + 1] = {};  // by length
    char* next_ = nullptr;
    size_t left_ = 0;
};

TextPool& Pool() {
    static TextPool* pool = new TextPool;  // never destroyed: slots may outlive static destruction
    return *pool;
}
}  // namespace

template <size_t N>
void BasicSlotText<N>::release() noexcept {
    if (!onHeap()) return;
    char* p = const_cast<char*>(heapPtr());
    const size_t n = heapLen();
    if (n == kLongLen) {
        uint64_t len;
        std::memcpy(&len, p, sizeof len);
        Pool().put(p, sizeof len + size_t(len));
    } else {
        Pool().put(p, n);
    }
    setInline(0);
}

template <size_t N>
void BasicSlotText<N>::assign(std::string_view s) {
    if (s.size() > UINT32_MAX) throw std::length_error("slot text too long");
    // Copy first: s may point into this object's own block.
    if (s.size() <= kTag) {
        char tmp[kTag];
        std::memcpy(tmp, s.data(), s.size());
        release();
        std::memcpy(raw_, tmp, s.size());
        setInline(s.size());
        return;
    }
    const bool longText = s.size() >= kLongLen;
    const uint64_t len = s.size();
    char* p = Pool().get(longText ? sizeof len + s.size() : s.size());
    if (longText) {
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + sizeof len, s.data(), s.size());
    } else {
        std::memcpy(p, s.data(), s.size());
    }
    release();
    const size_t n = longText ? kLongLen : s.size();
    std::memcpy(raw_, &p, sizeof p);
    for (size_t i = 0; i < kLenBytes; ++i) raw_[8 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    raw_[kTag] = kHeap;
}

template class BasicSlotText<16>;
template class BasicSlotText<12>;

ItemData& ItemArray::operator()(int32_t i) {
    if (i < 1 || i > UBound()) OutOfRange();
    Make();
    return slots_[static_cast<size_t>(i) - 1];
}
const ItemData& ItemArray::operator()(int32_t i) const {
    if (i < 1 || i > UBound()) OutOfRange();
    Make();
    return slots_[static_cast<size_t>(i) - 1];
}

FolderRecord& FolderDataArray::operator()(int32_t i) {
    if (i < 1 || i > UBound()) OutOfRange();
    return recs_[static_cast<size_t>(i) - 1];
}
const FolderRecord& FolderDataArray::operator()(int32_t i) const {
    if (i < 1 || i > UBound()) OutOfRange();
    return recs_[static_cast<size_t>(i) - 1];
}

void FolderDataArray::Reset_Folder_Node(int32_t fi) {
    if (fi <= 0 || fi > UBound()) return;
    FolderRecord& r = (*this)(fi);
    r.DeletedItemsIndex = 0;
    r.ItemCount = 0;
    r.LastGridItem = 0;
    r.Loaded = false;
    r.ReloadPending = false;
    ++r.Resets;
}

}  // namespace quillon
