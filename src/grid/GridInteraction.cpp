/*
 * Handles what the user does on the item grid: sorting by a heading, marking rows with the mouse,
 * opening an item, and the options that decide which rows are shown. Handlers share gridState,
 * which holds the sort field and direction, the anchor of a range and the row to open. A mouse
 * press records that row, and the release does the marking, after Check_Select_By_Row has
 * confirmed that the folders involved are loaded. A row leads back to its cached record through
 * its folder index and item index. Errors end in trap, which also makes the grid redraw again.
 */
#include "grid/GridInteraction.h"
#include "base/Text.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "base/Text.h"
#include "cache/FolderCache.h"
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

// Each handler captures this, so the object must not move or die while these controls can still
// raise events.
void GridInteraction::Bind() {
    u.grdItems.Click = [this] { grdItems_Click(); };
    u.grdItems.DblClick = [this] { grdItems_DblClick(); };
    u.grdItems.KeyPress = [this](int& k) { grdItems_KeyPress(k); };
    u.grdItems.MouseDown = [this](int b, int s, double x, double y) { grdItems_MouseDown(b, s, x, y); };
    u.grdItems.MouseUp = [this](int b, int s, double x, double y) { grdItems_MouseUp(b, s, x, y); };
    u.chkShowAllFolders.Click = [this] { chkShowAllFolders_Click(); };
    u.chkShowSelectedItems.Click = [this] { chkShowSelectedItems_Click(); };
    u.chkShowUnselectedItems.Click = [this] { chkShowUnselectedItems_Click(); };
    u.chkSelectByRow.Click = [this] { chkSelectByRow_Click(); };
}

// Redraw is switched on whether or not the failed handler had switched it off, so one catch body
// fits them all and no error leaves the grid frozen.
void GridInteraction::trap(ProcGuard& g, const std::exception& e, const char* handler) {
    g.Trap(e, handler);
    u.grdItems.setRedraw(true);
}

// --- sorting

int32_t GridInteraction::Get_Sort_Column(int32_t field) const {
    // Sort fields keep their meaning across layouts while their columns shift: field 5 is column 5
    // in Mail, 4 in Other and 6 in AllFolders. 0 means the layout has no column for the field. A
    // change to a layout's columns must be made here too, or headings will sort by the wrong
    // field.
    switch (u.gridRows.Current_Layout()) {
        case GridLayout::Mail:
            switch (field) {
                case 1: return 2;
                case 2: return 3;
                case 3: return 4;
                case 5: return 5;
                default: return 0;
            }
        case GridLayout::Journal:
            switch (field) {
                case 1: return 2;
                case 3: return 3;
                case 4: return 4;
                case 5: return 5;
                default: return 0;
            }
        case GridLayout::Other:
            switch (field) {
                case 1: return 2;
                case 3: return 3;
                case 5: return 4;
                default: return 0;
            }
        case GridLayout::AllFolders:
            switch (field) {
                case 0: return 2;
                case 1: return 3;
                case 2: return 4;
                case 3: return 5;
                case 5: return 6;
                default: return 0;
            }
    }
    return 0;
}

int32_t GridInteraction::Get_Sort_Field(int32_t column) const {
    // Searches Get_Sort_Column backwards, so the two cannot drift apart. In AllFolders column 2
    // gives field 0, in Mail it gives field 1. Column 0 is ruled out because there it stands for
    // "no column"; anything not found falls back to field 1.
    for (int32_t f = 0; f <= 5; ++f)
        if (Get_Sort_Column(f) == column && column != 0) return f;
    return 1;
}

void GridInteraction::Set_Grid_Order() {
    ProcGuard g(u.es, "Set_Grid_Order");
    const int32_t c = Get_Sort_Column(u.gridState.SortField);
    // Keeps setCol inside the grid when it has fewer columns than the layout's table expects. The
    // sort then works on the current column, so setCol has to come first.
    if (c < u.grdItems.Cols()) {
        u.grdItems.setCol(c);
        u.grdItems.setSort(u.gridState.SortAscending ? ui::flexSortStringAscending : ui::flexSortStringDescending);
    }
}

void GridInteraction::grdItems_Click() {
    ProcGuard g(u.es, "grdItems_Click");
    try {
        ui::Grid& grid = u.grdItems;
        // Only the heading row sorts, and its last column is left out: it is the narrow filler
        // that Set_Column_Widths fixes at 300.
        if (grid.MouseRow == 0 && grid.MouseCol < grid.Cols() - 1) {
            // A new column starts ascending and the same one again turns the order round. In Mail
            // with field 1 active, a click on column 3 sorts field 2 ascending, and a second click
            // sorts it descending.
            if (grid.MouseCol != Get_Sort_Column(u.gridState.SortField)) {
                u.gridState.SortField = Get_Sort_Field(grid.MouseCol);
                u.gridState.SortAscending = true;
            } else {
                u.gridState.SortAscending = !u.gridState.SortAscending;
            }
            Set_Grid_Order();
        }
    } catch (const std::exception& e) {
        trap(g, e, "grdItems_Click");
    }
}

// --- painting

void GridInteraction::Paint_Entire_Grid() {
    ProcGuard g(u.es, "Paint_Entire_Grid");
    ui::Grid& grid = u.grdItems;
    // A grid switched off by a cleaning run stays off after a repaint.
    const bool wasEnabled = grid.Enabled();
    grid.setEnabled(false);
    // Each row's colour follows its mark cell, so one call paints every run.
    grid.paintByMark(1, u.gridState.SelectedRowColour);
    grid.setEnabled(wasEnabled);
    // Painting ends with column 0 current, whatever column was current before.
    grid.setCol(0);
}

// Finds the end of a run of rows with the same mark. With rows 1 and 2 marked and row 3 not, a
// start at 1 with marked true gives 2. If the first row does not have the wanted mark, the result
// is firstRow - 1, which callers must read as an empty run.
void GridInteraction::Get_RowSel_Row(int32_t firstRow, int32_t& lastRow, bool marked) {
    ProcGuard g(u.es, "Get_RowSel_Row");
    const ui::Grid& grid = u.grdItems;
    lastRow = firstRow;
    while (lastRow < grid.Rows() && grid.RowMark(lastRow) == marked) ++lastRow;
    --lastRow;
}

// --- mouse and keys

void GridInteraction::grdItems_MouseDown(int button, int shift, double x, double y) {
    ProcGuard g(u.es, "grdItems_MouseDown");
    try {
        // ActionRow takes the current row before the next line moves it to the row under the
        // mouse; swapping the two would change which item Display_Current_Item opens.
        u.gridState.ActionRow = u.grdItems.Row;
        if (u.grdItems.MouseRow < u.grdItems.Rows()) u.grdItems.setRow(u.grdItems.MouseRow);
    } catch (const std::exception& e) {
        trap(g, e, "grdItems_MouseDown");
    }
}

void GridInteraction::grdItems_MouseUp(int button, int shift, double x, double y) {
    ProcGuard g(u.es, "grdItems_MouseUp");
    ui::Grid& grid = u.grdItems;
    try {
        grid.setRedraw(false);
        // Check_Select_By_Row stands last because it can show a message and clear other boxes,
        // which must not happen for a click on the heading, with another button or outside row
        // mode.
        if (button == 1 && grid.RowData(grid.Row) >= 1 && grid.MouseRow >= 1 && u.chkSelectByRow.Value() != 0 &&
            Check_Select_By_Row()) {
            const int32_t nodeIndex = u.tree.Get_Node_Index(grid.RowData(grid.Row));
            if (nodeIndex > 0) {
                ui::TreeNode& node = u.trvFolders.Nodes(nodeIndex);
                // Items already in the deleted items folder can be picked only for permanent
                // deletion; otherwise the click is answered with a message and no mark changes.
                if (u.chkPermanentDelete.Value() != 0 || !u.marking.Is_Deleted_Items_Folder(node)) {
                    const int32_t row = grid.MouseRow;
                    // An anchor below 1 means no row has been picked yet, so a first Shift click
                    // acts as a plain one and sets the anchor.
                    if (shift == 0 || (shift == kShift && u.gridState.AnchorRow < 1)) {
                        u.rowMarking.Mark_And_Unmark_Selected_Range(row, row);
                        u.gridState.AnchorRow = row;
                    } else if (shift == kShift) {
                        // The anchor may lie below or above the click: anchor 8 and a click on row
                        // 3 pass 3 and 8. The anchor is not moved, so the next Shift click
                        // measures from row 8 again. Shift and Ctrl together match no branch and
                        // do nothing.
                        u.rowMarking.Mark_And_Unmark_Selected_Range(std::min(row, u.gridState.AnchorRow),
                                                                    std::max(row, u.gridState.AnchorRow));
                    } else if (shift == kCtrl) {
                        Select_Or_Unselect();
                        u.gridState.AnchorRow = row;
                    }
                } else {
                    u.host.MsgBox("Cannot select \"Deleted Items\" items unless Permanent Delete is marked",
                                  ui::vbOKOnly | ui::vbCritical);
                }
            }
            u.options.Enable_Command_Buttons();
        }
        grid.setRedraw(true);
    } catch (const std::exception& e) {
        trap(g, e, "grdItems_MouseUp");
    }
}

// Turns round the mark of the row under the mouse. The mark cell and the colour are separate, so
// both are set here: a marked row gets SelectedRowColour, an unmarked one white. Setting only the
// mark would leave the row looking wrong until the next Paint_Entire_Grid.
void GridInteraction::Select_Or_Unselect() {
    ProcGuard g(u.es, "Select_Or_Unselect");
    ui::Grid& grid = u.grdItems;
    const int r = grid.MouseRow;
    const bool mark = !grid.RowMark(r);
    grid.setRowMark(r, mark);
    grid.setRow(r);
    grid.setCol(2);
    grid.setRowSel(r);
    grid.setColSel(grid.Cols() - 1);
    grid.setCellBackColor(mark ? u.gridState.SelectedRowColour : 0xFFFFFF);
    grid.setRow(r);
    u.options.Enable_Command_Buttons();
}

void GridInteraction::grdItems_DblClick() {
    ProcGuard g(u.es, "grdItems_DblClick");
    try {
        if (u.grdItems.MouseRow >= 1) Display_Current_Item();
    } catch (const std::exception& e) {
        trap(g, e, "grdItems_DblClick");
    }
}

void GridInteraction::grdItems_KeyPress(int keyAscii) {
    ProcGuard g(u.es, "grdItems_KeyPress");
    try {
        // Row 0 is the heading, so Enter there opens nothing. The row opened is still ActionRow,
        // not the grid's current row.
        if (u.grdItems.Row > 0 && keyAscii == 13) Display_Current_Item();
    } catch (const std::exception& e) {
        trap(g, e, "grdItems_KeyPress");
    }
}

void GridInteraction::Display_Current_Item() {
    ProcGuard g(u.es, "Display_Current_Item");
    const ui::Grid& grid = u.grdItems;
    // A row number from before a rebuild may point past the grid.
    if (u.gridState.ActionRow < 1 || u.gridState.ActionRow >= grid.Rows()) return;
    const int32_t f = grid.RowData(u.gridState.ActionRow);
    const int32_t i = grid.RowItem(u.gridState.ActionRow);
    // Both indexes count from 1, and they are checked against the cache before use because the
    // row's numbers are only as fresh as the last fill of the grid. A row that fails a check is
    // ignored without a message.
    if (f <= 0 || i < 1 || f > u.cache.FolderData.UBound()) return;
    const FolderRecord& rec = u.cache.FolderData(f);
    if (!rec.Folder || !rec.Items.exists() || i > rec.Items.UBound()) return;
    // The row's own item, by the EntryID cached with it: the store's item
    // at that position may be another one once the folder changed.
    const std::string entryId = rec.Items(i).EntryID;
    const std::string storeId = rec.Folder->StoreID();
    if (text::TrimSpaces(entryId).empty() || text::TrimSpaces(storeId).empty()) return;
    std::shared_ptr<MailItem> item;
    try {
        item = u.OutlookNamespace->GetItemFromID(entryId, storeId);
    } catch (const AppError&) {
        item.reset();
    }
    if (!item) {
        u.host.MsgBox("Item could not be retrieved", ui::vbOKOnly | ui::vbCritical);
        return;
    }
    item->Display();
}

// --- screen options

bool GridInteraction::Check_Select_By_Row() {
    ProcGuard g(u.es, "Check_Select_By_Row");
    if (u.chkSelectByRow.Value() == 0) return true;
    bool ok;
    if (u.chkShowAllFolders.Value() == 0) {
        ui::TreeNode* sel = u.trvFolders.SelectedItem();
        ok = sel && u.cache.RecordOf(*sel).Loaded;
        if (!ok)
            u.host.MsgBox(
                "Cannot use \"Select By Row\" until folder is completely loaded (appears black in the Folder "
                "Tree).",
                ui::vbOKOnly);
    } else {
        ok = u.tree.Get_Next_Unloaded_Checked_Node() == nullptr;
        if (!ok)
            u.host.MsgBox(
                "Cannot select or use \"Show All Seleted Folders\" and \"Select By Row\" until all selected "
                "folders have been loaded.",
                ui::vbOKOnly);
    }
    if (u.chkShowAllFolders.Value() == 0 && u.chkSelectByRow.Value() != 0 && ok) {
        u.chkMarkSubFolders.setValue(0);
        u.chkConfirmFolders.setValue(0);
    }
    return ok;
}

void GridInteraction::chkSelectByRow_Click() {
    ProcGuard g(u.es, "chkSelectByRow_Click");
    try {
        const bool ok = Check_Select_By_Row();
        if (ok && u.chkSelectByRow.Value() != 0) {
            u.chkShowSelectedItems.setValue(1);
            u.chkShowUnselectedItems.setValue(1);
            u.chkTurbo.setValue(0);
            u.chkDeleteFolders.setValue(0);
            // Drops the anchor of an earlier session in row mode, so a first Shift click cannot
            // span rows from an old position.
            u.gridState.AnchorRow = 0;
            Set_Grid_Order();
        }
        // The refusal clears the box before the next test reads it, so a refused switch-on runs
        // through the same re-marking as a switch-off.
        if (!ok) u.chkSelectByRow.setValue(0);
        if (u.chkSelectByRow.Value() == 0) {
            u.grdItems.setRedraw(false);
            u.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
            u.grdItems.setRedraw(true);
        }
        u.options.Enable_Check_Boxes();
        u.options.Enable_Command_Buttons();
    } catch (const std::exception& e) {
        trap(g, e, "chkSelectByRow_Click");
    }
}

void GridInteraction::chkShowAllFolders_Click() {
    ProcGuard g(u.es, "chkShowAllFolders_Click");
    try {
        // The check can refuse only while row mode is on. The box is then put back and the rows
        // are left untouched.
        if (u.chkShowAllFolders.Value() != 0 && !Check_Select_By_Row()) {
            u.chkShowAllFolders.setValue(0);
            return;
        }
        u.grdItems.setRedraw(false);
        // The columns are set up for the new view before the old rows go and the new ones come, so
        // that the rows are filled under the layout they belong to.
        u.gridRows.Set_Grid_Columns();
        u.gridRows.Remove_All_Rows();
        u.gridRows.Add_All_Folders_Rows("NONE");
        u.options.Enable_Check_Boxes();
        u.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        trap(g, e, "chkShowAllFolders_Click");
    }
}

void GridInteraction::chkShowSelectedItems_Click() {
    ShowOrHideRows("chkShowSelectedItems_Click", u.chkShowSelectedItems, true);
}

void GridInteraction::chkShowUnselectedItems_Click() {
    ShowOrHideRows("chkShowUnselectedItems_Click", u.chkShowUnselectedItems, false);
}

void GridInteraction::ShowOrHideRows(const char* handler, const ui::CheckBox& box, bool selected) {
    ProcGuard g(u.es, handler);
    try {
        u.grdItems.setRedraw(false);
        // Ticking a box adds the rows of its kind, clearing it removes just those; the rows of the
        // other kind stay.
        if (box.Value() != 0) u.gridRows.Add_All_Folders_Rows(selected ? "SELECTED" : "UNSELECTED");
        else u.gridRows.Remove_Selected_Or_Unselected_Rows(selected);
        u.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        trap(g, e, handler);
    }
}

// --- column widths and label

void GridInteraction::Set_Column_Widths() {
    ProcGuard g(u.es, "Set_Column_Widths");
    ui::Grid& grid = u.grdItems;
    const int cols = grid.Cols();
    // The widths set here are only proportions, which Reset_Column_Widths then stretches to fit.
    // The first two columns are hidden with width 0. A grid with no more than 300 per column keeps
    // its widths, as the second method makes the same test.
    if (grid.Width() > 300.0 * cols) {
        for (int c = 0; c < cols; ++c) {
            const std::string_view h = grid.CellText(0, c);
            double width = 1500;
            if (c <= 1) width = 0;
            else if (c == cols - 1) width = 300;
            else if (h == "Type") width = 450;
            else if (h == "Date") width = 900;
            grid.setColWidth(c, width);
        }
    }
    Reset_Column_Widths();
}

void GridInteraction::Reset_Column_Widths() {
    ProcGuard g(u.es, "Reset_Column_Widths");
    ui::Grid& grid = u.grdItems;
    const int cols = grid.Cols();
    const double width = grid.Width();
    if (width <= 300.0 * cols) return;
    double total = 0;
    for (int c = 2; c <= cols - 2; ++c) total += grid.ColWidth(c);
    // No visible column has width: nothing to share out.
    if (total <= 0) return;
    // The last column keeps its 300 and the visible ones share the rest. At width 6000, columns of
    // 450, 1500 and 900 add up to 2850, so the factor is 5700 / 2850 = 2 and they become 900, 3000
    // and 1800. Rounding each one can leave the sum slightly off.
    const double factor = (width - 300) / total;
    for (int c = 2; c <= cols - 2; ++c) grid.setColWidth(c, std::nearbyint(grid.ColWidth(c) * factor));
}

void GridInteraction::Set_Folder_Label(int32_t folderIndex) {
    ProcGuard g(u.es, "Set_Folder_Label");
    // The range is tested before the cache is indexed, so 0 or an outdated index simply gives the
    // label without a name.
    const bool has = folderIndex >= 1 && folderIndex <= u.cache.FolderData.UBound() &&
                     u.cache.FolderData(folderIndex).Folder;
    u.lblCurrentFolder.setCaption(has ? "Current Folder: " + u.cache.FolderData(folderIndex).Folder->Name()
                                      : "Current Folder:");
}

}  // namespace quillon
