#include "tree/FolderMarking.h"

#include <vector>

#include "app/frmRemoveItems.h"

namespace quillon {

const char* const FolderMarking::kDefaultFolderRule =
    "Cannot mark a default folder while \" Delete Folders\" is marked.";
const char* const FolderMarking::kRootFolderRule = "Cannot select a root folder while \" Delete Folders\" is marked.";
const char* const FolderMarking::kDeletedItemsRule =
    "Cannot marked \"Deleted Items\" folder if Permanent Delete box is unchecked.";
const char* const FolderMarking::kParentMarkedRule =
    "Cannot unmark a folder while its parent folder is marked and \"Delete Folders\" is also marked.";

namespace {

// Siblings in display order, taken once: node texts change while a level is
// walked, and with them the order of sorted siblings.
std::vector<ui::TreeNode*> Siblings(const ui::TreeView& tree, const ui::TreeNode& node) {
    return node.Parent() ? node.Parent()->OrderedChildren() : tree.Roots();
}

// Item counts of the checked folders strictly below each node, by node index:
// one pass instead of one subtree walk per node (parents precede children).
std::vector<int64_t> CheckedItemsBelow(frmRemoveItems& w) {
    const int n = w.trvFolders.Count();
    std::vector<int64_t> below(static_cast<size_t>(n) + 1, 0);
    for (int i = n; i >= 1; --i) {
        ui::TreeNode& node = w.trvFolders.Nodes(i);
        ui::TreeNode* p = node.Parent();
        if (!p) continue;
        int64_t own = 0;
        if (node.Checked()) own = w.tree.LiveCount(node);
        below[static_cast<size_t>(p->Index())] += below[static_cast<size_t>(i)] + own;
    }
    return below;
}

}  // namespace

void FolderMarking::Bind() {}

void FolderMarking::SetExpanded(ui::TreeNode& node, bool expanded) {
    if (node.Expanded() == expanded) return;
    node.setExpanded(expanded);
    if (expanded) trvFolders_Expand(node);
    else trvFolders_Collapse(node);
}

void FolderMarking::Refuse(const char* text) { w.MsgBox(text, ui::vbOKOnly | ui::vbCritical); }

void FolderMarking::trvFolders_NodeClick(ui::TreeNode&) {
    ProcGuard g(w.es(), "trvFolders_NodeClick");
    w.treeState.NodeClickPending = true;
}

void FolderMarking::trvFolder_NodeCheck(ui::TreeNode& node) {
    ProcGuard g(w.es(), "trvFolder_NodeCheck");
    w.trvFolders.setSelectedItem(&node);
    w.treeState.NodeClickPending = true;
    w.treeState.NodeCheckPending = true;
}

void FolderMarking::trvFolders_MouseUp(int, int, double, double) {
    ProcGuard g(w.es(), "trvFolders_MouseUp");
    try {
        w.grdItems.setRedraw(false);
        if (ui::TreeNode* node = w.trvFolders.SelectedItem()) Node_Click_Or_Check(*node);
        w.treeState.NodeCheckPending = false;
        w.treeState.NodeClickPending = false;
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("trvFolders_MouseUp");
        w.es().Clear();
        w.grdItems.setRedraw(true);
        g.release();
    }
}

void FolderMarking::trvFolders_KeyUp(int, int) {
    ProcGuard g(w.es(), "trvFolders_KeyUp");
    trvFolders_MouseUp(1, 1, 1.0, 1.0);
}

void FolderMarking::trvFolders_Expand(ui::TreeNode& node) {
    ProcGuard g(w.es(), "trvFolders_Expand");
    try {
        w.tree.Set_Node_Text(node);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("trvFolders_Expand");
        w.es().Clear();
        g.release();
    }
}

void FolderMarking::trvFolders_Collapse(ui::TreeNode& node) {
    ProcGuard g(w.es(), "trvFolders_Collapse");
    try {
        // A branch holding marked items stays open unless the user allows otherwise.
        if (w.chkCollapseFolders.Value() == 0 && w.cleaning.Get_Folder_Item_Count(&node, true, false) > 0)
            node.setExpanded(true);
        w.tree.Set_Node_Text(node);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("trvFolders_Collapse");
        w.es().Clear();
        g.release();
    }
}

bool FolderMarking::Check_Node_Click(ui::TreeNode& node) {
    ProcGuard g(w.es(), "Check_Node_Click");
    if (!w.treeState.NodeClickPending) return false;
    const FolderRecord& rec = w.cache.RecordOf(node);
    if (!rec.Folder) return true;
    const bool deleteFolders = w.chkDeleteFolders.Value() == 1;
    // Reverting sets the box from code: the tree raises no check event for
    // that, so the rules do not run a second time.
    if (deleteFolders && w.tree.Check_Default_Folder(rec.Folder) && node.Checked()) {
        Refuse(kDefaultFolderRule);
        node.setChecked(false);
        return false;
    }
    if (deleteFolders && Check_Root_Node(node)) {
        Refuse(kRootFolderRule);
        node.setChecked(false);
        return false;
    }
    if (!Allow_Deleted_Items_Folder(node)) {
        Refuse(kDeletedItemsRule);
        node.setChecked(false);
        return false;
    }
    if (!node.Checked() && deleteFolders && node.Parent() && node.Parent()->Checked()) {
        Refuse(kParentMarkedRule);
        node.setChecked(true);
        return false;
    }
    return true;
}

void FolderMarking::Node_Click_Or_Check(ui::TreeNode& node) {
    ProcGuard g(w.es(), "Node_Click_Or_Check");
    if (!Check_Node_Click(node)) return;
    if (node.Children() > 0 && w.chkMarkSubFolders.Value() == 1 && node.Checked())
        Set_Children_Nodes_Checkboxes(*node.Child(), true);
    if (node.Checked()) SetExpanded(node, true);
    node.setBold(node.Checked());

    if (node.Index() == w.cache.CurrentNodeIndex) {
        w.gridRows.Change_Folder_Rows(node);
        w.options.Enable_Command_Buttons();
        return;
    }

    // Row mode works on one folder at a time.
    if (w.chkSelectByRow.Value() == 1 && w.chkShowAllFolders.Value() == 0 && w.cache.CurrentNodeIndex > 0) {
        ui::TreeNode& previous = w.trvFolders.Nodes(w.cache.CurrentNodeIndex);
        previous.setChecked(false);
        w.tree.Set_Node_Text(previous);
    }

    g.step("Node_Click_Or_Check - changing folder types");
    const FolderRecord& rec = w.cache.RecordOf(node);
    if (w.chkShowAllFolders.Value() == 0 && rec.Folder) {
        const int32_t kind = rec.Folder->DefaultItemType();
        const bool noCurrent = w.cache.CurrentNodeIndex == 0 || !w.cache.RecordOf(w.trvFolders.Nodes(w.cache.CurrentNodeIndex)).Folder;
        if (noCurrent || kind != w.treeState.FolderKind) {
            w.treeState.FolderKind = kind;
            w.gridRows.Set_Grid_Columns();
        }
    }
    g.pop(1);

    w.gridRows.Change_Folder_Rows(node);
    w.options.Enable_Command_Buttons();
    // While loading, the loader takes the newly selected folder as its current one.
    if (!w.loader.RunActive()) w.cache.CurrentNodeIndex = node.Index();
    w.gridUi.Set_Folder_Label(FolderCache::TagIndex(node));
}

void FolderMarking::Set_Children_Nodes_Checkboxes(ui::TreeNode& firstChild, bool state) {
    ProcGuard g(w.es(), "Set_Children_Nodes_Checkboxes");
    // Depth first, a node's subtree before its next sibling; an explicit
    // stack keeps very deep trees off the call stack.
    struct Level {
        std::vector<ui::TreeNode*> nodes;
        size_t next = 0;
    };
    std::vector<Level> levels;
    auto enter = [&](ui::TreeNode& first) {
        if (state && first.Parent()) SetExpanded(*first.Parent(), true);
        levels.push_back({Siblings(w.trvFolders, first), 0});
    };
    enter(firstChild);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.nodes.size()) {
            levels.pop_back();
            continue;
        }
        ui::TreeNode& n = *level.nodes[level.next++];
        if (!n.Checked()) {
            n.setChecked(state);
            if (w.chkShowAllFolders.Value() == 1) {
                const int32_t f = FolderCache::TagIndex(n);
                w.cache.FolderData(f).LastGridItem = 0;
                w.gridRows.Add_Folder_Rows(f, "NONE");
            }
        }
        n.setBold(state);
        if (ui::TreeNode* c = n.Child()) enter(*c);  // may invalidate `level`
    }
}

bool FolderMarking::Check_Root_Node(const ui::TreeNode& node) {
    ProcGuard g(w.es(), "Check_Root_Node");
    if (!node.Parent()) return true;
    return w.treeState.MultipleStores && !node.Parent()->Parent();
}

bool FolderMarking::Is_Deleted_Items_Folder(const ui::TreeNode& node) {
    ProcGuard g(w.es(), "Is_Deleted_Items_Folder");
    const FolderRecord& rec = w.cache.RecordOf(node);
    return rec.Folder && rec.Folder->Name() == "Deleted Items";
}

bool FolderMarking::Allow_Deleted_Items_Folder(const ui::TreeNode& node) {
    ProcGuard g(w.es(), "Allow_Deleted_Items_Folder");
    return w.chkPermanentDelete.Value() == 1 || !Is_Deleted_Items_Folder(node) || !node.Checked();
}

bool FolderMarking::Check_For_Unmarked_Child(const ui::TreeNode& node) {
    ProcGuard g(w.es(), "Check_For_Unmarked_Child");
    // Somewhere in the subtree a marked folder has an unmarked subfolder.
    std::vector<const ui::TreeNode*> todo{&node};
    while (!todo.empty()) {
        const ui::TreeNode* n = todo.back();
        todo.pop_back();
        for (const ui::TreeNode* c = n->Child(); c; c = c->Next()) {
            if (n->Checked() && !c->Checked()) return true;
            todo.push_back(c);
        }
    }
    return false;
}

int32_t FolderMarking::Count_Selected_Nodes() {
    ProcGuard g(w.es(), "Count_Selected_Nodes");
    int32_t count = 0;
    for (int i = 1; i <= w.trvFolders.Count(); ++i)
        if (w.trvFolders.Nodes(i).Checked()) ++count;
    return count;
}

bool FolderMarking::Check_Selected_Folders() {
    ProcGuard g(w.es(), "Check_Selected_Folders");
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        if (!n.Checked()) continue;
        const FolderRecord& rec = w.cache.RecordOf(n);
        if (rec.Folder && !rec.Loaded) return false;
    }
    return true;
}

void FolderMarking::mnuUnmark_Click() {
    ProcGuard g(w.es(), "mnuUnmark_Click");
    try {
        w.grdItems.setRedraw(false);
        const int collapse = w.chkCollapseFolders.Value();
        // Branches may collapse while the marks go.
        w.chkCollapseFolders.setValue(1);
        if (w.trvFolders.Count() > 0) Unmark_Nodes(w.trvFolders.Nodes(1));
        if (ui::TreeNode* sel = w.trvFolders.SelectedItem()) w.trvFolders.EnsureVisible(*sel);
        if (w.chkShowAllFolders.Value() == 1) w.gridRows.Remove_All_Rows();
        else w.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
        w.chkCollapseFolders.setValue(collapse);
        w.options.Enable_Command_Buttons();
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("mnuUnmark_Click");
        w.es().Clear();
        w.grdItems.setRedraw(true);
        g.release();
    }
}

void FolderMarking::Unmark_Nodes(ui::TreeNode& node) {
    ProcGuard g(w.es(), "Unmark_Nodes");
    // Children before their parent, siblings in order; an explicit stack
    // keeps very deep trees off the call stack.
    struct Level {
        std::vector<ui::TreeNode*> nodes;
        size_t next = 0;
        bool childrenDone = false;
    };
    std::vector<Level> levels;
    levels.push_back({Siblings(w.trvFolders, node), 0, false});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.nodes.size()) {
            levels.pop_back();
            continue;
        }
        ui::TreeNode& n = *level.nodes[level.next];
        if (!level.childrenDone) {
            level.childrenDone = true;
            if (ui::TreeNode* c = n.Child()) {
                levels.push_back({Siblings(w.trvFolders, *c), 0, false});  // invalidates `level`
                continue;
            }
        }
        n.setChecked(false);
        if (!Check_Root_Node(n)) SetExpanded(n, false);
        w.tree.Set_Node_Text(n);
        level.next++;
        level.childrenDone = false;
    }
}

void FolderMarking::chkCollapseFolders_Click() {
    ProcGuard g(w.es(), "chkCollapseFolders_Click");
    try {
        if (w.chkCollapseFolders.Value() == 0) {
            const std::vector<int64_t> below = CheckedItemsBelow(w);
            for (int i = 1; i <= w.trvFolders.Count(); ++i)
                if (below[static_cast<size_t>(i)] > 0) SetExpanded(w.trvFolders.Nodes(i), true);
        }
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("chkCollapseFolders_Click");
        w.es().Clear();
        g.release();
    }
}

void FolderMarking::Reload_Marked_Folders() {
    ProcGuard g(w.es(), "Reload_Marked_Folders");
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& node = w.trvFolders.Nodes(i);
        const int32_t f = FolderCache::TagIndex(node);
        if (!w.cache.FolderData(f).ReloadPending) continue;
        w.gridRows.Remove_Folder_Rows(f);
        // The store's Deleted Items folder does not change with a reload;
        // the next run still needs it for this folder.
        const int32_t deletedItems = w.cache.FolderData(f).DeletedItemsIndex;
        w.cache.FolderData.Reset_Folder_Node(f);
        w.cache.FolderData(f).DeletedItemsIndex = deletedItems;
        w.tree.Set_Node_Text(node);
        node.setForeColor(w.cache.UnloadedFolderColour);
    }
}

}  // namespace quillon
