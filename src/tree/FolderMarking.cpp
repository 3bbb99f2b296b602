/*
 * Turns clicks, checks and key releases in the folder tree into marked folders and keeps the grid
 * in step. Bind connects the handlers. Click and check events only set pending flags in the shared
 * tree state; the mouse or key release that follows tests the rules and, if they allow it, updates
 * marks, rows, columns and buttons. The current folder is shared through the cache's
 * CurrentNodeIndex, where 0 means none. Other methods answer questions about the marks, clear them
 * all, or return folders to the unloaded state.
 */
#include "tree/FolderMarking.h"

#include <vector>

#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "support/ControlEnabling.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "tree/FolderGrid.h"
#include "tree/FolderTree.h"
#include "tree/TreeState.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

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
    // A node without a parent is a root itself, so its siblings are the tree's roots.
    return node.Parent() ? node.Parent()->OrderedChildren() : tree.Roots();
}

// Item counts of the checked folders strictly below each node, by node index:
// one pass instead of one subtree walk per node (parents precede children).
std::vector<int64_t> CheckedItemsBelow(ui::TreeView& trvFolders, FolderTree& tree) {
    const int n = trvFolders.Count();
    std::vector<int64_t> below(static_cast<size_t>(n) + 1, 0);
    // Backwards, so a node's own sum is complete before it is added to its parent's. With root 1,
    // child 2 and a checked grandchild 3 of 5 items, below[2] becomes 5, then below[1] becomes 5,
    // while below[3] stays 0. Indices start at 1, hence the extra slot.
    for (int i = n; i >= 1; --i) {
        ui::TreeNode& node = trvFolders.Nodes(i);
        ui::TreeNode* p = node.Parent();
        if (!p) continue;
        int64_t own = 0;
        if (node.Checked()) own = tree.LiveCount(node);
        below[static_cast<size_t>(p->Index())] += below[static_cast<size_t>(i)] + own;
    }
    return below;
}

}  // namespace

// The handlers keep this object's address, so it must stay alive and in place for as long as the
// tree, the box and the menu can raise events.
void FolderMarking::Bind() {
    u.trvFolders.NodeClick = [this](ui::TreeNode& n) { trvFolders_NodeClick(n); };
    u.trvFolders.NodeCheck = [this](ui::TreeNode& n) { trvFolder_NodeCheck(n); };
    u.trvFolders.MouseUp = [this](int b, int s, double x, double y) { trvFolders_MouseUp(b, s, x, y); };
    u.trvFolders.KeyUp = [this](int k, int s) { trvFolders_KeyUp(k, s); };
    u.trvFolders.Expand = [this](ui::TreeNode& n) { trvFolders_Expand(n); };
    u.trvFolders.Collapse = [this](ui::TreeNode& n) { trvFolders_Collapse(n); };
    u.chkCollapseFolders.Click = [this] { chkCollapseFolders_Click(); };
    u.mnuUnmark.Click = [this] { mnuUnmark_Click(); };
}

// Changes a node from code and then runs the handler for that change, which refreshes the node's
// text. A collapse may not last: trvFolders_Collapse can open the node again. Nothing runs when
// the node is already in the wanted state.
void FolderMarking::SetExpanded(ui::TreeNode& node, bool expanded) {
    if (node.Expanded() == expanded) return;
    node.setExpanded(expanded);
    if (expanded) trvFolders_Expand(node);
    else trvFolders_Collapse(node);
}

void FolderMarking::Refuse(const char* text) { u.host.MsgBox(text, ui::vbOKOnly | ui::vbCritical); }

void FolderMarking::trvFolders_NodeClick(ui::TreeNode&) {
    ProcGuard g(u.es, "trvFolders_NodeClick");
    u.treeState.NodeClickPending = true;
}

void FolderMarking::trvFolder_NodeCheck(ui::TreeNode& node) {
    ProcGuard g(u.es, "trvFolder_NodeCheck");
    // The release handler works on the selected node, so the checked one has to become the
    // selected one.
    u.trvFolders.setSelectedItem(&node);
    u.treeState.NodeClickPending = true;
    u.treeState.NodeCheckPending = true;
}

void FolderMarking::trvFolders_MouseUp(int, int, double, double) {
    ProcGuard g(u.es, "trvFolders_MouseUp");
    try {
        u.grdItems.setRedraw(false);
        if (ui::TreeNode* node = u.trvFolders.SelectedItem()) Node_Click_Or_Check(*node);
        // Cleared only after the node is handled, because Check_Node_Click reads the click flag.
        // From then on, a release without a new click or check is turned down there.
        u.treeState.NodeCheckPending = false;
        u.treeState.NodeClickPending = false;
        u.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        g.Trap(e, "trvFolders_MouseUp");
        u.grdItems.setRedraw(true);
    }
}

void FolderMarking::trvFolders_KeyUp(int, int) {
    ProcGuard g(u.es, "trvFolders_KeyUp");
    // A key release takes the same path as a mouse release; the arguments are not used there, so
    // their values do not matter.
    trvFolders_MouseUp(1, 1, 1.0, 1.0);
}

void FolderMarking::trvFolders_Expand(ui::TreeNode& node) {
    ProcGuard g(u.es, "trvFolders_Expand");
    try {
        u.tree.Set_Node_Text(node);
    } catch (const std::exception& e) {
        g.Trap(e, "trvFolders_Expand");
    }
}

void FolderMarking::trvFolders_Collapse(ui::TreeNode& node) {
    ProcGuard g(u.es, "trvFolders_Collapse");
    try {
        // A branch holding marked items stays open unless the user allows otherwise.
        if (u.chkCollapseFolders.Value() == 0 && u.tree.Get_Folder_Item_Count(&node, true, false) > 0)
            node.setExpanded(true);
        u.tree.Set_Node_Text(node);
    } catch (const std::exception& e) {
        g.Trap(e, "trvFolders_Collapse");
    }
}

// Tells whether a pending click may take effect. The rules are tried in order and the first one
// broken ends the test, so the user sees one message at most, and the box is put back before
// returning false. A node without a folder passes without meeting any rule.
bool FolderMarking::Check_Node_Click(ui::TreeNode& node) {
    ProcGuard g(u.es, "Check_Node_Click");
    if (!u.treeState.NodeClickPending) return false;
    const FolderRecord& rec = u.cache.RecordOf(node);
    if (!rec.Folder) return true;
    const bool deleteFolders = u.chkDeleteFolders.Value() == 1;
    // Reverting sets the box from code: the tree raises no check event for
    // that, so the rules do not run a second time.
    if (deleteFolders && u.tree.Check_Default_Folder(rec.Folder) && node.Checked()) {
        Refuse(kDefaultFolderRule);
        node.setChecked(false);
        return false;
    }
    // Unlike the rule above, this one does not ask whether the node is checked, so a plain click
    // on a root is refused too.
    if (deleteFolders && Check_Root_Node(node)) {
        Refuse(kRootFolderRule);
        node.setChecked(false);
        return false;
    }
    // Applies whether or not Delete Folders is marked, unlike the other rules.
    if (!Allow_Deleted_Items_Folder(node)) {
        Refuse(kDeletedItemsRule);
        node.setChecked(false);
        return false;
    }
    // The one rule against unmarking, so it sets the mark again instead of clearing it.
    if (!node.Checked() && deleteFolders && node.Parent() && node.Parent()->Checked()) {
        Refuse(kParentMarkedRule);
        node.setChecked(true);
        return false;
    }
    return true;
}

// Carries an allowed click through to the marks, the grid and the current folder. Marks come
// first, so that the grid calls find the tree in its new state.
void FolderMarking::Node_Click_Or_Check(ui::TreeNode& node) {
    ProcGuard g(u.es, "Node_Click_Or_Check");
    if (!Check_Node_Click(node)) return;
    // Only marking spreads downwards here; unmarking a folder leaves the marks of its subfolders
    // alone.
    if (node.Children() > 0 && u.chkMarkSubFolders.Value() == 1 && node.Checked())
        Set_Children_Nodes_Checkboxes(*node.Child(), true);
    if (node.Checked()) SetExpanded(node, true);
    node.setBold(node.Checked());

    // The folder is already the current one, so only its rows and the buttons need attention; the
    // columns, the label and the index stay.
    if (node.Index() == u.cache.CurrentNodeIndex) {
        u.grid.Change_Folder_Rows(node);
        u.options.Enable_Command_Buttons();
        return;
    }

    // Row mode works on one folder at a time.
    if (u.chkSelectByRow.Value() == 1 && u.chkShowAllFolders.Value() == 0 && u.cache.CurrentNodeIndex > 0) {
        ui::TreeNode& previous = u.trvFolders.Nodes(u.cache.CurrentNodeIndex);
        previous.setChecked(false);
        u.tree.Set_Node_Text(previous);
    }

    g.step("Node_Click_Or_Check - changing folder types");
    const FolderRecord& rec = u.cache.RecordOf(node);
    if (u.chkShowAllFolders.Value() == 0 && rec.Folder) {
        const int32_t kind = rec.Folder->DefaultItemType();
        // Columns are set again only when the item type differs from the last one, or when no real
        // folder was current. Going from one folder to another of the same type keeps them.
        const bool noCurrent = u.cache.CurrentNodeIndex == 0 ||
                               !u.cache.RecordOf(u.trvFolders.Nodes(u.cache.CurrentNodeIndex)).Folder;
        if (noCurrent || kind != u.treeState.FolderKind) {
            u.treeState.FolderKind = kind;
            u.grid.Set_Grid_Columns();
        }
    }
    g.pop(1);

    // Called while CurrentNodeIndex still names the previous folder; the index moves on only
    // afterwards.
    u.grid.Change_Folder_Rows(node);
    u.options.Enable_Command_Buttons();
    // While loading, the loader takes the newly selected folder as its current one.
    if (!u.loader.RunActive()) u.cache.CurrentNodeIndex = node.Index();
    u.grid.Set_Folder_Label(FolderCache::TagIndex(node));
}

// Covers firstChild, its siblings and everything below them. Folders already checked get no rows
// here, so marking a branch again does not add them twice.
void FolderMarking::Set_Children_Nodes_Checkboxes(ui::TreeNode& firstChild, bool state) {
    ProcGuard g(u.es, "Set_Children_Nodes_Checkboxes");
    // Depth first, a node's subtree before its next sibling; an explicit
    // stack keeps very deep trees off the call stack.
    struct Level {
        std::vector<ui::TreeNode*> nodes;
        size_t next = 0;
    };
    std::vector<Level> levels;
    auto enter = [&](ui::TreeNode& first) {
        if (state && first.Parent()) SetExpanded(*first.Parent(), true);
        levels.push_back({Siblings(u.trvFolders, first), 0});
    };
    enter(firstChild);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.nodes.size()) {
            levels.pop_back();
            continue;
        }
        // The position moves on before the children are entered, since adding a level may move the
        // vector's elements and leave the reference dangling.
        ui::TreeNode& n = *level.nodes[level.next++];
        if (!n.Checked()) {
            n.setChecked(state);
            if (u.chkShowAllFolders.Value() == 1) {
                const int32_t f = FolderCache::TagIndex(n);
                u.cache.FolderData(f).LastGridItem = 0;
                u.grid.Add_Folder_Rows(f, "NONE");
            }
        }
        n.setBold(state);
        if (ui::TreeNode* c = n.Child()) enter(*c);  // may invalidate `level`
    }
}

// With several stores, the nodes directly below a top node count as roots as well; with one store,
// only a node without a parent does.
bool FolderMarking::Check_Root_Node(const ui::TreeNode& node) {
    ProcGuard g(u.es, "Check_Root_Node");
    if (!node.Parent()) return true;
    return u.treeState.MultipleStores && !node.Parent()->Parent();
}

bool FolderMarking::Is_Deleted_Items_Folder(const ui::TreeNode& node) {
    ProcGuard g(u.es, "Is_Deleted_Items_Folder");
    const FolderRecord& rec = u.cache.RecordOf(node);
    // The match is on the exact name, letter case included; a node without a folder does not
    // match.
    return rec.Folder && rec.Folder->Name() == "Deleted Items";
}

// Refuses only a checked Deleted Items folder, so it can still be clicked or unmarked while
// Permanent Delete is off.
bool FolderMarking::Allow_Deleted_Items_Folder(const ui::TreeNode& node) {
    ProcGuard g(u.es, "Allow_Deleted_Items_Folder");
    return u.chkPermanentDelete.Value() == 1 || !Is_Deleted_Items_Folder(node) || !node.Checked();
}

bool FolderMarking::Check_For_Unmarked_Child(const ui::TreeNode& node) {
    ProcGuard g(u.es, "Check_For_Unmarked_Child");
    // Somewhere in the subtree a marked folder has an unmarked subfolder.
    std::vector<const ui::TreeNode*> todo{&node};
    while (!todo.empty()) {
        const ui::TreeNode* n = todo.back();
        todo.pop_back();
        for (const ui::TreeNode* c = n->Child(); c; c = c->Next()) {
            if (n->Checked() && !c->Checked()) return true;
            // Children of unmarked nodes are followed too, because a marked folder with an
            // unmarked subfolder may lie deeper. The order of the visits does not affect the
            // answer.
            todo.push_back(c);
        }
    }
    return false;
}

int32_t FolderMarking::Count_Selected_Nodes() {
    ProcGuard g(u.es, "Count_Selected_Nodes");
    int32_t count = 0;
    for (int i = 1; i <= u.trvFolders.Count(); ++i)
        if (u.trvFolders.Nodes(i).Checked()) ++count;
    return count;
}

// False as soon as one marked folder is not loaded. Marked nodes without a folder are passed over,
// and with nothing marked the answer is true.
bool FolderMarking::Check_Selected_Folders() {
    ProcGuard g(u.es, "Check_Selected_Folders");
    for (int i = 1; i <= u.trvFolders.Count(); ++i) {
        ui::TreeNode& n = u.trvFolders.Nodes(i);
        if (!n.Checked()) continue;
        const FolderRecord& rec = u.cache.RecordOf(n);
        if (rec.Folder && !rec.Loaded) return false;
    }
    return true;
}

void FolderMarking::mnuUnmark_Click() {
    ProcGuard g(u.es, "mnuUnmark_Click");
    try {
        u.grdItems.setRedraw(false);
        const int collapse = u.chkCollapseFolders.Value();
        // Branches may collapse while the marks go.
        u.chkCollapseFolders.setValue(1);
        // Parents precede children, so node 1 is a root; Unmark_Nodes takes its siblings as well
        // and thus reaches the whole tree.
        if (u.trvFolders.Count() > 0) Unmark_Nodes(u.trvFolders.Nodes(1));
        if (ui::TreeNode* sel = u.trvFolders.SelectedItem()) u.trvFolders.EnsureVisible(*sel);
        // Marking subfolders adds their rows in this mode, so with no marks left the grid is
        // emptied.
        if (u.chkShowAllFolders.Value() == 1) u.grid.Remove_All_Rows();
        else u.grid.Mark_Or_Unmark_Filtered_Rows(false, 0);
        // Put back only after the walk, because trvFolders_Collapse reads this box whenever a
        // branch closes.
        u.chkCollapseFolders.setValue(collapse);
        u.options.Enable_Command_Buttons();
        u.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        g.Trap(e, "mnuUnmark_Click");
        u.grdItems.setRedraw(true);
    }
}

void FolderMarking::Unmark_Nodes(ui::TreeNode& node) {
    ProcGuard g(u.es, "Unmark_Nodes");
    // Children before their parent, siblings in order; an explicit stack
    // keeps very deep trees off the call stack.
    struct Level {
        std::vector<ui::TreeNode*> nodes;
        size_t next = 0;
        bool childrenDone = false;
    };
    std::vector<Level> levels;
    levels.push_back({Siblings(u.trvFolders, node), 0, false});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.nodes.size()) {
            levels.pop_back();
            continue;
        }
        ui::TreeNode& n = *level.nodes[level.next];
        // A node with children is met twice: first to go down into them, then, once their level is
        // done, to be unmarked itself. For a parent P with children A and B the order is A, B, P.
        // That is why next moves on only at the end of the loop.
        if (!level.childrenDone) {
            level.childrenDone = true;
            if (ui::TreeNode* c = n.Child()) {
                levels.push_back({Siblings(u.trvFolders, *c), 0, false});  // invalidates `level`
                continue;
            }
        }
        // The mark goes first, so the collapse handler and the node text work from the new state.
        // Roots are unmarked but not collapsed.
        n.setChecked(false);
        if (!Check_Root_Node(n)) SetExpanded(n, false);
        u.tree.Set_Node_Text(n);
        level.next++;
        level.childrenDone = false;
    }
}

void FolderMarking::chkCollapseFolders_Click() {
    ProcGuard g(u.es, "chkCollapseFolders_Click");
    try {
        // Clearing the box opens every branch with marked items below it; ticking it closes
        // nothing. The sums leave out the node's own items, so a marked folder is not opened on
        // its own account.
        if (u.chkCollapseFolders.Value() == 0) {
            const std::vector<int64_t> below = CheckedItemsBelow(u.trvFolders, u.tree);
            for (int i = 1; i <= u.trvFolders.Count(); ++i)
                if (below[static_cast<size_t>(i)] > 0) SetExpanded(u.trvFolders.Nodes(i), true);
        }
    } catch (const std::exception& e) {
        g.Trap(e, "chkCollapseFolders_Click");
    }
}

// Takes folders flagged ReloadPending back to the unloaded state in grid, cache and tree. It goes
// by that flag and not by the check mark, and loads nothing itself.
void FolderMarking::Reload_Marked_Folders() {
    ProcGuard g(u.es, "Reload_Marked_Folders");
    for (int i = 1; i <= u.trvFolders.Count(); ++i) {
        ui::TreeNode& node = u.trvFolders.Nodes(i);
        const int32_t f = FolderCache::TagIndex(node);
        if (!u.cache.FolderData(f).ReloadPending) continue;
        // Rows are removed while the folder's record still holds its data, before the reset below.
        u.grid.Remove_Folder_Rows(f);
        // The store's Deleted Items folder does not change with a reload;
        // the next run still needs it for this folder.
        const int32_t deletedItems = u.cache.FolderData(f).DeletedItemsIndex;
        u.cache.FolderData.Reset_Folder_Node(f);
        u.cache.FolderData(f).DeletedItemsIndex = deletedItems;
        u.tree.Set_Node_Text(node);
        node.setForeColor(u.cache.UnloadedFolderColour);
    }
}

}  // namespace quillon
