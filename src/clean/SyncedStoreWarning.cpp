/*
 * Builds the notes on mail sync tools that a confirmation can append to its text. It walks either
 * the marked grid rows or the checked tree nodes, finds each folder's record in the cache and
 * groups the store names by the tool that keeps them in sync. The wording then depends on whether
 * folders or only items are to be deleted. Nothing is changed on the way, and the result is empty
 * when no store is synced.
 */
#include "clean/SyncedStoreWarning.h"

#include <map>
#include <set>
#include <vector>

#include "cache/FolderCache.h"
#include "store/MailStore.h"
#include "ui/MessageBox.h"

namespace quillon {

namespace {

// The name of the store a folder belongs to: its top folder's.
std::string StoreName(const std::shared_ptr<MailFolder>& folder) {
    std::shared_ptr<MailFolder> f = folder;
    // Climbs until Parent() gives null, so a folder without a parent yields its own name. The
    // folder passed in must not be null.
    for (std::shared_ptr<MailFolder> p; (p = f->Parent());) f = p;
    return f->Name();
}

std::string Quoted(const std::vector<std::string>& names) {
    std::string s;
    // Names a and b become "a", "b" with the quotes included; an empty list gives an empty string.
    for (size_t i = 0; i < names.size(); ++i) s += (i ? ", \"" : "\"") + names[i] + "\"";
    return s;
}

}  // namespace

std::string SyncedStoreWarning(ui::TreeView& trvFolders, const ui::Grid& grdItems, FolderCache& cache,
                               const ui::CheckBox& chkDeleteFolders, const ui::CheckBox& chkSelectByRow) {
    const bool rows = chkSelectByRow.Value() == 1;
    // Row mode wins over the folder box: with both on, the run counts as an item deletion.
    const bool folders = chkDeleteFolders.Value() == 1 && !rows;
    std::set<std::string> looked;  // by StoreID
    std::map<SyncTool, std::vector<std::string>> stores;
    auto look = [&](const FolderRecord& rec) {
        if (!rec.Folder) return;
        try {
            // The StoreID goes in before the tool is asked for, so ten folders of one store cost
            // one query and give one name, and a store whose query throws is not tried again.
            if (!looked.insert(rec.Folder->StoreID()).second) return;
            const SyncTool tool = rec.Folder->KeptInSyncBy();
            if (tool != SyncTool::None) stores[tool].push_back(StoreName(rec.Folder));
        } catch (const std::exception&) {
            // A folder that cannot be read here is reported by the run itself.
        }
    };
    if (rows) {
        for (int r = 1; r < grdItems.Rows(); ++r) {
            const int32_t fi = grdItems.RowData(r);
            // Row 0 is skipped as the heading, and the range test comes before FolderData is
            // indexed because a row need not carry a valid folder index.
            if (grdItems.RowMark(r) && fi >= 1 && fi <= cache.FolderData.UBound()) look(cache.FolderData(fi));
        }
    } else {
        for (int n = 1; n <= trvFolders.Count(); ++n)
            if (trvFolders.Nodes(n).Checked()) look(cache.RecordOf(trvFolders.Nodes(n)));
    }
    const std::string nl = ui::CRLF;
    std::string out;
    if (!folders) {
        // Items: both tools pass a deletion (or a move to the bin) on.
        for (const auto& [tool, names] : stores)
            out += nl + nl + "Note: " + (tool == SyncTool::Mbsync ? "mbsync" : "offlineimap") + " keeps " +
                   Quoted(names) +
                   " in step with a server: deletions here are also deleted on the server at the "
                   "next sync.";
        return out;
    }
    if (auto it = stores.find(SyncTool::Mbsync); it != stores.end())
        out += nl + nl + "Note: mbsync keeps " + Quoted(it->second) +
               " in step with a server and never deletes a server folder that still holds mail: "
               "empty the folder, sync, then delete it.";
    if (auto it = stores.find(SyncTool::OfflineImap); it != stores.end())
        out += nl + nl + "Note: offlineimap keeps " + Quoted(it->second) +
               " in step with a server and does not pass folder deletions on: "
               "a deleted folder will come back from the server at the next sync.";
    return out;
}

}  // namespace quillon
