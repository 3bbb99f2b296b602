#pragma once
// The background loading run: fills the folder records' item slots folder
// by folder, letting window events run after every item.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/VbDate.h"
#include "cache/MapiUtils.h"
#include "store/MailStore.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ErrorStack;
class LoadingView;
class MailFolder;
class MailItem;
class MailItems;
class RunHost;
class StatusDisplay;
struct FolderCache;
struct ItemData;

class ItemLoader {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        StatusDisplay& status;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::StatusBar& sbStatusBar;
        ui::CheckBox& chkShowAllFolders;
        // The tree's node texts and the grid's rows as folders fill.
        LoadingView& view;
    };
    explicit ItemLoader(Uses uses) : u(uses) {}

    void Cache_Folder_Items();
    [[nodiscard]] bool Check_Cache_Status(int32_t folderIndex, int32_t nodeIndex);
    bool Cache_Selected_Folder(int32_t folderIndex, int32_t nodeIndex);
    bool Cache_Current_Item(int32_t itemIndex, int32_t folderIndex);
    [[nodiscard]] bool All_Folders_Cached();
    // Returns whether the folder's new rows were offered to the grid.
    bool Add_100_New_Rows(int32_t folderIndex, int32_t nodeIndex);
    [[nodiscard]] VbDate Get_Item_Date(MailItem& item);
    [[nodiscard]] VbDate Get_Later_Date(VbDate a, VbDate b);
    [[nodiscard]] bool Check_Unread(MailItem& item);
    // The date the grid shows of a listed item (as Get_Item_Date).
    [[nodiscard]] VbDate ItemDateFor(const ListedItem& item);
    // A listed item that Cache_Current_Item turns into a slot equal to `s`
    // (its EntryID and Unread aside, which are the listing's): what a move
    // hands to the store of an item it knows only by its slot. Empty for a
    // slot that holds no item.
    [[nodiscard]] static std::optional<ListedItem> ListedOfSlot(const ItemData& s);

    // Exists only while a loading run is active.
    std::unique_ptr<MapiUtils> MAPIUtils;

    // A loading run is active, however it is going to end. AllFoldersLoaded
    // cannot tell: it stays False after a run that ended on an error.
    [[nodiscard]] bool RunActive() const { return runs_ > 0; }

    // Told of each item the run has taken in (or failed to), in order.
    std::function<void(int32_t folderIndex, int32_t itemIndex)> onItemTaken;

private:
    Uses u;
    int runs_ = 0;
    // The item collection of the folder being loaded, asked for item i in
    // order; a read-ahead binding can serve it from its own queue.
    std::shared_ptr<MailFolder> itemsFolder_;
    std::shared_ptr<MailItems> items_;
    std::shared_ptr<MailItems> previousItems_;  // the last pass's, until this one has begun
    int64_t loadTotal_ = 0;                     // all items of the run, for the progress bar
    // The summaries of the folder being loaded, one batch at a time: items
    // [batchFirst_, batchEnd_) were asked for, batchLast_ is the pass's count.
    std::vector<ListedItem> batch_;
    int32_t batchFirst_ = 0, batchEnd_ = 0, batchLast_ = 0;
    size_t batchCount_ = 0;  // of batch_, the ones that came back for [batchFirst_, batchEnd_)
    // Item i's summary, asking the store for the batch it starts; empty when
    // the store did not list it.
    [[nodiscard]] const ListedItem* SummaryOf(int32_t i, const std::shared_ptr<MailFolder>& folder);
    void ForgetBatch();

    // Items loaded of all items; `recount` asks the store for the totals.
    void Show_Load_Progress(bool recount);

    [[nodiscard]] VbDate ItemDateFor(MailItem& item, int32_t itemClass);
    MailItems& ItemsOf(const std::shared_ptr<MailFolder>& folder);
    void MarkLoaded(int32_t folderIndex, int32_t nodeIndex);
    void OfferRows(int32_t folderIndex, int32_t nodeIndex);
};

}  // namespace quillon
