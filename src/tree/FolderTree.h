#pragma once
// Builds the folder tree from the store, recognises default folders and
// each store's Deleted Items, chooses the start folder and keeps node texts.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ErrorStack;
class FolderGrid;
class FolderMarking;
class MailFolder;
class MailNamespace;
class ProcessError;
class RunHost;
class frmMessageBox;
struct FolderCache;
struct PendingError;
struct TreeState;

class FolderTree {
public:
    struct Uses {
        ErrorStack& es;
        PendingError& Err;
        RunHost& host;
        FolderCache& cache;
        TreeState& treeState;
        std::shared_ptr<MailNamespace>& OutlookNamespace;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::Label& lblCurrentFolder;
        frmMessageBox& waitWindow;
        FolderMarking& marking;
        FolderGrid& grid;
    };
    explicit FolderTree(Uses uses) : u(uses) {}

    void Build_Folder_Tree();
    void Add_Tree_Node(const std::shared_ptr<MailFolder>& folder, int parentIndex, ProcessError& reporter);
    void Set_Start_Folder();
    [[nodiscard]] bool Check_Default_Folder(const std::shared_ptr<MailFolder>& folder);
    void Assigne_Deleted_Items_Folders();
    [[nodiscard]] int32_t Get_Deleted_Items_Folder(ui::TreeNode& storeNode);
    void Assign_Deleted_Items_Folder_Index(ui::TreeNode& node, int32_t d);
    void Set_Node_Text(ui::TreeNode& node);
    [[nodiscard]] int32_t Get_Node_Index(int32_t folderIndex);
    [[nodiscard]] ui::TreeNode* Get_Next_Unloaded_Checked_Node();

    // Scrolls a node into view; branches opened for it show their own count,
    // as any expanded node does.
    void Ensure_Node_Visible(ui::TreeNode& node);

    // Removes a folder's node with its sub-nodes. The tree renumbers the
    // nodes after it; CurrentNodeIndex follows its node, and is 0 when that
    // node went with the removal.
    void RemoveNode(ui::TreeNode& node);

    // Items below a node, read live from the store.
    [[nodiscard]] int32_t Get_Folder_Item_Count(ui::TreeNode* node, bool onlyChecked, bool includeSelf);

    // Live item count of a node's folder (0 without a folder).
    [[nodiscard]] int32_t LiveCount(ui::TreeNode& node);

private:
    Uses u;
    void SetAllNodeTexts();
    // One message for the folders of a new tree that could not be read.
    void ReportUnreadableFolders();
    std::set<std::string> reportedUnreadable_;  // StoreID + "\n" + EntryID
    void ComposeText(ui::TreeNode& node, const std::string& name, int64_t shown, bool bold);
};

}  // namespace quillon
