#pragma once
// What the folder tree asks of the grid beside it when the current folder
// or the marks change. The grid sits above the tree; the window connects
// the two.
#include <cstdint>
#include <string>

namespace quillon::ui {
class TreeNode;
}
namespace quillon {

class FolderGrid {
public:
    virtual ~FolderGrid() = default;
    virtual void Set_Folder_Label(int32_t folderIndex) = 0;
    virtual void Set_Grid_Columns() = 0;
    virtual void Add_Folder_Rows(int32_t folderIndex, const std::string& mode) = 0;
    virtual void Remove_Folder_Rows(int32_t folderIndex) = 0;
    virtual void Remove_All_Rows() = 0;
    virtual void Change_Folder_Rows(ui::TreeNode& node) = 0;
    virtual void Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t folderIndex) = 0;
    // A new tree starts sorted by date, ascending.
    virtual void Reset_Sort_Order() = 0;
};

}  // namespace quillon
