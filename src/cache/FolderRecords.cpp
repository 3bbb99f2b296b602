#include "cache/FolderRecords.h"

#include "support/AppError.h"

namespace quillon {
namespace {
[[noreturn]] void OutOfRange() { throw AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range"); }
}  // namespace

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
}

}  // namespace quillon
