/*
 * Compacts a folder's slots in place: one position seeks the next hole, another the next used slot
 * above it, and ItemCount finally drops to the used slots.
 */
#include "cache/ItemPacking.h"

#include "cache/FolderCache.h"
#include "support/ErrorStack.h"

namespace quillon {
namespace {
const std::string kPack = "Pack_Items_Array";
const std::string kTarget = "Get_Pack_Array_Target";
const std::string kSource = "Get_Pack_Array_Source";
}  // namespace

void ItemPacking::Pack_Items_Array(int32_t fi) {
    ProcGuard g(u.es, kPack);
    FolderRecord& r = u.cache.FolderData(fi);
    int32_t t = 1;
    if (!Get_Pack_Array_Target(fi, t)) return;
    int32_t s = t + 1;
    if (!Get_Pack_Array_Source(fi, s)) {
        // Only holes remain from t on; if all slots are holes, the count becomes 0.
        r.ItemCount = t - 1;
        return;
    }
    while (true) {
        r.Items(t) = r.Items(s);
        // The vacated slot is a hole to refill: A, -1, B, -1, C becomes A, B, C with ItemCount 3.
        r.Items(s).ItemClass = -1;
        ++t;
        ++s;
        if (!Get_Pack_Array_Target(fi, t) || !Get_Pack_Array_Source(fi, s)) {
            r.ItemCount = t - 1;
            return;
        }
    }
}

bool ItemPacking::Get_Pack_Array_Target(int32_t fi, int32_t& pos) {
    ProcGuard g(u.es, kTarget);
    const FolderRecord& r = u.cache.FolderData(fi);
    // Advancing the caller's own position keeps the whole pack linear.
    for (; pos <= r.ItemCount; ++pos)
        if (r.Items(pos).ItemClass == -1) return true;
    return false;
}

bool ItemPacking::Get_Pack_Array_Source(int32_t fi, int32_t& pos) {
    ProcGuard g(u.es, kSource);
    const FolderRecord& r = u.cache.FolderData(fi);
    for (; pos <= r.ItemCount; ++pos)
        if (r.Items(pos).ItemClass != -1) return true;
    return false;
}

}  // namespace quillon
