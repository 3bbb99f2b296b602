#include "clean/CleaningRun.h"

#include <vector>

#include "app/frmRemoveItems.h"
#include "clean/SyncedStoreWarning.h"

namespace quillon {
namespace {
std::string Plural(int64_t n) { return n == 1 ? "" : "s"; }
std::string TrimBlanks(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
}  // namespace

void CleaningRun::cmdRun_Click() {
    ProcGuard g(w.es(), "cmdRun_Click");
    if (w.cmdRun.Caption() == "&Cancel") {
        g.step("cmdRun_Click - Cancel");
        if (w.MsgBox("Quit processing records?", ui::vbYesNo) == ui::vbYes) w.CleaningInProgress = false;
        return;
    }
    try {
        int32_t runCount = 0;
        if (!Check_Screen()) return;
        w.progress.Set(0, confirmedCount_);
        w.deletion.CountAtStart.clear();
        w.deletion.PartlyRemoved.clear();
        for (int n = 1; n <= w.trvFolders.Count(); ++n) {
            ui::TreeNode& node = w.trvFolders.Nodes(n);
            const FolderRecord& rec = w.RecordOf(node);
            if (node.Checked() && rec.Folder && !rec.Loaded)
                w.deletion.CountAtStart[frmRemoveItems::TagIndex(node)] = rec.Folder->Items()->Count();
        }
        w.CleaningInProgress = true;
        w.DeleteFailed = false;
        w.RowsOutdated = false;
        w.cmdRun.setCaption("&Cancel");
        w.rowMarking.Display_Selected_Items_Total();
        w.options.Enable_All_Controls();

        ui::TreeNode& root = w.trvFolders.Nodes(1);
        w.tree.Assigne_Deleted_Items_Folders();
        if (w.chkSelectByRow.Value() == 1) w.deletion.Delete_Filtered_Items_By_Row(runCount);
        else Process_Each_Node(root, runCount);
        FinishRun(runCount);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("cmdRun_Click");
        w.es().DisplayStack();
        w.grdItems.setRedraw(true);
        w.es().POP(1);
        g.release();
        // An error must not leave the window with only the Cancel button.
        RestoreAfterError();
    }
}

void CleaningRun::RestoreAfterError() {
    try {
        w.CleaningInProgress = false;
        w.progress.End();
        w.options.Enable_All_Controls();
        w.sbStatusBar.setPanel(1, "");
        w.sbStatusBar.setPanel(2, "");
    } catch (const std::exception&) {
        // Nothing more can be put back.
    }
}

void CleaningRun::FinishRun(int32_t runCount) {
    w.progress.End();
    // The box is unchecked below; the result still speaks of folders.
    const bool folders = w.chkDeleteFolders.Value() == 1;
    w.grdItems.setRedraw(false);
    if (!folders) {
        if (w.RowsOutdated) {
            w.gridRows.Remove_All_Rows();
            w.gridRows.Add_All_Folders_Rows("NONE");
        }
        w.marking.Reload_Marked_Folders();
    } else {
        w.gridRows.Remove_All_Rows();
        w.gridRows.Add_All_Folders_Rows("NONE");
        w.chkDeleteFolders.setValue(0);
        if (ui::TreeNode* sel = w.trvFolders.SelectedItem()) w.gridUi.Set_Folder_Label(frmRemoveItems::TagIndex(*sel));
    }
    w.grdItems.setRedraw(true);
    if (w.DeleteFailed) w.MsgBox("Not all items could be deleted", ui::vbOKOnly | ui::vbCritical);
    w.sbStatusBar.setPanel(2, "Total Processed:  " + std::to_string(runCount));
    w.MsgBox(ResultText(runCount, folders), ui::vbOKOnly | ui::vbInformation);
    w.sbStatusBar.setPanel(1, "");
    w.sbStatusBar.setPanel(2, "");
    w.CleaningInProgress = false;
    w.options.Enable_All_Controls();
    const int32_t keep = w.SortField;
    w.SortField = 0;
    w.gridUi.Set_Grid_Order();
    w.SortField = keep;
    w.gridUi.Set_Grid_Order();
    if (!w.startUp.LoadingActive()) w.startUp.Start_Loading_Run();
    else w.InterruptLoading = true;
}

std::string CleaningRun::ResultText(int32_t n, bool folders) const {
    if (folders) {
        // A folder removed in part is named: its mail may be gone although
        // the folder is still there.
        std::string partly;
        const auto& names = w.deletion.PartlyRemoved;
        for (size_t i = 0; i < names.size(); ++i) partly += (i ? ", \"" : "\"") + names[i] + "\"";
        if (!partly.empty())
            partly = std::to_string(names.size()) + (names.size() == 1 ? " folder was" : " folders were") +
                     " not removed completely and " + (names.size() == 1 ? "stays" : "stay") +
                     " with what is left in " + (names.size() == 1 ? "it: " : "them: ") + partly + ".";
        std::string done;
        if (n == 0) done = partly.empty() ? "No folders were deleted." : "";
        else if (n == 1) done = "1 folder was deleted.";
        else done = std::to_string(n) + " folders were deleted.";
        if (done.empty()) return partly;
        return partly.empty() ? done : done + ui::CRLF + ui::CRLF + partly;
    }
    const std::string x = w.chkPermanentDelete.Value() == 1 ? "deleted." : "moved to the \"Deleted Items\" folder.";
    if (n == 0) return "No items were processed.";
    if (n == 1) return "1 item was " + x;
    return std::to_string(n) + " items were " + x;
}

bool CleaningRun::Check_Screen() {
    ProcGuard g(w.es(), "Check_Screen");
    const std::string nl = ui::CRLF;
    if (!Confirm_Selection_Count()) return false;
    if (!w.deletion.Check_Deleted_Items_Folder()) return false;
    if (w.chkTurbo.Value() == 1) {
        return w.MsgBox("CAUTION!" + nl + nl + "Turbo selected." + nl +
                            "ALL items in selected folders will be deleted." + nl + nl + "Do you wish to continue?",
                        ui::vbYesNo) == ui::vbYes;
    }
    if (w.chkDeleteFolders.Value() == 1) {
        return w.MsgBox("CAUTION!" + nl + nl +
                            "ALL selected FOLDERS and their content will be permanantly deleted." + nl + nl +
                            "Press Yes to delete folders?",
                        ui::vbYesNo) == ui::vbYes;
    }
    if (w.chkPermanentDelete.Value() == 1 &&
        w.MsgBox("Permanently delete items in selected folders?", ui::vbYesNo) == ui::vbNo)
        return false;
    if (w.chkSelectDate.Value() == 1 && DateOnly(w.dtpCutoffDate.Value()) >= Today()) {
        if (w.MsgBox("Selecting the date " + FormatDate(w.dtpCutoffDate.Value()) + " may result in " +
                         "all items in selected folders being deleted.  Continue?",
                     ui::vbYesNo) == ui::vbNo)
            return false;
    }
    std::string problem;
    if (w.chkSelectSubject.Value() == 1 && TrimBlanks(w.txtSelectSubject.Text()).empty()) problem += "Subject required!";
    if (w.chkSelectType.Value() == 1) {
        bool any = false;
        for (int cls : frmRemoveItems::kTypeClasses) any = any || w.chkType(cls)->Value() == 1;
        if (!any) problem += nl + "No item type selected!";
    }
    if (!TrimBlanks(problem).empty() && problem != nl) {
        w.MsgBox(problem, ui::vbOKOnly | ui::vbCritical);
        return false;
    }
    return true;
}

bool CleaningRun::IsMoveRun() const {
    return w.chkPermanentDelete.Value() == 0 && w.chkTurbo.Value() == 0 && w.chkDeleteFolders.Value() == 0;
}

bool CleaningRun::IsDeletedItemsRecord(int32_t fi) const {
    return fi >= 1 && fi <= w.FolderData.UBound() && w.FolderData(fi).DeletedItemsIndex == fi;
}

void CleaningRun::Count_Selection(int64_t& items, int64_t& folders) {
    ProcGuard g(w.es(), "Count_Selection");
    items = 0;
    folders = 0;
    if (w.chkSelectByRow.Value() == 1) {
        items = w.rowMarking.Get_Rows_Selected_Count(0);
        return;
    }
    for (int n = 1; n <= w.trvFolders.Count(); ++n) {
        ui::TreeNode& node = w.trvFolders.Nodes(n);
        if (!node.Checked()) continue;
        const int32_t fi = frmRemoveItems::TagIndex(node);
        const FolderRecord& rec = w.FolderData(fi);
        if (!rec.Folder) continue;
        // A run that moves leaves Deleted Items alone, even when marked.
        if (IsMoveRun() && IsDeletedItemsRecord(fi)) continue;
        ++folders;
        if (w.chkDeleteFolders.Value() == 1) ++items;
        else if (w.chkTurbo.Value() == 1) items += rec.Folder->Items()->Count();
        else
            for (int32_t k = 1; k <= rec.ItemCount; ++k)
                if (w.filter.Check_Filtered_Record(node.Index(), fi, k)) ++items;
    }
}

bool CleaningRun::Confirm_Selection_Count() {
    ProcGuard g(w.es(), "Confirm_Selection_Count");
    const std::string nl = ui::CRLF;
    int64_t i = 0, f = 0;
    const bool rowMode = w.chkSelectByRow.Value() == 1;
    Count_Selection(i, f);
    std::string msg;
    if (rowMode) msg = std::to_string(i) + " item" + Plural(i) + " identified for cleaning";
    else if (w.chkDeleteFolders.Value() == 1) msg = std::to_string(f) + " folder" + Plural(f) + " identified for deletion.";
    else
        msg = std::to_string(i) + " item" + Plural(i) + " in " + std::to_string(f) + " folder" + Plural(f) +
              " identified for cleaning.";
    if (!rowMode && !w.marking.Check_Selected_Folders() && i > 0) {
        msg += nl + nl + "Warning!  Not all marked folders have be fully loaded." + nl +
               "These folders may be cleaned but not all items to be" + nl + "cleaned have been displayed or counted.";
    }
    confirmedCount_ = w.chkDeleteFolders.Value() == 1 && !rowMode ? f : i;
    if (i == 0) {
        w.MsgBox(msg, ui::vbOKOnly);
        return false;
    }
    msg += nl + nl + "Press OK to continue with cleaning.";
    msg += SyncedStoreWarning(w);
    return w.MsgBox(msg, ui::vbOKCancel) == ui::vbOK;
}

void CleaningRun::Process_Each_Node(ui::TreeNode& start, int32_t& runCount) {
    // Children before their parents, without recursion: folder trees can
    // be deeper than the stack. The next sibling is fetched before a child
    // is processed, so that deleting the child's node keeps the walk intact.
    struct Frame {
        ui::TreeNode* node;
        ui::TreeNode* next;  // next child to visit
        bool childrenDone;
    };
    ErrorStack& es = w.es();
    std::vector<Frame> stack;
    auto enter = [&](ui::TreeNode* n) {
        es.PUSH("Process_Each_Node");
        es.PUSH("Process_Each_Node - " + n->Text());
        es.PUSH(n->Text() + " - Processing Children");
        stack.push_back({n, n->Child(), false});
    };
    enter(&start);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.childrenDone) {
            if (f.next && w.CleaningInProgress) {
                ui::TreeNode* child = f.next;
                f.next = child->Next();
                enter(child);
                continue;
            }
            f.childrenDone = true;
            es.POP(1);
        }
        ui::TreeNode* node = f.node;
        stack.pop_back();
        CleanOneNode(*node, runCount);
        es.POP(2);
    }
}

void CleaningRun::CleanOneNode(ui::TreeNode& node, int32_t& runCount) {
    if (!w.CleaningInProgress) return;
    if (!node.Checked()) return;
    const int32_t fi = frmRemoveItems::TagIndex(node);
    FolderRecord& rec = w.FolderData(fi);
    bool removed = false;
    if (rec.Folder) {
        std::shared_ptr<MailFolder> folder = rec.Folder;
        w.tree.Ensure_Node_Visible(node);
        node.setText(node.Text() + " <<<<");
        if (w.chkPermanentDelete.Value() == 0) {
            const int32_t d = rec.DeletedItemsIndex;
            if (d >= 1 && d <= w.FolderData.UBound()) w.FolderData(d).ReloadPending = true;
        }
        w.DoEvents();
        if (w.CleaningInProgress && IsMoveRun() && IsDeletedItemsRecord(fi)) {
            // Moving what is in Deleted Items would destroy it: a run that
            // moves leaves it where it is, however the folder was marked.
        } else if (w.CleaningInProgress) {
            if (!Confirm_Current_Folder(*folder)) {
                node.setChecked(false);
            } else if (w.chkDeleteFolders.Value() == 1) {
                const int before = w.trvFolders.Count();
                w.deletion.Delete_Selected_Folder(folder, node, runCount);
                removed = w.trvFolders.Count() != before;
            } else if (w.chkTurbo.Value() == 1) {
                w.deletion.Delete_All_Items(folder, runCount, fi);
                w.RowsOutdated = true;
            } else if (w.FolderData(fi).Loaded) {
                w.deletion.Delete_Filtered_Items_By_FolderData_Array(node.Index(), runCount, fi);
                w.RowsOutdated = true;
                w.packing.Pack_Items_Array(fi);
            } else {
                w.deletion.Delete_Selected_Items_By_MAPIFolder(folder, runCount, fi);
                w.RowsOutdated = true;
            }
        }
    }
    if (!removed) {
        if (w.chkDeleteFolders.Value() == 0 && w.chkShowAllFolders.Value() == 0) node.setChecked(false);
        // Also a folder that Delete Folders kept (answered No, cancelled):
        // its caption drops the " <<<<" marker.
        w.tree.Set_Node_Text(node);
    }
}

bool CleaningRun::Confirm_Current_Folder(MailFolder& folder) {
    ProcGuard g(w.es(), "Confirm_Current_Folder");
    if (w.chkConfirmFolders.Value() == 0) return true;
    const bool permanent = w.chkPermanentDelete.Value() == 1;
    const std::string text = std::string(permanent ? "Delete" : "Move") + " items in \"" + folder.Name() + "\" folder" +
                             (permanent ? "" : " to \"Deleted Items\" folder?");
    return w.MsgBox(text, ui::vbYesNo) != ui::vbNo;
}

int CleaningRun::Confirm_Current_Item(MailItem& item) {
    ProcGuard g(w.es(), "Confirm_Current_Item");
    if (w.chkConfirmItems.Value() == 0) return ui::vbYes;
    return Confirm_Current_Item(item.Subject());
}

int CleaningRun::Confirm_Current_Item(const std::string& subject) {
    ProcGuard g(w.es(), "Confirm_Current_Item");
    if (w.chkConfirmItems.Value() == 0) return ui::vbYes;
    const bool permanent = w.chkPermanentDelete.Value() == 1;
    const std::string text = std::string(permanent ? "Delete" : "Move") + " item \"" + subject + "\"" +
                             (permanent ? "?" : " to \"Deleted Items\" folder?");
    return w.MsgBox(text, ui::vbYesNoCancel);
}

int32_t CleaningRun::Get_Folder_Item_Count(ui::TreeNode* node, bool onlyChecked, bool includeSelf) {
    ProcGuard g(w.es(), "Get_Folder_Item_Count");
    if (!node) return 0;
    // Iterative: folder trees can be deeper than the stack.
    int64_t total = 0;
    std::vector<std::pair<ui::TreeNode*, bool>> todo{{node, includeSelf}};
    while (!todo.empty()) {
        auto [n, self] = todo.back();
        todo.pop_back();
        const FolderRecord& r = w.RecordOf(*n);
        if ((n->Checked() || !onlyChecked) && r.Folder && self) total += r.Folder->Items()->Count();
        for (ui::TreeNode* c = n->Child(); c; c = c->Next()) todo.push_back({c, true});
    }
    return static_cast<int32_t>(total);
}

}  // namespace quillon
