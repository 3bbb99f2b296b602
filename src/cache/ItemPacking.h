#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class ItemPacking {
public:
    explicit ItemPacking(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void Pack_Items_Array(int32_t folderIndex);

private:
    frmRemoveItems& w;
};

}  // namespace quillon
