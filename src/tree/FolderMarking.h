#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class FolderMarking {
public:
    explicit FolderMarking(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void trvFolders_NodeClick(ui::TreeNode& node);
    void trvFolder_NodeCheck(ui::TreeNode& node);
    void trvFolders_MouseUp(int button, int shift, double x, double y);
    void trvFolders_KeyUp(int keyCode, int shift);
    void trvFolders_Expand(ui::TreeNode& node);
    void trvFolders_Collapse(ui::TreeNode& node);
    [[nodiscard]] int32_t Count_Selected_Nodes();
    [[nodiscard]] bool Check_Selected_Folders();
    void Reload_Marked_Folders();
    void mnuUnmark_Click();
    void chkCollapseFolders_Click();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
