#include "grid/GridRows.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "cache/FolderCache.h"
#include "filter/FilterPanel.h"
#include "grid/GridInteraction.h"
#include "grid/GridState.h"
#include "grid/RowMarking.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "support/StatusDisplay.h"
#include "tree/FolderTree.h"
#include "tree/TreeState.h"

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

// The columns after the key and mark columns, in order, for each layout:
// the header text and what a row shows there. The all-folders layout mixes
// item kinds, so two of its columns depend on the item's class.
enum class Field { Folder, Type, Sender, Subject, Entry, Date, FirstText, SecondText };
struct Column {
    const char* title;
    Field field;
};
struct Layout {
    int cols;
    int count;
    std::array<Column, 5> columns;
};
constexpr Layout kMailLayout{
    7,
    4,
    {{{"Type", Field::Type}, {"Sender", Field::Sender}, {"Subject", Field::Subject}, {"Date", Field::Date}}}};
constexpr Layout kJournalLayout{
    7,
    4,
    {{{"Type", Field::Type}, {"Subject", Field::Subject}, {"Entry", Field::Entry}, {"Date", Field::Date}}}};
constexpr Layout kOtherLayout{6, 3, {{{"Type", Field::Type}, {"Subject", Field::Subject}, {"Date", Field::Date}}}};
constexpr Layout kAllFoldersLayout{8,
                                   5,
                                   {{{"Folder", Field::Folder},
                                     {"Type", Field::Type},
                                     {"Sender", Field::FirstText},
                                     {"Subject", Field::SecondText},
                                     {"Date", Field::Date}}}};

const Layout& LayoutOf(GridLayout l) {
    switch (l) {
        case GridLayout::Mail: return kMailLayout;
        case GridLayout::Journal: return kJournalLayout;
        case GridLayout::Other: return kOtherLayout;
        case GridLayout::AllFolders: break;
    }
    return kAllFoldersLayout;
}

void SetHeaders(ui::Grid& grid, GridLayout l) {
    const Layout& layout = LayoutOf(l);
    grid.setCols(layout.cols);
    for (int k = 0; k < layout.count; ++k) grid.setTextMatrix(0, 2 + k, layout.columns[k].title);
}

}  // namespace

std::string_view GridRows::RowKey(char (&buf)[32], int32_t folderIndex, int32_t itemIndex) {
    if (folderIndex < 0 || itemIndex < 0) {
        const std::string k = Get_Row_Key(folderIndex, itemIndex);
        const size_t n = std::min(k.size(), sizeof buf);
        std::memcpy(buf, k.data(), n);
        return {buf, n};
    }
    // Zero-padded as Padded does: every row formats one.
    auto put = [](char* end, uint32_t v, int width) {
        char* p = end;
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (end - p < width) *--p = '0';
        return p;
    };
    char folder[12], item[12];
    char* f = put(folder + sizeof folder, static_cast<uint32_t>(folderIndex), 3);
    char* i = put(item + sizeof item, static_cast<uint32_t>(itemIndex), 5);
    const size_t fn = static_cast<size_t>(folder + sizeof folder - f), in = static_cast<size_t>(item + sizeof item - i);
    std::memcpy(buf, f, fn);
    buf[fn] = '-';
    std::memcpy(buf + fn + 1, i, in);
    return {buf, fn + 1 + in};
}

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
        case 49:
        case 50:
        case 51:
        case 52: return "Task Request";
        case 53:
        case 54: return "Meeting Notice";
        case 55:
        case 56:
        case 57: return "Meeting Response";
        default: return "Undefined - " + std::to_string(c);
    }
}

GridLayout GridRows::Current_Layout() const {
    if (u.chkShowAllFolders.Value() != 0) return GridLayout::AllFolders;
    if (u.treeState.FolderKind == 0) return GridLayout::Mail;
    if (u.treeState.FolderKind == 4) return GridLayout::Journal;
    return GridLayout::Other;
}

void GridRows::Set_Grid_Columns() {
    ProcGuard g(u.es, "Set_Grid_Columns");
    ui::Grid& grid = u.grdItems;
    grid.setColWidth(0, 0);
    grid.setColWidth(1, 0);
    if (u.chkShowAllFolders.Value() == 0) {
        ui::TreeNode* sel = u.trvFolders.SelectedItem();
        if (sel && u.cache.RecordOf(*sel).Folder) {
            grid.setTextMatrix(0, 0, "TYPE");
            SetHeaders(grid, Current_Layout());
            grid.setColWidth(2, 300);
        }
    } else {
        SetHeaders(grid, GridLayout::AllFolders);
        grid.setColWidth(3, 300);
    }
    const int last = grid.Cols() - 1;
    grid.setTextMatrix(0, last, "");
    grid.setColWidth(last, 300);
    grid.setColAlignment(last, ui::flexAlignLeftCenter);
    u.gridUi.Set_Column_Widths();
    u.gridUi.Set_Grid_Order();
}

bool GridRows::Add_New_Row(int32_t folderIndex, int32_t itemIndex, const std::string& folderName, bool selected) {
    ProcGuard g(u.es, "Add_New_Row");
    const ItemData& s = u.cache.FolderData(folderIndex).Items(itemIndex);
    if (s.ItemClass < 1) return false;
    ui::Grid& grid = u.grdItems;
    const int r = grid.Rows();
    char keyText[32];
    const std::string_view key = RowKey(keyText, folderIndex, itemIndex);
    const std::string type = Get_Type_Name(static_cast<int16_t>(s.ItemClass));
    const std::string date = FormatDate(s.ItemDate);
    const Layout& layout = LayoutOf(Current_Layout());
    // The row is new: a cell not set here stays empty. All are written at once.
    std::vector<std::string_view>& cells = rowTexts_;
    cells.assign(static_cast<size_t>(layout.count), std::string_view());
    for (int k = 0; k < layout.count; ++k) {
        std::string_view& cell = cells[static_cast<size_t>(k)];
        switch (layout.columns[k].field) {
            case Field::Folder: cell = folderName; break;
            case Field::Type: cell = type; break;
            case Field::Date: cell = date; break;
            case Field::Sender:
            case Field::Entry: cell = s.Excerpt.view(); break;
            case Field::Subject: cell = s.Subject.view(); break;
            case Field::FirstText:
                // Mail shows its sender, a journal entry its subject; others nothing.
                if (s.ItemClass == ItemClassNo::Mail) cell = s.Excerpt.view();
                else if (s.ItemClass == ItemClassNo::Journal) cell = s.Subject.view();
                break;
            case Field::SecondText:
                cell = s.ItemClass == ItemClassNo::Journal ? s.Excerpt.view() : s.Subject.view();
                break;
        }
    }
    try {
        grid.AddRow(key, folderIndex, itemIndex, selected, 2, cells);
    } catch (const std::exception&) {
        u.host.MsgBox(kNoMoreRows, ui::vbOKOnly | ui::vbCritical);
        u.gridState.StopAddingRows = true;
        return false;
    }
    if (s.Unread) {
        grid.setRow(r);
        grid.setCol(1);
        grid.setRowSel(r);
        grid.setColSel(grid.Cols() - 1);
        grid.setCellFontBold(true);
    }
    return true;
}

void GridRows::Add_Folder_Rows(int32_t folderIndex, const std::string& mode) {
    ProcGuard g(u.es, "Add_Folder_Rows");
    // Building every folder's rows, the order is set once at the end: the
    // same order, a stable sort of the rows as they were appended. Taken at
    // once, so that a call from an event under way orders as ever.
    const bool order = !unordered_;
    unordered_ = false;
    FolderRecord& rec = u.cache.FolderData(folderIndex);
    if (!rec.Folder || u.gridState.StopAddingRows) return;
    const int32_t nodeIndex = u.tree.Get_Node_Index(folderIndex);
    const std::string name = rec.Folder->Name();
    u.status.Display_Update_Grid_Status(name, 0);
    {
        WindowInputOff off(u.form);
        int32_t count = 0;
        for (int32_t j = rec.LastGridItem + 1; j <= rec.ItemCount; ++j) {
            u.host.DoEvents();
            const bool sel = u.filter.Check_Filtered_Record(nodeIndex, folderIndex, j);
            const bool add = (!sel && u.chkShowUnselectedItems.Value() != 0 && mode != "SELECTED") ||
                             (sel && u.chkShowSelectedItems.Value() != 0 && mode != "UNSELECTED");
            if (add) {
                (void)Add_New_Row(folderIndex, j, name, sel);
                if (sel) ++count;
                if (u.gridState.StopAddingRows) break;
            }
            // Every item looked at is done with, shown or not, so the next
            // batch starts after it.
            rec.LastGridItem = j;
            if (count >= 1 && count % 100 == 0) u.status.Display_Update_Grid_Status(name, count);
        }
        u.gridUi.Paint_Entire_Grid();
    }
    u.sbStatusBar.setPanel(1, "");
    u.sbStatusBar.setPanel(2, "");
    u.gridState.AnchorRow = 0;
    if (order) u.gridUi.Set_Grid_Order();
}

void GridRows::Add_All_Folders_Rows(const std::string& mode) {
    ProcGuard g(u.es, "Add_All_Folders_Rows");
    u.gridState.StopAddingRows = false;
    const ui::TreeNode* selected = u.trvFolders.SelectedItem();
    const int selIndex = selected ? selected->Index() : 0;
    const bool all = u.chkShowAllFolders.Value() != 0;
    for (int i = 1; i <= u.trvFolders.Count(); ++i) {
        ui::TreeNode& node = u.trvFolders.Nodes(i);
        const int32_t f = FolderCache::TagIndex(node);
        if (f >= 1 && f <= u.cache.FolderData.UBound()) {
            FolderRecord& rec = u.cache.FolderData(f);
            if (rec.ItemCount > 0) {
                rec.LastGridItem = 0;
                if ((!all && i == selIndex) || (all && node.Checked())) {
                    u.sbStatusBar.setPanel(1, "Folder:  " + (rec.Folder ? rec.Folder->Name() : std::string()));
                    unordered_ = true;
                    Add_Folder_Rows(f, mode);
                }
            }
        }
        if (u.gridState.StopAddingRows) break;
    }
    u.sbStatusBar.setPanel(1, "");
    u.gridUi.Set_Grid_Order();
}

void GridRows::Remove_All_Rows() {
    ProcGuard g(u.es, "Remove_All_Rows");
    u.grdItems.setRows(1);
    u.gridState.StopAddingRows = false;
    for (int32_t i = 1; i <= u.cache.FolderData.UBound(); ++i) u.cache.FolderData(i).LastGridItem = 0;
}

int32_t GridRows::Find_First_Key_Row(const std::string& prefix) {
    ProcGuard g(u.es, "Find_First_Key_Row");
    const ui::Grid& grid = u.grdItems;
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
    ProcGuard g(u.es, "Remove_Grid_Row");
    if (u.grdItems.Rows() == 2) u.grdItems.setRows(1);
    else u.grdItems.RemoveItem(row);
}

void GridRows::Remove_Folder_Rows(int32_t folderIndex) {
    ProcGuard g(u.es, "Remove_Folder_Rows");
    ui::Grid& grid = u.grdItems;
    if (u.chkShowAllFolders.Value() != 0) {
        grid.setCol(0);
        grid.setSort(ui::flexSortStringAscending);
        const int32_t row = Find_First_Key_Row(Get_Row_Key(folderIndex, -1));
        if (row > 0) {
            // From the last of the folder's rows up: each removal then moves
            // no row after it (the same rows go, the others keep their order).
            int32_t end = row;
            while (end < grid.Rows() && grid.RowData(end) == folderIndex) ++end;
            for (int32_t r = end - 1; r >= row; --r) Remove_Grid_Row(r);
        }
    } else {
        const ui::TreeNode* sel = u.trvFolders.SelectedItem();
        if (sel && sel->Index() == u.tree.Get_Node_Index(folderIndex)) Remove_All_Rows();
    }
    u.cache.FolderData(folderIndex).LastGridItem = 0;
    u.gridState.AnchorRow = 0;
}

void GridRows::Remove_Selected_Or_Unselected_Rows(bool removeSelected) {
    ProcGuard g(u.es, "Remove_Selected_Or_Unselected_Rows");
    if (u.chkShowSelectedItems.Value() == 0 && u.chkShowUnselectedItems.Value() == 0) {
        Remove_All_Rows();
        u.gridState.AnchorRow = 0;
        return;
    }
    ui::Grid& grid = u.grdItems;
    grid.setCol(1);
    grid.setSort(removeSelected ? ui::flexSortNumericAscending : ui::flexSortNumericDescending);
    for (int32_t r = grid.Rows() - 1; r >= 1; --r) {
        if (grid.RowMark(r) != removeSelected) break;
        Remove_Grid_Row(r);
    }
    u.gridUi.Set_Grid_Order();
    u.gridState.AnchorRow = 0;
}

void GridRows::Change_Filtered_Rows() {
    ProcGuard g(u.es, "Change_Filtered_Rows");
    if (u.chkShowSelectedItems.Value() != 0 && u.chkShowUnselectedItems.Value() != 0) {
        u.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
        return;
    }
    Remove_All_Rows();
    Add_All_Folders_Rows("NONE");
    u.gridUi.Set_Grid_Order();
}

void GridRows::Change_Folder_Rows(ui::TreeNode& node) {
    ProcGuard g(u.es, "Change_Folder_Rows");
    const int32_t f = FolderCache::TagIndex(node);
    const bool current = node.Index() == u.cache.CurrentNodeIndex;
    const bool all = u.chkShowAllFolders.Value() != 0;
    const bool showSel = u.chkShowSelectedItems.Value() != 0, showUnsel = u.chkShowUnselectedItems.Value() != 0;
    if (current && !u.treeState.NodeCheckPending) return;
    if (!showSel && !showUnsel) return;
    if (!u.cache.FolderData(f).Folder) {
        if (!all) Remove_All_Rows();
    } else if (!current) {
        if (!all) {
            Remove_All_Rows();
            Add_Folder_Rows(f, "NONE");
        } else if (u.treeState.NodeCheckPending) {
            if (node.Checked()) Add_Folder_Rows(f, "NONE");
            else Remove_Folder_Rows(f);
        }
    } else if (!all) {
        if (showSel && showUnsel) {
            u.rowMarking.Mark_Or_Unmark_Filtered_Rows(true, 0);
        } else {
            Remove_All_Rows();
            Add_Folder_Rows(f, "NONE");
        }
    } else {
        if (node.Checked()) Add_Folder_Rows(f, "NONE");
        else Remove_Folder_Rows(f);
    }
    u.gridUi.Set_Grid_Order();
}

}  // namespace quillon
