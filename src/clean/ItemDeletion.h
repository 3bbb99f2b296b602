#pragma once
// The five ways of deleting, and the Deleted Items capacity check.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class CleaningRun;
class ErrorStack;
class FilterPanel;
class FolderTree;
class GridInteraction;
class GridRows;
class ItemLoader;
class MailFolder;
class MailItem;
class MailNamespace;
class RowMarking;
class RunHost;
class StatusDisplay;
struct CleaningPlan;
struct FolderCache;
struct GridState;
struct PendingError;
struct TreeState;

class ItemDeletion {
public:
    struct Uses {
        ErrorStack& es;
        PendingError& Err;
        RunHost& host;
        FolderCache& cache;
        TreeState& treeState;
        GridState& gridState;
        CleaningPlan& plan;
        StatusDisplay& status;
        std::shared_ptr<MailNamespace>& OutlookNamespace;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::StatusBar& sbStatusBar;
        ui::CheckBox &chkPermanentDelete, &chkSelectByRow, &chkSelectUnread, &chkShowAllFolders;
        FolderTree& tree;
        ItemLoader& loader;
        FilterPanel& filter;
        GridRows& gridRows;
        GridInteraction& gridUi;
        RowMarking& rowMarking;
        CleaningRun& cleaning;
    };
    explicit ItemDeletion(Uses uses) : u(uses) {}

    // Most items a store's Deleted Items folder may hold after a run.
    static constexpr int32_t kDeletedItemsLimit = 16383;

    [[nodiscard]] bool Delete_Current_Item(int32_t folderIndex, std::shared_ptr<MailItem>& item, int32_t itemIndex,
                                           const std::string& deletedItemsStoreId);
    int32_t Delete_Filtered_Items_By_FolderData_Array(int32_t nodeIndex, int32_t& runCount, int32_t folderIndex);
    int32_t Delete_Selected_Items_By_MAPIFolder(std::shared_ptr<MailFolder>& folder, int32_t& runCount,
                                                int32_t folderIndex);
    void Delete_Filtered_Items_By_Row(int32_t& runCount);
    int32_t Delete_All_Items(std::shared_ptr<MailFolder>& folder, int32_t& runCount, int32_t folderIndex);
    void Delete_Selected_Folder(std::shared_ptr<MailFolder>& folder, ui::TreeNode& node, int32_t& runCount);
    [[nodiscard]] bool Check_Deleted_Items_Folder();

    // The overflow message of one store.
    [[nodiscard]] static std::string OverflowText(int64_t current, int64_t selected);

private:
    Uses u;
    [[nodiscard]] bool IsPermanent() const;
    // The item fetched by its identifier must still be the one listed in
    // this folder: another client may have moved it since.
    [[nodiscard]] bool StillInFolder(MailItem& item, int32_t folderIndex);
    [[nodiscard]] std::string DeletedItemsStoreId(int32_t folderIndex);
    void FinishRowFolder(int32_t folderIndex);
    // Row mode cleans rows of marked folders only, or of the folder the
    // one-folder view shows.
    [[nodiscard]] bool RowFolderShown(int32_t folderIndex);
};

}  // namespace quillon
