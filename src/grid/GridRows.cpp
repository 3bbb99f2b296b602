#include "grid/GridRows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/frmRemoveItems.h"

namespace quillon {

namespace {

// Re-enables the main window however the row loop ends.
struct WindowInputOff {
    explicit WindowInputOff(ui::Control& form) : form(form) { form.setEnabled(false); }
    ~WindowInputOff() { form.setEnabled(true); }
    ui::Control& form;
};

std::string Padded(int32_t v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

}  // namespace

void GridRows::Bind() {}

std::string GridRows::Get_Row_Key(int32_t folderIndex, int32_t itemIndex) {
    std::string key = Padded(folderIndex, 3);
    if (itemIndex < 0) return key;
    return key + "-" + Padded(itemIndex, 5);
}

std::string GridRows::Get_Type_Name(int16_t c) {
    switch (c) {
        case 43: return "Mail";
        case 26: return "Appointment";
        case 40: return "Contact";
        case 48: return "Task";
        case 69: return "Distribution List";
        case 42: return "Journal Entry";
        case 44: return "Note";
        case 49: case 50: case 51: case 52: return "Task Request";
        case 53: case 54: return "Meeting Notice";
        case 55: case 56: case 57: return "Meeting Response";
        default: return "Undefined - " + std::to_string(c);
    }
}

GridLayout GridRows::Current_Layout() const {
    if (w.chkShowAllFolders.Value() != 0) return GridLayout::AllFolders;
    if (w.treeState.FolderKind == 0) return GridLayout::Mail;
    if (w.treeState.FolderKind == 4) return GridLayout::Journal;
    return GridLayout::Other;
}

void GridRows::Set_Grid_Columns() {
    ProcGuard g(w.es(), "Set_Grid_Columns");
    ui::Grid& grid = w.grdItems;
    grid.setColWidth(0, 0);
    grid.setColWidth(1, 0);
    if (w.chkShowAllFolders.Value() == 0) {
        ui::TreeNode* sel = w.trvFolders.SelectedItem();
        if (sel && w.cache.RecordOf(*sel).Folder) {
            grid.setTextMatrix(0, 0, "TYPE");
            switch (Current_Layout()) {
                case GridLayout::Mail:
                    grid.setCols(7);
                    grid.setTextMatrix(0, 2, "Type");
                    grid.setTextMatrix(0, 3, "Sender");
                    grid.setTextMatrix(0, 4, "Subject");
                    grid.setTextMatrix(0, 5, "Date");
                    break;
                case GridLayout::Journal:
                    grid.setCols(7);
                    grid.setTextMatrix(0, 2, "Type");
                    grid.setTextMatrix(0, 3, "Subject");
                    grid.setTextMatrix(0, 4, "Entry");
                    grid.setTextMatrix(0, 5, "Date");
                    break;
                default:
                    grid.setCols(6);
                    grid.setTextMatrix(0, 2, "Type");
                    grid.setTextMatrix(0, 3, "Subject");
                    grid.setTextMatrix(0, 4, "Date");
                    break;
            }
            grid.setColWidth(2, 300);
        }
    } else {
        grid.setCols(8);
        grid.setTextMatrix(0, 2, "Folder");
        grid.setTextMatrix(0, 3, "Type");
        grid.setTextMatrix(0, 4, "Sender");
        grid.setTextMatrix(0, 5, "Subject");
        grid.setTextMatrix(0, 6, "Date");
        grid.setColWidth(3, 300);
    }
    const int last = grid.Cols() - 1;
    grid.setTextMatrix(0, last, "");
    grid.setColWidth(last, 300);
    grid.setColAlignment(last, ui::flexAlignLeftCenter);
    w.gridUi.Set_Column_Widths();
    w.gridUi.Set_Grid_Order();
}

bool GridRows::Add_New_Row(int32_t folderIndex, int32_t itemIndex, const std::string& folderName, bool selected) {
    ProcGuard g(w.es(), "Add_New_Row");
    const ItemData& s = w.cache.FolderData(folderIndex).Items(itemIndex);
    if (s.ItemClass < 1) return false;
    ui::Grid& grid = w.grdItems;
    const int r = grid.Rows();
    try {
        grid.AddItem(Get_Row_Key(folderIndex, itemIndex));
    } catch (const std::exception&) {
        w.MsgBox(kNoMoreRows, ui::vbOKOnly | ui::vbCritical);
        w.gridState.StopAddingRows = true;
        return false;
    }
    grid.setRowData(r, folderIndex);
    grid.setTextMatrix(r, 1, selected ? "1" : "0");
    if (s.Unread) {
        grid.setRow(r);
        grid.setCol(1);
        grid.setRowSel(r);
        grid.setColSel(grid.Cols() - 1);
        grid.setCellFontBold(true);
    }
    const std::string type = Get_Type_Name(static_cast<int16_t>(s.ItemClass));
    const std::string date = FormatDate(s.ItemDate);
    switch (Current_Layout()) {
        case GridLayout::Mail:
            grid.setTextMatrix(r, 2, type);
            grid.setTextMatrix(r, 3, s.Excerpt);
            grid.setTextMatrix(r, 4, s.Subject);
            grid.setTextMatrix(r, 5, date);
            break;
        case GridLayout::Journal:
            grid.setTextMatrix(r, 2, type);
            grid.setTextMatrix(r, 3, s.Subject);
            grid.setTextMatrix(r, 4, s.Excerpt);
            grid.setTextMatrix(r, 5, date);
            break;
        case GridLayout::Other:
            grid.setTextMatrix(r, 2, type);
            grid.setTextMatrix(r, 3, s.Subject);
            grid.setTextMatrix(r, 4, date);
            break;
        case GridLayout::AllFolders:
            grid.setTextMatrix(r, 2, folderName);
            grid.setTextMatrix(r, 3, type);
            if (s.ItemClass == ItemClassNo::Mail) {
                grid.setTextMatrix(r, 4, s.Excerpt);
                grid.setTextMatrix(r, 5, s.Subject);
            } else if (s.ItemClass == ItemClassNo::Journal) {
                grid.setTextMatrix(r, 4, s.Subject);
                grid.setTextMatrix(r, 5, s.Excerpt);
            } else {
                grid.setTextMatrix(r, 5, s.Subject);
            }
            grid.setTextMatrix(r, 6, date);
            break;
    }
    return true;
}

void GridRows::Add_Folder_Rows(int32_t folderIndex, const std::string& mode) {
    ProcGuard g(w.es(), "Add_Folder_Rows");
    FolderRecord& rec = w.cache.FolderData(folderIndex);
    if (!rec.Folder || w.gridState.StopAddingRows) return;
    const int32_t nodeIndex = w.tree.Get_Node_Index(folderIndex);
    const std::string name = rec.Folder->Name();
    w.status.Display_Update_Grid_Status(name, 0);
    {
        WindowInputOff off(w.form);
        int32_t count = 0;
        for (int32_t j = rec.LastGridItem + 1; j <= rec.ItemCount; ++j) {
            w.DoEvents();
            const bool sel = w.filter.Check_Filtered_Record(nodeIndex, folderIndex, j);
            const bool add = (!sel && w.chkShowUnselectedItems.Value() != 0 && mode != "SELECTED") ||
                             (sel && w.chkShowSelectedItems.Value() != 0 && mode != "UNSELECTED");
            if (add) {
                (void)Add_New_Row(folderIndex, j, name, sel);
                if (sel) ++count;
                if (w.gridState.StopAddingRows) break;
            }
            // Every item looked at is done with, shown or not, so the next
            // batch starts after it.
            rec.LastGridItem = j;
            if (count >= 1 && count % 100 == 0) w.status.Display_Update_Grid_Status(name, count);
        }
        w.gridUi.Paint_Entire_Grid();
    }
    w.sbStatusBar.setPanel(1, "");
    w.sbStatusBar.setPanel(2, "");
    w.gridState.AnchorRow = 0;
    w.gridUi.Set_Grid_Order();
}

void GridRows::Add_All_Folders_Rows(const std::string& mode) {
    ProcGuard g(w.es(), "Add_All_Folders_Rows");
    w.gridState.StopAddingRows = false;
    const ui::TreeNode* selected = w.trvFolders.SelectedItem();
    const int selIndex = selected ? selected->Index() : 0;
    const bool all = w.chkShowAllFolders.Value() != 0;
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& node = w.trvFolders.Nodes(i);
        const int32_t f = FolderCache::TagIndex(node);
        if (f >= 1 && f <= w.cache.FolderData.UBound()) {
            FolderRecord& rec = w.cache.FolderData(f);
            if (rec.ItemCount > 0) {
                rec.LastGridItem = 0;
                if ((!all && i == selIndex) || (all && node.Checked())) {
                    w.sbStatusBar.setPanel(1, "Folder:  " + (rec.Folder ? rec.Folder->Name() : std::string()));
                    Add_Folder_Rows(f, mode);
                }
            }
        }
        if (w.gridState.StopAddingRows) break;
    }
    w.sbStatusBar.setPanel(1, "");
    w.gridUi.Set_Grid_Order();
}

void GridRows::Remove_All_Rows() {
    ProcGuard g(w.es(), "Remove_All_Rows");
    w.grdItems.setRows(1);
    w.gridState.StopAddingRows = false;
    for (int32_t i = 1; i <= w.cache.FolderData.UBound(); ++i) w.cache.FolderData(i).LastGridItem = 0;
}

int32_t GridRows::Find_First_Key_Row(const std::string& prefix) {
    ProcGuard g(w.es(), "Find_First_Key_Row");
    const ui::Grid& grid = w.grdItems;
    const size_t n = prefix.size();
    auto head = [&](int32_t r) { return grid.CellText(r, 0).substr(0, n); };
    auto matches = [&](int32_t r) { return r >= 1 && head(r) == prefix; };
    int32_t lo = 1, hi = grid.Rows() - 1;
    while (lo <= hi) {
        // Half the span, rounded to the nearest integer with halves to even.
        const int32_t mid = lo + static_cast<int32_t>(std::nearbyint((hi - lo) / 2.0));
        if (matches(mid)) {
            if (!matches(mid - 1)) return mid;
            hi = mid - 1;
        } else if (std::string_view(prefix) < head(mid)) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

void GridRows::Remove_Grid_Row(int32_t row) {
    ProcGuard g(w.es(), "Remove_Grid_Row");
    if (w.grdItems.Rows() == 2) w.grdItems.setRows(1);
    else w.grdItems.RemoveItem(row);
}

void GridRows::Remove_Folder_Rows(int32_t folderIndex) {
    ProcGuard g(w.es(), "Remove_Folder_Rows");
    ui::Grid& grid = w.grdItems;
    if (w.chkShowAllFolders.Value() != 0) {
        grid.setCol(0);
        grid.setSort(ui::flexSortStringAscending);
        const int32_t row = Find_First_Key_Row(Get_Row_Key(folderIndex, -1));
        if (row > 0)
            while (row < grid.Rows() && grid.RowData(row) == folderIndex) Remove_Grid_Row(row);
    } else {
        const ui::TreeNode* sel = w.trvFolders.SelectedItem();
        if (sel && sel->Index() == w.tree.Get_Node_Index(folderIndex)) Remove_All_Rows();
    }
    w.cache.FolderData(folderIndex).LastGridItem = 0;
    w.gridState.AnchorRow = 0;
}

void GridRows::Remove_Selected_Or_Unselected_Rows(bool removeSelected) {
    ProcGuard g(w.es(), "Remove_Selected_Or_Unselected_Rows");
    if (w.chkShowSelectedItems.Value() == 0 && w.chkShowUnselectedItems.Value() == 0) {
        Remove_All_Rows();
        w.gridState.AnchorRow = 0;
        return;
    }
    ui::Grid& grid = w.grdItems;
    grid.setCol(1);
    grid.setSort(removeSelected ? ui::flexSortNumericAscending : ui::flexSortNumericDescending);
    const double target = removeSelected ? 1 : 0;
    for (int32_t r = grid.Rows() - 1; r >= 1; --r) {
        if (std::strtod(grid.TextMatrix(r, 1).c_str(), nullptr) != target) break;
        Remove_Grid_Row(r);
    }
    w.gridUi.Set_Grid_Order();
    w.gridState.AnchorRow = 0;
}

void GridRows::Change_Filtered_Rows() {
    ProcGuard g(w.es(), "Change_Filtered_Rows");
    if (w.chkShowSelectedItems.Value() != 0 && w.chkShowUnselectedItems.Value() != 0) {
        w.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
        return;
    }
    Remove_All_Rows();
    Add_All_Folders_Rows("NONE");
    w.gridUi.Set_Grid_Order();
}

void GridRows::Change_Folder_Rows(ui::TreeNode& node) {
    ProcGuard g(w.es(), "Change_Folder_Rows");
    const int32_t f = FolderCache::TagIndex(node);
    const bool current = node.Index() == w.cache.CurrentNodeIndex;
    const bool all = w.chkShowAllFolders.Value() != 0;
    const bool showSel = w.chkShowSelectedItems.Value() != 0, showUnsel = w.chkShowUnselectedItems.Value() != 0;
    if (current && !w.treeState.NodeCheckPending) return;
    if (!showSel && !showUnsel) return;
    if (!w.cache.FolderData(f).Folder) {
        if (!all) Remove_All_Rows();
    } else if (!current) {
        if (!all) {
            Remove_All_Rows();
            Add_Folder_Rows(f, "NONE");
        } else if (w.treeState.NodeCheckPending) {
            if (node.Checked()) Add_Folder_Rows(f, "NONE");
            else Remove_Folder_Rows(f);
        }
    } else if (!all) {
        if (showSel && showUnsel) {
            w.rowMarking.Mark_Or_Unmark_Filtered_Rows(true, 0);
        } else {
            Remove_All_Rows();
            Add_Folder_Rows(f, "NONE");
        }
    } else {
        if (node.Checked()) Add_Folder_Rows(f, "NONE");
        else Remove_Folder_Rows(f);
    }
    w.gridUi.Set_Grid_Order();
}

}  // namespace quillon
