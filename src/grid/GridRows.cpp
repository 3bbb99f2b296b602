/*
 * These row operations leave the grid and the window untouched; whatever the arguments,
 * Get_Row_Key returns an empty string and Find_First_Key_Row returns -1, which is no valid row
 * index.
 */
#include "grid/GridRows.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void GridRows::Bind() {}
// Filled in as this subsystem is built.
void GridRows::Set_Grid_Columns() {}
void GridRows::Add_Folder_Rows(int32_t folderIndex, const std::string& mode) {}
void GridRows::Remove_Folder_Rows(int32_t folderIndex) {}
void GridRows::Remove_All_Rows() {}
void GridRows::Change_Folder_Rows(ui::TreeNode& node) {}
void GridRows::Change_Filtered_Rows() {}
std::string GridRows::Get_Row_Key(int32_t folderIndex, int32_t itemIndex) { return {}; }
int32_t GridRows::Find_First_Key_Row(const std::string& prefix) { return -1; }
}  // namespace quillon
