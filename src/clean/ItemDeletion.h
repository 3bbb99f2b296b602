#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class ItemDeletion {
public:
    explicit ItemDeletion(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void Check_Deleted_Items_Folder_Placeholder();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
