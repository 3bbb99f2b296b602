#include "cache/FolderRecords.h"

#include <new>
#include <stdexcept>

#include "support/AppError.h"

namespace quillon {
namespace {
[[noreturn]] void OutOfRange() { throw AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range"); }
}  // namespace

void SlotText::release() noexcept {
    if (!onHeap()) return;
    ::operator delete(const_cast<char*>(heapPtr()));
    setInline(0);
}

void SlotText::assign(std::string_view s) {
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
    char* p = static_cast<char*>(::operator new(s.size()));
    std::memcpy(p, s.data(), s.size());
    release();
    const uint32_t n = static_cast<uint32_t>(s.size());
    std::memcpy(raw_, &p, sizeof p);
    std::memcpy(raw_ + 8, &n, sizeof n);
    raw_[kTag] = kHeap;
}

ItemData& ItemArray::operator()(int32_t i) {
    if (i < 1 || i > UBound()) OutOfRange();
    return slots_[static_cast<size_t>(i) - 1];
}
const ItemData& ItemArray::operator()(int32_t i) const {
    if (i < 1 || i > UBound()) OutOfRange();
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
