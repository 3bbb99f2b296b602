#include "grid/RowMarking.h"
#include "base/Text.h"

#include <cstdlib>
#include <vector>

#include "base/Text.h"
#include "cache/FolderCache.h"
#include "filter/FilterPanel.h"
#include "grid/GridInteraction.h"
#include "grid/GridRows.h"
#include "grid/GridState.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "tree/FolderTree.h"

namespace quillon {
namespace {

// Keeps the main window disabled for a marking pass and enables it again on
// every way out, a failure included.
class WindowDisabled {
public:
    explicit WindowDisabled(ui::Control& form) : form_(form) { form_.setEnabled(false); }
    ~WindowDisabled() { form_.setEnabled(true); }
    WindowDisabled(const WindowDisabled&) = delete;
    WindowDisabled& operator=(const WindowDisabled&) = delete;

private:
    ui::Control& form_;
};

// Numeric value of a cell as the mark is read: leading number, else 0.
long Val(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
        parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

constexpr const char* kDeletedItemsRows =
    "Cannot select items in \"Deleted Items\" folder unless Permanent delete is marked.";

}  // namespace

int32_t RowMarking::ItemIndexOfKey(const std::string& key) {
    // Item indexes are padded to five digits but may have more: a folder
    // with 100,000 items or more. The index is everything after the dash.
    const size_t dash = key.rfind('-');
    if (dash != std::string::npos) return static_cast<int32_t>(Val(key.substr(dash + 1)));
    const std::string tail = key.size() > 5 ? key.substr(key.size() - 5) : key;
    return static_cast<int32_t>(Val(tail));
}

void RowMarking::Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t folderIndex) {
    ProcGuard g(u.es, "Mark_Or_Unmark_Filtered_Rows");
    ui::Grid& grid = u.grdItems;
    int32_t start = 1;
    if (byFolder) {
        const std::string prefix = u.gridRows.Get_Row_Key(folderIndex, -1);
        grid.setCol(0);
        grid.setSort(ui::flexSortStringAscending);
        const int32_t first = u.gridRows.Find_First_Key_Row(prefix);
        if (first < 1) byFolder = false;
        else start = first;
    }
    {
        WindowDisabled off(u.form);
        // No events run in this pass: the criteria stay as they are.
        const FilterCriteria criteria = u.filter.Criteria();
        // Nor does the tree: each folder's node is looked up once (rows of
        // the all-folders view alternate between folders).
        std::vector<int32_t> nodeOf;
        for (int32_t r = start; r < grid.Rows(); ++r) {
            const int32_t f = grid.RowData(r);
            if (byFolder && f != folderIndex) break;
            int32_t nodeIndex;
            if (f >= 0 && static_cast<size_t>(f) < nodeOf.size() && nodeOf[static_cast<size_t>(f)] >= 0) {
                nodeIndex = nodeOf[static_cast<size_t>(f)];
            } else {
                nodeIndex = u.tree.Get_Node_Index(f);
                if (f >= 0 && f < (1 << 20)) {
                    if (static_cast<size_t>(f) >= nodeOf.size()) nodeOf.resize(static_cast<size_t>(f) + 1, -1);
                    nodeOf[static_cast<size_t>(f)] = nodeIndex;
                }
            }
            grid.setRowMark(r, u.filter.Check_Filtered_Record(criteria, nodeIndex, f, grid.RowItem(r)));
        }
        u.gridUi.Paint_Entire_Grid();
        u.gridUi.Set_Grid_Order();
        u.gridState.AnchorRow = 0;
    }
}

void RowMarking::Mark_And_Unmark_Selected_Range(int32_t first, int32_t last) {
    ProcGuard g(u.es, "Mark_And_Unmark_Selected_Range");
    ui::Grid& grid = u.grdItems;
    WindowDisabled off(u.form);
    bool warned = false;
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        const bool m = grid.RowMark(r);
        if (r < first && m) {
            grid.setRowMark(r, false);
        } else if (r >= first && r <= last && !m) {
            if (u.chkPermanentDelete.Value() != 1 && grid.TextMatrix(r, 2) == "Deleted Items") {
                if (!warned) {
                    u.host.MsgBox(kDeletedItemsRows, ui::vbOKOnly | ui::vbCritical);
                    warned = true;
                }
            } else {
                grid.setRowMark(r, true);
            }
        } else if (r > last && m) {
            grid.setRowMark(r, false);
        }
    }
    u.gridUi.Paint_Entire_Grid();
    u.gridUi.Set_Grid_Order();
}

int32_t RowMarking::Get_Rows_Selected_Count(int32_t deletedItemsIndex) {
    ProcGuard g(u.es, "Get_Rows_Selected_Count");
    const ui::Grid& grid = u.grdItems;
    int32_t count = 0;
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        if (!grid.RowMark(r)) continue;
        if (deletedItemsIndex == 0 || u.cache.FolderData(grid.RowData(r)).DeletedItemsIndex == deletedItemsIndex)
            ++count;
    }
    return count;
}

std::string RowMarking::Get_Key_Value(const std::string& key, const std::string& list) {
    const std::string l = text::TrimSpaces(list), k = text::TrimSpaces(key);
    std::string result;
    if (l.empty() || k.empty()) return result;
    const std::string head = k + "=";
    for (const std::string& part : Split(l, '+')) {
        if (part.compare(0, head.size(), head) != 0) continue;
        const std::vector<std::string> pieces = Split(part, '=');
        if (pieces.size() >= 2) result = pieces[1];
        break;
    }
    return result;
}

}  // namespace quillon
