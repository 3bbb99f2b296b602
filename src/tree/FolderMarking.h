#pragma once
// What a click or a check-box change on a folder node means: the rules that
// keep default folders, store roots and Deleted Items safe, sub-folder
// marking, the switch of the current folder, and the tree-wide operations.
#include <cstdint>
#include <string>

#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ControlEnabling;
class ErrorStack;
class FolderGrid;
class FolderTree;
class ItemLoader;
class RunHost;
struct FolderCache;
struct TreeState;

class FolderMarking {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        TreeState& treeState;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::CheckBox &chkMarkSubFolders, &chkCollapseFolders, &chkShowAllFolders, &chkSelectByRow, &chkPermanentDelete,
            &chkDeleteFolders;
        ui::MenuItem& mnuUnmark;
        FolderTree& tree;
        const ItemLoader& loader;
        FolderGrid& grid;
        ControlEnabling& options;
    };
    explicit FolderMarking(Uses uses) : u(uses) {}
    // Connects the tree's events, Unmark and Collapse Folders to their handlers.
    void Bind();

    // Tree events: click and check only note what happened; the release does the work.
    void trvFolders_NodeClick(ui::TreeNode& node);
    void trvFolder_NodeCheck(ui::TreeNode& node);
    void trvFolders_MouseUp(int button, int shift, double x, double y);
    void trvFolders_KeyUp(int keyCode, int shift);
    void trvFolders_Expand(ui::TreeNode& node);
    void trvFolders_Collapse(ui::TreeNode& node);

    void Node_Click_Or_Check(ui::TreeNode& node);
    [[nodiscard]] bool Check_Node_Click(ui::TreeNode& node);
    void Set_Children_Nodes_Checkboxes(ui::TreeNode& firstChild, bool state);

    [[nodiscard]] bool Check_Root_Node(const ui::TreeNode& node);
    [[nodiscard]] bool Is_Deleted_Items_Folder(const ui::TreeNode& node);
    [[nodiscard]] bool Allow_Deleted_Items_Folder(const ui::TreeNode& node);
    [[nodiscard]] bool Check_For_Unmarked_Child(const ui::TreeNode& node);
    [[nodiscard]] int32_t Count_Selected_Nodes();
    [[nodiscard]] bool Check_Selected_Folders();

    void mnuUnmark_Click();
    void Unmark_Nodes(ui::TreeNode& node);
    void chkCollapseFolders_Click();
    void Reload_Marked_Folders();

    // The messages of the marking rules.
    static const char* const kDefaultFolderRule;
    static const char* const kRootFolderRule;
    static const char* const kDeletedItemsRule;
    static const char* const kParentMarkedRule;

private:
    Uses u;
    // Opens or closes a node from code; the tree reports it as the user's would be.
    void SetExpanded(ui::TreeNode& node, bool expanded);
    void Refuse(const char* text);
};

}  // namespace quillon
