/*
 * Runs a cleaning from the button click to the final message. The click has Check_Screen put its
 * questions, records the starting state in the shared plan, and then cleans either the marked grid
 * rows or the checked folders, walking the tree from its first node. The walk hands each node to
 * CleanOneNode, which picks the way to delete. CleaningInProgress is the stop signal: a second
 * click on the same button clears it, and the walk tests it between nodes. FinishRun closes the
 * journal, refreshes the grid and reports; after an exception RestoreAfterError brings the window
 * back instead.
 */
#include "clean/CleaningRun.h"
#include "base/Text.h"

#include <vector>

#include "cache/FolderCache.h"
#include "cache/ItemPacking.h"
#include "clean/CleanJournal.h"
#include "clean/CleaningPlan.h"
#include "clean/ItemDeletion.h"
#include "clean/LoadingRuns.h"
#include "clean/SyncedStoreWarning.h"
#include "filter/FilterPanel.h"
#include "grid/GridInteraction.h"
#include "grid/GridRows.h"
#include "grid/GridState.h"
#include "grid/RowMarking.h"
#include "store/MailStore.h"
#include "support/ControlEnabling.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "tree/FolderMarking.h"
#include "tree/FolderTree.h"

namespace quillon {
namespace {
// Zero takes the plural too: "0 items", "1 item", "2 items".
std::string Plural(int64_t n) { return n == 1 ? "" : "s"; }
}  // namespace

// The button's caption decides what a click means: while it reads "&Cancel" the click belongs to
// the run under way and must not start another.
void CleaningRun::cmdRun_Click() {
    ProcGuard g(u.es, "cmdRun_Click");
    if (u.cmdRun.Caption() == "&Cancel") {
        g.step("cmdRun_Click - Cancel");
        // Only the flag is cleared here. The run notices it at its next test, unwinds normally and
        // still goes through FinishRun, so what was done up to then is reported.
        if (u.host.MsgBox("Quit processing records?", ui::vbYesNo) == ui::vbYes) u.plan.CleaningInProgress = false;
        return;
    }
    try {
        int32_t runCount = 0;
        if (!Check_Screen()) return;
        // confirmedCount_ is set while Check_Screen runs, so the progress range can be set only
        // after it has returned true.
        u.host.progress.Set(0, confirmedCount_);
        u.plan.CountAtStart.clear();
        u.plan.PartlyRemoved.clear();
        for (int n = 1; n <= u.trvFolders.Count(); ++n) {
            ui::TreeNode& node = u.trvFolders.Nodes(n);
            const FolderRecord& rec = u.cache.RecordOf(node);
            // Only folders not loaded get a starting count; a loaded one is cleaned from its
            // cached records in CleanOneNode.
            if (node.Checked() && rec.Folder && !rec.Loaded)
                u.plan.CountAtStart[FolderCache::TagIndex(node)] = rec.Folder->Items()->Count();
        }
        // Set before the controls are worked out and before the walk starts: with the flag false,
        // Process_Each_Node enters no child and CleanOneNode returns at once.
        u.plan.CleaningInProgress = true;
        u.plan.DeleteFailed = false;
        u.plan.RowsOutdated = false;
        // Only moves can be taken back.
        if (IsMoveRun()) u.plan.journal = std::make_shared<CleanJournal>();
        u.cmdRun.setCaption("&Cancel");
        Display_Selected_Items_Total();
        u.options.Enable_All_Controls();

        ui::TreeNode& root = u.trvFolders.Nodes(1);
        u.tree.Assigne_Deleted_Items_Folders();
        if (u.chkSelectByRow.Value() == 1) u.deletion.Delete_Filtered_Items_By_Row(runCount);
        else Process_Each_Node(root, runCount);
        FinishRun(runCount);
    } catch (const std::exception& e) {
        u.Err.Set(e);
        u.es.Display("cmdRun_Click");
        u.es.DisplayStack();
        u.grdItems.setRedraw(true);
        u.es.POP(1);
        g.release();
        // An error must not leave the window with only the Cancel button.
        RestoreAfterError();
    }
}

// The plan gives up the journal before End is called, so a second call finds none and does
// nothing. That matters when FinishRun fails after ending the journal and RestoreAfterError comes
// here again.
void CleaningRun::EndJournal() {
    if (!u.plan.journal) return;
    std::shared_ptr<CleanJournal> j = std::move(u.plan.journal);
    u.plan.journal.reset();
    j->End();
}

// Called from inside a catch block, so it has a try of its own: a standard exception thrown while
// tidying up must not leave the click handler.
void CleaningRun::RestoreAfterError() {
    try {
        EndJournal();
        u.plan.CleaningInProgress = false;
        u.host.progress.End();
        u.options.Enable_All_Controls();
        u.sbStatusBar.setPanel(1, "");
        u.sbStatusBar.setPanel(2, "");
    } catch (const std::exception&) {
        // Nothing more can be put back.
    }
}

// The journal is ended first, so that its file is finished before the controls are worked out
// again. CleaningInProgress stays true until the result messages have been answered.
void CleaningRun::FinishRun(int32_t runCount) {
    EndJournal();
    u.host.progress.End();
    // The box is unchecked below; the result still speaks of folders.
    const bool folders = u.chkDeleteFolders.Value() == 1;
    u.grdItems.setRedraw(false);
    if (!folders) {
        // RowsOutdated is set by the folder walk once a folder's items were handed over for
        // deletion; only then are the rows rebuilt here.
        if (u.plan.RowsOutdated) {
            u.gridRows.Remove_All_Rows();
            u.gridRows.Add_All_Folders_Rows("NONE");
        }
        u.marking.Reload_Marked_Folders();
    } else {
        u.gridRows.Remove_All_Rows();
        u.gridRows.Add_All_Folders_Rows("NONE");
        u.chkDeleteFolders.setValue(0);
        if (ui::TreeNode* sel = u.trvFolders.SelectedItem()) u.gridUi.Set_Folder_Label(FolderCache::TagIndex(*sel));
    }
    u.grdItems.setRedraw(true);
    if (u.plan.DeleteFailed) u.host.MsgBox("Not all items could be deleted", ui::vbOKOnly | ui::vbCritical);
    u.sbStatusBar.setPanel(2, "Total Processed:  " + std::to_string(runCount));
    u.host.MsgBox(ResultText(runCount, folders), ui::vbOKOnly | ui::vbInformation);
    u.sbStatusBar.setPanel(1, "");
    u.sbStatusBar.setPanel(2, "");
    u.plan.CleaningInProgress = false;
    u.options.Enable_All_Controls();
    // The order is set once with sort field 0 and once with the kept field, so the grid ends up
    // with the field it had before.
    const int32_t keep = u.gridState.SortField;
    u.gridState.SortField = 0;
    u.gridUi.Set_Grid_Order();
    u.gridState.SortField = keep;
    u.gridUi.Set_Grid_Order();
    // A loading run already active is not started a second time; it is signalled through
    // InterruptLoading instead.
    if (!u.loading.LoadingActive()) u.loading.Start_Loading_Run();
    else u.cache.InterruptLoading = true;
}

// For folders the text has up to two parts, parted by a blank line: those deleted and those
// removed in part. With n = 0 and the names A and B, only the second appears: 2 folders were not
// removed completely and stay with what is left in them: "A", "B".
std::string CleaningRun::ResultText(int32_t n, bool folders) const {
    if (folders) {
        // A folder removed in part is named: its mail may be gone although
        // the folder is still there.
        std::string partly;
        const auto& names = u.plan.PartlyRemoved;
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
    const std::string x = u.chkPermanentDelete.Value() == 1 ? "deleted." : "moved to the \"Deleted Items\" folder.";
    if (n == 0) return "No items were processed.";
    if (n == 1) return "1 item was " + x;
    return std::to_string(n) + " items were " + x;
}

// Returns true only when the run may start. Turbo and Delete Folders take whole folders, so their
// answer is final and the checks of date, subject and type below are not reached.
bool CleaningRun::Check_Screen() {
    ProcGuard g(u.es, "Check_Screen");
    const std::string nl = ui::CRLF;
    // Only a run that moves leaves something for Undo Last Clean.
    const std::string noUndo = nl + nl + "This cannot be undone.";
    if (!Confirm_Selection_Count()) return false;
    if (!u.deletion.Check_Deleted_Items_Folder()) return false;
    if (u.chkTurbo.Value() == 1) {
        return u.host.MsgBox("CAUTION!" + nl + nl + "Turbo selected." + nl +
                                 "ALL items in selected folders will be deleted." + nl + nl +
                                 "Do you wish to continue?" + noUndo,
                             ui::vbYesNo) == ui::vbYes;
    }
    if (u.chkDeleteFolders.Value() == 1) {
        return u.host.MsgBox("CAUTION!" + nl + nl +
                                 "ALL selected FOLDERS and their content will be permanantly deleted." + nl + nl +
                                 "Press Yes to delete folders?" + noUndo,
                             ui::vbYesNo) == ui::vbYes;
    }
    if (u.chkPermanentDelete.Value() == 1 &&
        u.host.MsgBox("Permanently delete items in selected folders?" + noUndo, ui::vbYesNo) == ui::vbNo)
        return false;
    // Whole days are compared: a cutoff of today or later asks the question, yesterday does not.
    if (u.chkSelectDate.Value() == 1 && DateOnly(u.dtpCutoffDate.Value()) >= Today()) {
        if (u.host.MsgBox("Selecting the date " + FormatDate(u.dtpCutoffDate.Value()) + " may result in " +
                              "all items in selected folders being deleted.  Continue?",
                          ui::vbYesNo) == ui::vbNo)
            return false;
    }
    std::string problem;
    if (u.chkSelectSubject.Value() == 1 && text::TrimSpaces(u.txtSelectSubject.Text()).empty())
        problem += "Subject required!";
    // Selecting by type needs at least one type box checked. Its message begins with a line break
    // so that it stands below the subject message when both apply.
    if (u.chkSelectType.Value() == 1) {
        bool any = false;
        for (int cls : kTypeClasses) any = any || u.chkType(cls)->Value() == 1;
        if (!any) problem += nl + "No item type selected!";
    }
    if (!text::TrimSpaces(problem).empty() && problem != nl) {
        u.host.MsgBox(problem, ui::vbOKOnly | ui::vbCritical);
        return false;
    }
    return true;
}

// Read from the boxes at each call, not stored. The journal, the count and the skipping of Deleted
// Items all depend on it, so the boxes must keep their values during a run.
bool CleaningRun::IsMoveRun() const {
    return u.chkPermanentDelete.Value() == 0 && u.chkTurbo.Value() == 0 && u.chkDeleteFolders.Value() == 0;
}

// A Deleted Items record is one that names itself: record 7 with DeletedItemsIndex 7 is one,
// record 3 with DeletedItemsIndex 7 is not. The range is tested first, so an index outside the
// array gives false.
bool CleaningRun::IsDeletedItemsRecord(int32_t fi) const {
    return fi >= 1 && fi <= u.cache.FolderData.UBound() && u.cache.FolderData(fi).DeletedItemsIndex == fi;
}

// Counts what the current boxes select and, when each is given, reports every counted entry as a
// folder index and an item number. Item 0 stands for the folder itself under Delete Folders, -1
// for its whole content under Turbo. By row, folders stays 0.
void CleaningRun::Count_Selection(int64_t& items, int64_t& folders, const CountedItem& each) {
    ProcGuard g(u.es, "Count_Selection");
    items = 0;
    folders = 0;
    if (u.chkSelectByRow.Value() == 1) {
        items = u.rowMarking.Get_Rows_Selected_Count(0);
        if (each)
            for (int32_t r = 1; r < u.grdItems.Rows(); ++r)
                if (u.grdItems.RowMark(r)) each(u.grdItems.RowData(r), u.grdItems.RowItem(r));
        return;
    }
    for (int n = 1; n <= u.trvFolders.Count(); ++n) {
        ui::TreeNode& node = u.trvFolders.Nodes(n);
        if (!node.Checked()) continue;
        const int32_t fi = FolderCache::TagIndex(node);
        const FolderRecord& rec = u.cache.FolderData(fi);
        if (!rec.Folder) continue;
        // A run that moves leaves Deleted Items alone, even when marked.
        if (IsMoveRun() && IsDeletedItemsRecord(fi)) continue;
        ++folders;
        if (u.chkDeleteFolders.Value() == 1) {
            ++items;
            if (each) each(fi, 0);
        } else if (u.chkTurbo.Value() == 1) {
            // Turbo asks the store for the live count. The filtered branch below sees only the
            // cached records, so a folder not fully loaded may count too low;
            // Confirm_Selection_Count warns of that.
            items += rec.Folder->Items()->Count();
            if (each) each(fi, -1);
        } else {
            for (int32_t k = 1; k <= rec.ItemCount; ++k)
                if (u.filter.Check_Filtered_Record(node.Index(), fi, k)) {
                    ++items;
                    if (each) each(fi, k);
                }
        }
    }
}

// Shows the count and asks whether to go on. When nothing is selected it only informs and returns
// false, which ends the click before any other question.
bool CleaningRun::Confirm_Selection_Count() {
    ProcGuard g(u.es, "Confirm_Selection_Count");
    const std::string nl = ui::CRLF;
    int64_t i = 0, f = 0;
    const bool rowMode = u.chkSelectByRow.Value() == 1;
    Count_Selection(i, f);
    std::string msg;
    if (rowMode) msg = std::to_string(i) + " item" + Plural(i) + " identified for cleaning";
    else if (u.chkDeleteFolders.Value() == 1)
        msg = std::to_string(f) + " folder" + Plural(f) + " identified for deletion.";
    else
        msg = std::to_string(i) + " item" + Plural(i) + " in " + std::to_string(f) + " folder" + Plural(f) +
              " identified for cleaning.";
    if (!rowMode && !u.marking.Check_Selected_Folders() && i > 0) {
        msg += nl + nl + "Warning!  Not all marked folders have be fully loaded." + nl +
               "These folders may be cleaned but not all items to be" + nl + "cleaned have been displayed or counted.";
    }
    // The progress range is in the unit the run works in: deleting 3 folders gives 3, while rows
    // and filtered items give the number of items.
    confirmedCount_ = u.chkDeleteFolders.Value() == 1 && !rowMode ? f : i;
    if (i == 0) {
        u.host.MsgBox(msg, ui::vbOKOnly);
        return false;
    }
    msg += nl + nl + "Press OK to continue with cleaning.";
    msg += SyncedStoreWarning(u.trvFolders, u.grdItems, u.cache, u.chkDeleteFolders, u.chkSelectByRow);
    return u.host.MsgBox(msg, ui::vbOKCancel) == ui::vbOK;
}

// Each node goes on the stack once and is cleaned when its children are done: a root with children
// A and B is cleaned in the order A, B, root. After a cancel no further child is entered, but the
// nodes already on the stack are still taken off, so the error stack stays balanced.
void CleaningRun::Process_Each_Node(ui::TreeNode& start, int32_t& runCount) {
    // Children before their parents, without recursion: folder trees can
    // be deeper than the stack. The next sibling is fetched before a child
    // is processed, so that deleting the child's node keeps the walk intact.
    struct Frame {
        ui::TreeNode* node;
        ui::TreeNode* next;  // next child to visit
        bool childrenDone;
    };
    ErrorStack& es = u.es;
    std::vector<Frame> stack;
    // Three names go on the error stack for a node: one comes off when its children are done, the
    // other two after it was cleaned.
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
            if (f.next && u.plan.CleaningInProgress) {
                ui::TreeNode* child = f.next;
                // Must come before enter, whose push_back may move the vector's storage and leave
                // f dangling.
                f.next = child->Next();
                enter(child);
                continue;
            }
            f.childrenDone = true;
            es.POP(1);
        }
        // The node pointer is copied out because pop_back ends the life of the frame f refers to.
        ui::TreeNode* node = f.node;
        stack.pop_back();
        CleanOneNode(*node, runCount);
        es.POP(2);
    }
}

// Cleans one checked node by the first way that fits: the whole folder, its whole content, the
// filtered cached records, or the store's folder when it is not loaded. Unchecked nodes, and those
// reached after a cancel, are left untouched.
void CleaningRun::CleanOneNode(ui::TreeNode& node, int32_t& runCount) {
    if (!u.plan.CleaningInProgress) return;
    if (!node.Checked()) return;
    const int32_t fi = FolderCache::TagIndex(node);
    FolderRecord& rec = u.cache.FolderData(fi);
    bool removed = false;
    if (rec.Folder) {
        // A pointer of its own keeps the folder object alive through the deletion, whatever
        // happens to the cache record.
        std::shared_ptr<MailFolder> folder = rec.Folder;
        u.tree.Ensure_Node_Visible(node);
        node.setText(node.Text() + " <<<<");
        if (u.chkPermanentDelete.Value() == 0) {
            const int32_t d = rec.DeletedItemsIndex;
            // What is moved will turn up in Deleted Items, so that folder's cached content has to
            // be loaded again.
            if (d >= 1 && d <= u.cache.FolderData.UBound()) u.cache.FolderData(d).ReloadPending = true;
        }
        // Lets a waiting click on Cancel be handled, which is why CleaningInProgress is tested
        // again right after it.
        u.host.DoEvents();
        if (u.plan.CleaningInProgress && IsMoveRun() && IsDeletedItemsRecord(fi)) {
            // Moving what is in Deleted Items would destroy it: a run that
            // moves leaves it where it is, however the folder was marked.
        } else if (u.plan.CleaningInProgress) {
            if (!Confirm_Current_Folder(*folder)) {
                node.setChecked(false);
            } else if (u.chkDeleteFolders.Value() == 1) {
                // A smaller or larger node count afterwards means that the tree changed and node
                // may be gone; it is then not touched again below.
                const int before = u.trvFolders.Count();
                u.deletion.Delete_Selected_Folder(folder, node, runCount);
                removed = u.trvFolders.Count() != before;
            } else if (u.chkTurbo.Value() == 1) {
                u.deletion.Delete_All_Items(folder, runCount, fi);
                u.plan.RowsOutdated = true;
            } else if (u.cache.FolderData(fi).Loaded) {
                u.deletion.Delete_Filtered_Items_By_FolderData_Array(node.Index(), runCount, fi);
                u.plan.RowsOutdated = true;
                u.packing.Pack_Items_Array(fi);
            } else {
                u.deletion.Delete_Selected_Items_By_MAPIFolder(folder, runCount, fi);
                u.plan.RowsOutdated = true;
            }
        }
    }
    if (!removed) {
        if (u.chkDeleteFolders.Value() == 0 && u.chkShowAllFolders.Value() == 0) node.setChecked(false);
        // Also a folder that Delete Folders kept (answered No, cancelled):
        // its caption drops the " <<<<" marker.
        u.tree.Set_Node_Text(node);
    }
}

bool CleaningRun::Confirm_Current_Folder(MailFolder& folder) {
    ProcGuard g(u.es, "Confirm_Current_Folder");
    if (u.chkConfirmFolders.Value() == 0) return true;
    const bool permanent = u.chkPermanentDelete.Value() == 1;
    const std::string text = std::string(permanent ? "Delete" : "Move") + " items in \"" + folder.Name() + "\" folder" +
                             (permanent ? "" : " to \"Deleted Items\" folder?");
    // Anything but No lets the folder be cleaned. A No skips this folder only; the walk goes on
    // with the next.
    return u.host.MsgBox(text, ui::vbYesNo) != ui::vbNo;
}

// Tests the box before asking the item for its subject, so that the store is not read for a
// question that will not be put.
int CleaningRun::Confirm_Current_Item(MailItem& item) {
    ProcGuard g(u.es, "Confirm_Current_Item");
    if (u.chkConfirmItems.Value() == 0) return ui::vbYes;
    return Confirm_Current_Item(item.Subject());
}

// For callers that already hold the subject. The answer may also be vbCancel, which is passed back
// for the caller to act on.
int CleaningRun::Confirm_Current_Item(const std::string& subject) {
    ProcGuard g(u.es, "Confirm_Current_Item");
    if (u.chkConfirmItems.Value() == 0) return ui::vbYes;
    const bool permanent = u.chkPermanentDelete.Value() == 1;
    const std::string text = std::string(permanent ? "Delete" : "Move") + " item \"" + subject + "\"" +
                             (permanent ? "?" : " to \"Deleted Items\" folder?");
    return u.host.MsgBox(text, ui::vbYesNoCancel);
}

void CleaningRun::Display_Selected_Items_Total() {
    ProcGuard g(u.es, "Display_Selected_Items_Total");
    // What the run will take, counted as the run's confirmation counts it.
    int64_t total = 0, folders = 0;
    Count_Selection(total, folders);
    u.sbStatusBar.setPanel(1, "Total Selected:  " + std::to_string(total));
}

// The handler holds this object's address, so the object must live for as long as the button can
// be clicked.
void CleaningRun::Bind() {
    u.cmdRun.Click = [this] { cmdRun_Click(); };
}

}  // namespace quillon
