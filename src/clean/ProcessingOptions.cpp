/*
 * Keeps the option boxes from contradicting each other and the folders or rows already marked.
 * Once Bind has connected them, a handler reads its box's value to tell ticking from unticking,
 * then either refuses by writing the old value back or forces the other boxes to fitting values.
 * The handlers for Delete Folders and Turbo meet over Permanent Delete, whose earlier value is
 * kept in permanentBeforeFolders_. A handler that gets through ends by having the enabling code
 * bring the controls up to date.
 */
#include "clean/ProcessingOptions.h"

#include "cache/FolderCache.h"
#include "grid/GridInteraction.h"
#include "support/ControlEnabling.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "tree/FolderMarking.h"
#include "tree/FolderTree.h"

namespace quillon {

// The tree is checked before the grid is touched, so a refused untick returns with every row mark
// as it was.
void ProcessingOptions::chkPermanentDelete_Click() {
    ProcGuard g(u.es, "chkPermanentDelete_Click");
    try {
        if (u.chkPermanentDelete.Value() == 0) {
            for (int i = 1; i <= u.trvFolders.Count(); ++i) {
                if (!u.marking.Allow_Deleted_Items_Folder(u.trvFolders.Nodes(i))) {
                    u.host.MsgBox("Cannot unckeck Permanent Delete box while \"Deleted Items\" is selected.",
                                  ui::vbOKOnly | ui::vbCritical);
                    u.chkPermanentDelete.setValue(1);
                    return;
                }
            }
        }
        if (u.chkSelectByRow.Value() == 1) {
            u.grdItems.setRedraw(false);
            for (int r = 1; r < u.grdItems.Rows(); ++r) {
                if (!u.grdItems.RowMark(r)) continue;
                const int32_t fi = u.grdItems.RowData(r);
                // A row whose data lies outside 1 to UBound belongs to no folder record and must
                // be passed over before FolderData is indexed with it.
                if (fi < 1 || fi > u.cache.FolderData.UBound()) continue;
                const FolderRecord& rec = u.cache.FolderData(fi);
                if (rec.Folder && rec.Folder->Name() == "Deleted Items") u.grdItems.setRowMark(r, false);
            }
            u.gridUi.Paint_Entire_Grid();
            u.grdItems.setRedraw(true);
        }
        u.options.Enable_Command_Buttons();
    } catch (const std::exception& e) {
        g.Trap(e, "chkPermanentDelete_Click");
        // An exception may come while redrawing is off, and without this line the grid would stay
        // frozen.
        u.grdItems.setRedraw(true);
    }
}

void ProcessingOptions::chkDeleteFolders_Click() {
    ProcGuard g(u.es, "chkDeleteFolders_Click");
    try {
        if (u.chkDeleteFolders.Value() == 1) {
            // With no marked folder neither question is asked, answer stays 0 and nothing is
            // unmarked.
            const int32_t n = u.marking.Count_Selected_Nodes();
            int answer = 0;
            if (n == 1)
                answer = u.host.MsgBox("There is currently 1 marked folder that will be deleted.  Unmark it?",
                                       ui::vbYesNo);
            else if (n > 1)
                answer = u.host.MsgBox("There are currently " + std::to_string(n) +
                                           " marked folders that will be deleted.  Unmark them?",
                                       ui::vbYesNo);
            if (answer == ui::vbYes) u.marking.mnuUnmark_Click();

            // Marks the user chose to keep must pass both checks below. A default or root folder,
            // or a marked parent with an unmarked child, unticks the box again.
            for (int i = 1; i <= u.trvFolders.Count(); ++i) {
                ui::TreeNode& node = u.trvFolders.Nodes(i);
                if (!node.Checked()) continue;
                if (u.tree.Check_Default_Folder(u.cache.RecordOf(node).Folder) || u.marking.Check_Root_Node(node)) {
                    u.host.MsgBox("Cannot mark \"Delete Folders\" while default folders are selected.",
                                  ui::vbOKOnly | ui::vbCritical);
                    u.chkDeleteFolders.setValue(0);
                    return;
                }
            }
            // The count is tested first because an empty tree has no node 1 to start from.
            if (u.trvFolders.Count() >= 1 && u.marking.Check_For_Unmarked_Child(u.trvFolders.Nodes(1))) {
                u.host.MsgBox(
                    "Cannot mark \"Delete Folders\" while there is any unmarked child folder of a marked "
                    "parent folder.",
                    ui::vbOKOnly | ui::vbCritical);
                u.chkDeleteFolders.setValue(0);
                return;
            }
            // The other boxes are changed only from here on, after the last check, so a refusal
            // leaves them as the user set them.
            u.chkSelectByRow.setValue(0);
            u.chkMarkSubFolders.setValue(1);
            u.chkCollapseFolders.setValue(0);
            u.chkTurbo.setValue(0);
            // Must be read before the next line overwrites it, or unticking Delete Folders could
            // only ever restore 1.
            permanentBeforeFolders_ = u.chkPermanentDelete.Value();
            u.chkPermanentDelete.setValue(1);
            u.chkConfirmItems.setValue(0);
            u.chkSelectUnread.setValue(1);
            u.chkSelectSubject.setValue(0);
            u.chkSelectDate.setValue(0);
            u.chkSelectType.setValue(0);
        } else if (permanentBeforeFolders_ >= 0) {
            // Permanent Delete was on for the folders only: the next Clean
            // must not destroy what the user meant to move. Turbo, which
            // unticks Delete Folders, wants it on anyway; Reset Options has
            // already put it back.
            const int before = permanentBeforeFolders_;
            // Cleared before the box is written, so another pass through this branch finds -1 and
            // restores nothing. With a saved 0, Turbo off and Permanent Delete at 1, the box goes
            // back to 0; with Turbo on it stays at 1.
            permanentBeforeFolders_ = -1;
            if (u.chkTurbo.Value() == 0 && u.chkPermanentDelete.Value() == 1) u.chkPermanentDelete.setValue(before);
        }
        u.options.Enable_Check_Boxes();
    } catch (const std::exception& e) {
        g.Trap(e, "chkDeleteFolders_Click");
    }
}

void ProcessingOptions::chkTurbo_Click() {
    ProcGuard g(u.es, "chkTurbo_Click");
    try {
        if (u.chkTurbo.Value() == 1) {
            u.chkSelectByRow.setValue(0);
            u.chkDeleteFolders.setValue(0);
            // Comes after Delete Folders is unticked, so Permanent Delete ends at 1 whatever that
            // box's handler may have restored.
            u.chkPermanentDelete.setValue(1);
            u.chkConfirmItems.setValue(0);
            u.chkSelectUnread.setValue(1);
            u.chkSelectDate.setValue(0);
            u.chkSelectSubject.setValue(0);
            u.chkSelectType.setValue(0);
        }
        u.options.Enable_Check_Boxes();
    } catch (const std::exception& e) {
        g.Trap(e, "chkTurbo_Click");
    }
}

// The lambdas hold this object's address, so it must stay in place for as long as the boxes can be
// clicked.
void ProcessingOptions::Bind() {
    u.chkTurbo.Click = [this] { chkTurbo_Click(); };
    u.chkPermanentDelete.Click = [this] { chkPermanentDelete_Click(); };
    u.chkDeleteFolders.Click = [this] { chkDeleteFolders_Click(); };
}

}  // namespace quillon
