#pragma once
// The cleaning run: checks, confirmations and the walk over marked folders.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "filter/FilterCriteria.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ControlEnabling;
class ErrorStack;
class FilterPanel;
class FolderMarking;
class FolderTree;
class GridInteraction;
class GridRows;
class ItemDeletion;
class ItemPacking;
class LoadingRuns;
class MailFolder;
class MailItem;
class RowMarking;
class RunHost;
struct CleaningPlan;
struct FolderCache;
struct GridState;
struct PendingError;

class CleaningRun {
public:
    struct Uses {
        ErrorStack& es;
        PendingError& Err;
        RunHost& host;
        FolderCache& cache;
        GridState& gridState;
        CleaningPlan& plan;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::StatusBar& sbStatusBar;
        ui::Button& cmdRun;
        ui::CheckBox &chkConfirmFolders, &chkConfirmItems, &chkDeleteFolders, &chkPermanentDelete, &chkTurbo,
            &chkSelectByRow, &chkShowAllFolders, &chkSelectDate, &chkSelectSubject, &chkSelectType;
        TypeCheckBoxes& chkType;
        ui::DatePicker& dtpCutoffDate;
        ui::TextBox& txtSelectSubject;
        FolderTree& tree;
        FolderMarking& marking;
        ItemPacking& packing;
        FilterPanel& filter;
        GridRows& gridRows;
        GridInteraction& gridUi;
        RowMarking& rowMarking;
        ItemDeletion& deletion;
        ControlEnabling& options;
        LoadingRuns& loading;
    };
    explicit CleaningRun(Uses uses) : u(uses) {}
    // Connects Run to its handler.
    void Bind();

    void cmdRun_Click();
    [[nodiscard]] bool Check_Screen();
    [[nodiscard]] bool Confirm_Selection_Count();
    // What the run will take, as the count message gives it: items, and
    // folders (0 in row mode).
    // `each` is told every item counted, as (folder index, slot): slot 0 for
    // a folder that Delete Folders takes, -1 for all of a Turbo folder's
    // items, else the item's slot (row mode: the marked row's).
    using CountedItem = std::function<void(int32_t folderIndex, int32_t slot)>;
    void Count_Selection(int64_t& items, int64_t& folders, const CountedItem& each = {});
    // The total of the selection in the status bar as the run starts.
    void Display_Selected_Items_Total();
    // No Permanent Delete, Turbo or Delete Folders: items are moved.
    [[nodiscard]] bool IsMoveRun() const;
    // The folder record is its store's Deleted Items folder.
    [[nodiscard]] bool IsDeletedItemsRecord(int32_t folderIndex) const;
    void Process_Each_Node(ui::TreeNode& node, int32_t& runCount);
    [[nodiscard]] bool Confirm_Current_Folder(MailFolder& folder);
    [[nodiscard]] int Confirm_Current_Item(MailItem& item);
    // Same, for an item known by its listed subject.
    [[nodiscard]] int Confirm_Current_Item(const std::string& subject);

    // The result message of a run.
    [[nodiscard]] std::string ResultText(int32_t runCount, bool foldersDeleted) const;

private:
    Uses u;
    int64_t confirmedCount_ = 0;  // the count the user confirmed, for the progress bar
    void CleanOneNode(ui::TreeNode& node, int32_t& runCount);
    void FinishRun(int32_t runCount);
    void RestoreAfterError();
    // The run's undo journal is complete.
    void EndJournal();
};

}  // namespace quillon
