#pragma once
// Closes the holes (class -1 slots) a cleaning run leaves in a folder's
// item slots, keeping the order, so that slot i is again the store's item i.
#include <cstdint>

namespace quillon {

class ErrorStack;
struct FolderCache;

class ItemPacking {
public:
    struct Uses {
        ErrorStack& es;
        FolderCache& cache;
    };
    explicit ItemPacking(Uses uses) : u(uses) {}
    void Pack_Items_Array(int32_t folderIndex);
    // Advance position to the first hole (target) or slot in use (source)
    // at or after it, within ItemCount.
    bool Get_Pack_Array_Target(int32_t folderIndex, int32_t& position);
    bool Get_Pack_Array_Source(int32_t folderIndex, int32_t& position);

private:
    Uses u;
};

}  // namespace quillon
