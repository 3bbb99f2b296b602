#include "tree/FolderMarking.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void FolderMarking::Bind() {}
// Filled in as this subsystem is built.
void FolderMarking::trvFolders_NodeClick(ui::TreeNode& node) {}
void FolderMarking::trvFolder_NodeCheck(ui::TreeNode& node) {}
void FolderMarking::trvFolders_MouseUp(int button, int shift, double x, double y) {}
void FolderMarking::trvFolders_KeyUp(int keyCode, int shift) {}
void FolderMarking::trvFolders_Expand(ui::TreeNode& node) {}
void FolderMarking::trvFolders_Collapse(ui::TreeNode& node) {}
int32_t FolderMarking::Count_Selected_Nodes() { return 0; }
bool FolderMarking::Check_Selected_Folders() { return true; }
void FolderMarking::Reload_Marked_Folders() {}
void FolderMarking::mnuUnmark_Click() {}
void FolderMarking::chkCollapseFolders_Click() {}
}  // namespace quillon
