#pragma once
// The five ways of deleting, and the Deleted Items capacity check.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/MailStore.h"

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
        const bool& Loaded;  // the window is still there
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::StatusBar& sbStatusBar;
        ui::CheckBox &chkPermanentDelete, &chkSelectByRow, &chkSelectUnread, &chkShowAllFolders, &chkConfirmItems;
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
    // How far a folder walk writes intents ahead of its batch: as far as it
    // has walked already, at least kIntentsAhead and at most
    // kIntentsAheadMost items (a long walk syncs its journal a few times,
    // not once per five batches).
    static constexpr int32_t kIntentsAhead = 400;
    static constexpr int32_t kIntentsAheadMost = 3200;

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

    // Changes of one folder handed to the store in batches. Each item's
    // outcome (counts, the cache, the grid, reports) is applied per item, in
    // the order the items were added, when the batch is flushed; callers
    // flush before anything that asks the user or shows counts, and at the
    // end. A permanent delete outside Deleted Items takes two steps: the
    // move, then the moved items destroyed in Deleted Items by their new
    // EntryIDs.
    class ChangeBatch : public BatchHost {
    public:
        using Outcome = std::function<void(const ItemChange&)>;
        explicit ChangeBatch(Uses& u) : u(u) {}
        ~ChangeBatch() override = default;
        // Flushes what is pending for the folder before.
        void Bind(std::shared_ptr<MailFolder> folder, ChangeKind kind, int32_t folderIndex, bool twoStep);
        // `known`: the item as the cache holds it, carried with a move
        // (ItemChange::Known).
        void Add(std::string entryId, Outcome outcome, std::optional<ListedItem> known = std::nullopt);
        // The items the walk expects to hand over after the next `skip` ones
        // (a journal writes their intents ahead); until the next Bind.
        using AheadItems = std::function<std::vector<std::string>(int32_t skip)>;
        void Ahead(AheadItems ahead) { ahead_ = std::move(ahead); }
        void Flush();
        [[nodiscard]] size_t Pending() const { return changes_.size(); }
        // Only a window that is gone stops a batch under way: items the user
        // let go before a Cancel are changed all the same.
        [[nodiscard]] bool Cancelled() override;
        void ItemDone(const ItemChange&, size_t) override {}

    private:
        void Run(MailFolder& folder, ChangeKind kind, std::vector<ItemChange>& batch);
        [[nodiscard]] std::shared_ptr<MailFolder> BinHolding(const std::string& entryId);
        Uses& u;
        std::shared_ptr<MailFolder> folder_;
        ChangeKind kind_ = ChangeKind::MoveToDeletedItems;
        int32_t fi_ = 0;
        bool twoStep_ = false;
        std::vector<ItemChange> changes_;
        std::vector<Outcome> outcomes_;
        AheadItems ahead_;
    };

private:
    Uses u;
    [[nodiscard]] bool IsPermanent() const;
    // The item is in its store's Deleted Items folder, as the tree knows
    // it; by name only when the store has none among its top folders.
    [[nodiscard]] bool InBin(int32_t folderIndex);
    // Delete_Current_Item for the batch modes: slot k of record F, queued on
    // `batch` (bound to F) unless the user must be asked about it first;
    // `deleted` runs once the item is gone.
    void Queue_Current_Item(int32_t folderIndex, int32_t itemIndex, ChangeBatch& batch, std::function<void()> deleted);
    // The item fetched by its identifier must still be the one listed in
    // this folder: another client may have moved it since.
    [[nodiscard]] bool StillInFolder(MailItem& item, int32_t folderIndex);
    [[nodiscard]] std::string DeletedItemsStoreId(int32_t folderIndex);
    void FinishRowFolder(int32_t folderIndex);
    // The end of each step of a folder walk: events, and every hundred
    // items the batch handed over and the counts shown. `deleted` by
    // reference: handing the batch over counts what it deleted.
    void AfterWalkStep(ChangeBatch& batch, const std::string& name, int32_t checked, const int32_t& deleted,
                       int32_t runCount);
    // The walk's last batch handed over; the status panels cleared.
    int32_t EndWalk(ChangeBatch& batch, const int32_t& deleted, int32_t& runCount);
    // Row mode cleans rows of marked folders only, or of the folder the
    // one-folder view shows.
    [[nodiscard]] bool RowFolderShown(int32_t folderIndex);
};

}  // namespace quillon
