#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class GridInteraction {
public:
    explicit GridInteraction(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void Set_Folder_Label(int32_t folderIndex);
    void Set_Grid_Order();
    void Paint_Entire_Grid();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
