/*
 * Declares the operations that set up the grid's columns and add, change, remove and look up its
 * rows by folder and item. The object holds only a reference to the window, so the window must
 * outlive it.
 */
#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class GridRows {
public:
    explicit GridRows(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void Set_Grid_Columns();
    void Add_Folder_Rows(int32_t folderIndex, const std::string& mode);
    void Remove_Folder_Rows(int32_t folderIndex);
    void Remove_All_Rows();
    void Change_Folder_Rows(ui::TreeNode& node);
    void Change_Filtered_Rows();
    [[nodiscard]] std::string Get_Row_Key(int32_t folderIndex, int32_t itemIndex);
    [[nodiscard]] int32_t Find_First_Key_Row(const std::string& prefix);

private:
    frmRemoveItems& w;
};

}  // namespace quillon
