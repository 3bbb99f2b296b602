#include "clean/ProcessingOptions.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void ProcessingOptions::chkPermanentDelete_Click() {
    ProcGuard g(w.es(), "chkPermanentDelete_Click");
    try {
        if (w.chkPermanentDelete.Value() == 0) {
            for (int i = 1; i <= w.trvFolders.Count(); ++i) {
                if (!w.marking.Allow_Deleted_Items_Folder(w.trvFolders.Nodes(i))) {
                    w.MsgBox("Cannot unckeck Permanent Delete box while \"Deleted Items\" is selected.",
                             ui::vbOKOnly | ui::vbCritical);
                    w.chkPermanentDelete.setValue(1);
                    return;
                }
            }
        }
        if (w.chkSelectByRow.Value() == 1) {
            w.grdItems.setRedraw(false);
            for (int r = 1; r < w.grdItems.Rows(); ++r) {
                if (w.grdItems.TextMatrix(r, 1) != "1") continue;
                const int32_t fi = w.grdItems.RowData(r);
                if (fi < 1 || fi > w.cache.FolderData.UBound()) continue;
                const FolderRecord& rec = w.cache.FolderData(fi);
                if (rec.Folder && rec.Folder->Name() == "Deleted Items") w.grdItems.setTextMatrix(r, 1, "0");
            }
            w.gridUi.Paint_Entire_Grid();
            w.grdItems.setRedraw(true);
        }
        w.options.Enable_Command_Buttons();
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("chkPermanentDelete_Click");
        w.es().Clear();
        w.grdItems.setRedraw(true);
        g.release();
    }
}

void ProcessingOptions::chkDeleteFolders_Click() {
    ProcGuard g(w.es(), "chkDeleteFolders_Click");
    try {
        if (w.chkDeleteFolders.Value() == 1) {
            const int32_t n = w.marking.Count_Selected_Nodes();
            int answer = 0;
            if (n == 1)
                answer = w.MsgBox("There is currently 1 marked folder that will be deleted.  Unmark it?", ui::vbYesNo);
            else if (n > 1)
                answer = w.MsgBox("There are currently " + std::to_string(n) +
                                      " marked folders that will be deleted.  Unmark them?",
                                  ui::vbYesNo);
            if (answer == ui::vbYes) w.marking.mnuUnmark_Click();

            for (int i = 1; i <= w.trvFolders.Count(); ++i) {
                ui::TreeNode& node = w.trvFolders.Nodes(i);
                if (!node.Checked()) continue;
                if (w.tree.Check_Default_Folder(w.cache.RecordOf(node).Folder) || w.marking.Check_Root_Node(node)) {
                    w.MsgBox("Cannot mark \"Delete Folders\" while default folders are selected.",
                             ui::vbOKOnly | ui::vbCritical);
                    w.chkDeleteFolders.setValue(0);
                    return;
                }
            }
            if (w.trvFolders.Count() >= 1 && w.marking.Check_For_Unmarked_Child(w.trvFolders.Nodes(1))) {
                w.MsgBox("Cannot mark \"Delete Folders\" while there is any unmarked child folder of a marked "
                         "parent folder.",
                         ui::vbOKOnly | ui::vbCritical);
                w.chkDeleteFolders.setValue(0);
                return;
            }
            w.chkSelectByRow.setValue(0);
            w.chkMarkSubFolders.setValue(1);
            w.chkCollapseFolders.setValue(0);
            w.chkTurbo.setValue(0);
            permanentBeforeFolders_ = w.chkPermanentDelete.Value();
            w.chkPermanentDelete.setValue(1);
            w.chkConfirmItems.setValue(0);
            w.chkSelectUnread.setValue(1);
            w.chkSelectSubject.setValue(0);
            w.chkSelectDate.setValue(0);
            w.chkSelectType.setValue(0);
        } else if (permanentBeforeFolders_ >= 0) {
            // Permanent Delete was on for the folders only: the next Clean
            // must not destroy what the user meant to move. Turbo, which
            // unticks Delete Folders, wants it on anyway; Reset Options has
            // already put it back.
            const int before = permanentBeforeFolders_;
            permanentBeforeFolders_ = -1;
            if (w.chkTurbo.Value() == 0 && w.chkPermanentDelete.Value() == 1) w.chkPermanentDelete.setValue(before);
        }
        w.options.Enable_Check_Boxes();
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("chkDeleteFolders_Click");
        w.es().Clear();
        g.release();
    }
}

void ProcessingOptions::chkTurbo_Click() {
    ProcGuard g(w.es(), "chkTurbo_Click");
    try {
        if (w.chkTurbo.Value() == 1) {
            w.chkSelectByRow.setValue(0);
            w.chkDeleteFolders.setValue(0);
            w.chkPermanentDelete.setValue(1);
            w.chkConfirmItems.setValue(0);
            w.chkSelectUnread.setValue(1);
            w.chkSelectDate.setValue(0);
            w.chkSelectSubject.setValue(0);
            w.chkSelectType.setValue(0);
        }
        w.options.Enable_Check_Boxes();
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("chkTurbo_Click");
        w.es().Clear();
        g.release();
    }
}

}  // namespace quillon
