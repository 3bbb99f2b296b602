#include "grid/GridInteraction.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "app/frmRemoveItems.h"

namespace quillon {

namespace {

double Val(std::string_view s) { return std::strtod(std::string(s).c_str(), nullptr); }

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

void GridInteraction::Bind() {
    w.grdItems.Click = [this] { grdItems_Click(); };
    w.grdItems.DblClick = [this] { grdItems_DblClick(); };
    w.grdItems.KeyPress = [this](int& k) { grdItems_KeyPress(k); };
    w.grdItems.MouseDown = [this](int b, int s, double x, double y) { grdItems_MouseDown(b, s, x, y); };
    w.grdItems.MouseUp = [this](int b, int s, double x, double y) { grdItems_MouseUp(b, s, x, y); };
    w.chkShowAllFolders.Click = [this] { chkShowAllFolders_Click(); };
    w.chkShowSelectedItems.Click = [this] { chkShowSelectedItems_Click(); };
    w.chkShowUnselectedItems.Click = [this] { chkShowUnselectedItems_Click(); };
    w.chkSelectByRow.Click = [this] { chkSelectByRow_Click(); };
    w.picSlider.MouseDown = [this](int b, int s, double x, double y) { picSlider_MouseDown(b, s, x, y); };
    w.picSlider.MouseMove = [this](int b, int s, double x, double y) { picSlider_MouseMove(b, s, x, y); };
    w.picSlider.MouseUp = [this](int b, int s, double x, double y) { picSlider_MouseUp(b, s, x, y); };
    w.picSlider2.MouseDown = [this](int b, int s, double x, double y) { picSlider2_MouseDown(b, s, x, y); };
    w.picSlider2.MouseMove = [this](int b, int s, double x, double y) { picSlider2_MouseMove(b, s, x, y); };
    w.picSlider2.MouseUp = [this](int b, int s, double x, double y) { picSlider2_MouseUp(b, s, x, y); };
    w.onSetupSliders = [this] { Setup_Sliders(); };
    w.onFinishSliderDrag = [this] { Finish_Slider_Drag(); };
}

void GridInteraction::trap(const std::exception& e, const char* handler) {
    w.Err.Set(e);
    w.es().Display(handler);
    w.es().Clear();
    w.grdItems.setRedraw(true);
}

// --- sorting

int32_t GridInteraction::Get_Sort_Column(int32_t field) const {
    switch (w.gridRows.Current_Layout()) {
        case GridLayout::Mail:
            switch (field) { case 1: return 2; case 2: return 3; case 3: return 4; case 5: return 5; default: return 0; }
        case GridLayout::Journal:
            switch (field) { case 1: return 2; case 3: return 3; case 4: return 4; case 5: return 5; default: return 0; }
        case GridLayout::Other:
            switch (field) { case 1: return 2; case 3: return 3; case 5: return 4; default: return 0; }
        case GridLayout::AllFolders:
            switch (field) {
                case 0: return 2; case 1: return 3; case 2: return 4; case 3: return 5; case 5: return 6;
                default: return 0;
            }
    }
    return 0;
}

int32_t GridInteraction::Get_Sort_Field(int32_t column) const {
    for (int32_t f = 0; f <= 5; ++f)
        if (Get_Sort_Column(f) == column && column != 0) return f;
    return 1;
}

void GridInteraction::Set_Grid_Order() {
    ProcGuard g(w.es(), "Set_Grid_Order");
    const int32_t c = Get_Sort_Column(w.gridState.SortField);
    if (c < w.grdItems.Cols()) {
        w.grdItems.setCol(c);
        w.grdItems.setSort(w.gridState.SortAscending ? ui::flexSortStringAscending : ui::flexSortStringDescending);
    }
}

void GridInteraction::grdItems_Click() {
    ProcGuard g(w.es(), "grdItems_Click");
    try {
        ui::Grid& grid = w.grdItems;
        if (grid.MouseRow == 0 && grid.MouseCol < grid.Cols() - 1) {
            if (grid.MouseCol != Get_Sort_Column(w.gridState.SortField)) {
                w.gridState.SortField = Get_Sort_Field(grid.MouseCol);
                w.gridState.SortAscending = true;
            } else {
                w.gridState.SortAscending = !w.gridState.SortAscending;
            }
            Set_Grid_Order();
        }
    } catch (const std::exception& e) {
        trap(e, "grdItems_Click");
        g.release();
    }
}

// --- painting

void GridInteraction::Paint_Entire_Grid() {
    ProcGuard g(w.es(), "Paint_Entire_Grid");
    ui::Grid& grid = w.grdItems;
    // A grid switched off by a cleaning run stays off after a repaint.
    const bool wasEnabled = grid.Enabled();
    grid.setEnabled(false);
    // Each row's colour follows its mark cell, so one call paints every run.
    grid.paintByMark(1, w.gridState.SelectedRowColour);
    grid.setEnabled(wasEnabled);
    grid.setCol(0);
}

void GridInteraction::Get_RowSel_Row(int32_t firstRow, int32_t& lastRow, bool marked) {
    ProcGuard g(w.es(), "Get_RowSel_Row");
    const ui::Grid& grid = w.grdItems;
    lastRow = firstRow;
    while (lastRow < grid.Rows() && (Val(grid.CellText(lastRow, 1)) != 0) == marked) ++lastRow;
    --lastRow;
}

// --- mouse and keys

void GridInteraction::grdItems_MouseDown(int button, int shift, double x, double y) {
    ProcGuard g(w.es(), "grdItems_MouseDown");
    try {
        w.gridState.ActionRow = w.grdItems.Row;
        if (w.grdItems.MouseRow < w.grdItems.Rows()) w.grdItems.setRow(w.grdItems.MouseRow);
    } catch (const std::exception& e) {
        trap(e, "grdItems_MouseDown");
        g.release();
    }
}

void GridInteraction::grdItems_MouseUp(int button, int shift, double x, double y) {
    ProcGuard g(w.es(), "grdItems_MouseUp");
    ui::Grid& grid = w.grdItems;
    try {
        grid.setRedraw(false);
        if (button == 1 && grid.RowData(grid.Row) >= 1 && grid.MouseRow >= 1 && w.chkSelectByRow.Value() != 0 &&
            Check_Select_By_Row()) {
            const int32_t nodeIndex = w.tree.Get_Node_Index(grid.RowData(grid.Row));
            if (nodeIndex > 0) {
                ui::TreeNode& node = w.trvFolders.Nodes(nodeIndex);
                if (w.chkPermanentDelete.Value() != 0 || !w.marking.Is_Deleted_Items_Folder(node)) {
                    const int32_t row = grid.MouseRow;
                    if (shift == 0 || (shift == kShift && w.gridState.AnchorRow < 1)) {
                        w.rowMarking.Mark_And_Unmark_Selected_Range(row, row);
                        w.gridState.AnchorRow = row;
                    } else if (shift == kShift) {
                        w.rowMarking.Mark_And_Unmark_Selected_Range(std::min(row, w.gridState.AnchorRow),
                                                                    std::max(row, w.gridState.AnchorRow));
                    } else if (shift == kCtrl) {
                        Select_Or_Unselect();
                        w.gridState.AnchorRow = row;
                    }
                } else {
                    w.MsgBox("Cannot select \"Deleted Items\" items unless Permanent Delete is marked",
                             ui::vbOKOnly | ui::vbCritical);
                }
            }
            w.options.Enable_Command_Buttons();
        }
        grid.setRedraw(true);
    } catch (const std::exception& e) {
        trap(e, "grdItems_MouseUp");
        g.release();
    }
}

void GridInteraction::Select_Or_Unselect() {
    ProcGuard g(w.es(), "Select_Or_Unselect");
    ui::Grid& grid = w.grdItems;
    const int r = grid.MouseRow;
    const bool mark = Val(grid.CellText(r, 1)) == 0;
    grid.setTextMatrix(r, 1, mark ? "1" : "0");
    grid.setRow(r);
    grid.setCol(2);
    grid.setRowSel(r);
    grid.setColSel(grid.Cols() - 1);
    grid.setCellBackColor(mark ? w.gridState.SelectedRowColour : 0xFFFFFF);
    grid.setRow(r);
    w.options.Enable_Command_Buttons();
}

void GridInteraction::grdItems_DblClick() {
    ProcGuard g(w.es(), "grdItems_DblClick");
    try {
        if (w.grdItems.MouseRow >= 1) Display_Current_Item();
    } catch (const std::exception& e) {
        trap(e, "grdItems_DblClick");
        g.release();
    }
}

void GridInteraction::grdItems_KeyPress(int keyAscii) {
    ProcGuard g(w.es(), "grdItems_KeyPress");
    try {
        if (w.grdItems.Row > 0 && keyAscii == 13) Display_Current_Item();
    } catch (const std::exception& e) {
        trap(e, "grdItems_KeyPress");
        g.release();
    }
}

void GridInteraction::Display_Current_Item() {
    ProcGuard g(w.es(), "Display_Current_Item");
    const ui::Grid& grid = w.grdItems;
    // A row number from before a rebuild may point past the grid.
    if (w.gridState.ActionRow < 1 || w.gridState.ActionRow >= grid.Rows()) return;
    const int32_t f = grid.RowData(w.gridState.ActionRow);
    const int32_t i = RowMarking::ItemIndexOfKey(std::string(grid.CellText(w.gridState.ActionRow, 0)));
    if (f <= 0 || i < 1 || f > w.cache.FolderData.UBound()) return;
    const FolderRecord& rec = w.cache.FolderData(f);
    if (!rec.Folder || !rec.Items.exists() || i > rec.Items.UBound()) return;
    // The row's own item, by the EntryID cached with it: the store's item
    // at that position may be another one once the folder changed.
    const std::string entryId = rec.Items(i).EntryID;
    const std::string storeId = rec.Folder->StoreID();
    if (Trimmed(entryId).empty() || Trimmed(storeId).empty()) return;
    std::shared_ptr<MailItem> item;
    try {
        item = w.OutlookNamespace->GetItemFromID(entryId, storeId);
    } catch (const AppError&) {
        item.reset();
    }
    if (!item) {
        w.MsgBox("Item could not be retrieved", ui::vbOKOnly | ui::vbCritical);
        return;
    }
    item->Display();
}

// --- screen options

bool GridInteraction::Check_Select_By_Row() {
    ProcGuard g(w.es(), "Check_Select_By_Row");
    if (w.chkSelectByRow.Value() == 0) return true;
    bool ok;
    if (w.chkShowAllFolders.Value() == 0) {
        ui::TreeNode* sel = w.trvFolders.SelectedItem();
        ok = sel && w.cache.RecordOf(*sel).Loaded;
        if (!ok)
            w.MsgBox("Cannot use \"Select By Row\" until folder is completely loaded (appears black in the Folder "
                     "Tree).",
                     ui::vbOKOnly);
    } else {
        ok = w.tree.Get_Next_Unloaded_Checked_Node() == nullptr;
        if (!ok)
            w.MsgBox("Cannot select or use \"Show All Seleted Folders\" and \"Select By Row\" until all selected "
                     "folders have been loaded.",
                     ui::vbOKOnly);
    }
    if (w.chkShowAllFolders.Value() == 0 && w.chkSelectByRow.Value() != 0 && ok) {
        w.chkMarkSubFolders.setValue(0);
        w.chkConfirmFolders.setValue(0);
    }
    return ok;
}

void GridInteraction::chkSelectByRow_Click() {
    ProcGuard g(w.es(), "chkSelectByRow_Click");
    try {
        const bool ok = Check_Select_By_Row();
        if (ok && w.chkSelectByRow.Value() != 0) {
            w.chkShowSelectedItems.setValue(1);
            w.chkShowUnselectedItems.setValue(1);
            w.chkTurbo.setValue(0);
            w.chkDeleteFolders.setValue(0);
            w.gridState.AnchorRow = 0;
            Set_Grid_Order();
        }
        if (!ok) w.chkSelectByRow.setValue(0);
        if (w.chkSelectByRow.Value() == 0) {
            w.grdItems.setRedraw(false);
            w.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
            w.grdItems.setRedraw(true);
        }
        w.options.Enable_Check_Boxes();
        w.options.Enable_Command_Buttons();
    } catch (const std::exception& e) {
        trap(e, "chkSelectByRow_Click");
        g.release();
    }
}

void GridInteraction::chkShowAllFolders_Click() {
    ProcGuard g(w.es(), "chkShowAllFolders_Click");
    try {
        if (w.chkShowAllFolders.Value() != 0 && !Check_Select_By_Row()) {
            w.chkShowAllFolders.setValue(0);
            return;
        }
        w.grdItems.setRedraw(false);
        w.gridRows.Set_Grid_Columns();
        w.gridRows.Remove_All_Rows();
        w.gridRows.Add_All_Folders_Rows("NONE");
        w.options.Enable_Check_Boxes();
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        trap(e, "chkShowAllFolders_Click");
        g.release();
    }
}

void GridInteraction::chkShowSelectedItems_Click() {
    ProcGuard g(w.es(), "chkShowSelectedItems_Click");
    try {
        w.grdItems.setRedraw(false);
        if (w.chkShowSelectedItems.Value() != 0) w.gridRows.Add_All_Folders_Rows("SELECTED");
        else w.gridRows.Remove_Selected_Or_Unselected_Rows(true);
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        trap(e, "chkShowSelectedItems_Click");
        g.release();
    }
}

void GridInteraction::chkShowUnselectedItems_Click() {
    ProcGuard g(w.es(), "chkShowUnselectedItems_Click");
    try {
        w.grdItems.setRedraw(false);
        if (w.chkShowUnselectedItems.Value() != 0) w.gridRows.Add_All_Folders_Rows("UNSELECTED");
        else w.gridRows.Remove_Selected_Or_Unselected_Rows(false);
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        trap(e, "chkShowUnselectedItems_Click");
        g.release();
    }
}

// --- column widths and label

void GridInteraction::Set_Column_Widths() {
    ProcGuard g(w.es(), "Set_Column_Widths");
    ui::Grid& grid = w.grdItems;
    const int cols = grid.Cols();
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
    ProcGuard g(w.es(), "Reset_Column_Widths");
    ui::Grid& grid = w.grdItems;
    const int cols = grid.Cols();
    const double width = grid.Width();
    if (width <= 300.0 * cols) return;
    double total = 0;
    for (int c = 2; c <= cols - 2; ++c) total += grid.ColWidth(c);
    // No visible column has width: nothing to share out.
    if (total <= 0) return;
    const double factor = (width - 300) / total;
    for (int c = 2; c <= cols - 2; ++c) grid.setColWidth(c, std::nearbyint(grid.ColWidth(c) * factor));
}

void GridInteraction::Set_Folder_Label(int32_t folderIndex) {
    ProcGuard g(w.es(), "Set_Folder_Label");
    const bool has = folderIndex >= 1 && folderIndex <= w.cache.FolderData.UBound() && w.cache.FolderData(folderIndex).Folder;
    w.lblCurrentFolder.setCaption(has ? "Current Folder: " + w.cache.FolderData(folderIndex).Folder->Name()
                                      : "Current Folder:");
}

// --- splitter bars

void GridInteraction::Setup_Sliders() {
    slider1.Setup(w.trvFolders, w.grdItems, w.picSlider, 150);
    slider2.Setup(w.grdItems, w.frmOptions, w.picSlider2, 150);
}

void GridInteraction::Finish_Slider_Drag() {
    if (slider1.ResizingWindows()) picSlider_MouseUp(1, 0, 0, 0);
    else if (slider2.ResizingWindows()) picSlider2_MouseUp(1, 0, 0, 0);
}

void GridInteraction::picSlider_MouseDown(int, int, double, double) {
    ProcGuard g(w.es(), "picSlider_MouseDown");
    try {
        slider1.Mouse_Down();
    } catch (const std::exception& e) {
        trap(e, "picSlider_MouseDown");
        g.release();
    }
}

void GridInteraction::picSlider2_MouseDown(int, int, double, double) {
    ProcGuard g(w.es(), "picSlider2_MouseDown");
    try {
        slider2.Mouse_Down();
    } catch (const std::exception& e) {
        trap(e, "picSlider2_MouseDown");
        g.release();
    }
}

void GridInteraction::picSlider_MouseMove(int, int, double x, double) {
    try {
        slider1.Mouse_Move(static_cast<float>(x));
    } catch (const std::exception& e) {
        trap(e, "picSlider_MouseMove");
    }
}

void GridInteraction::picSlider2_MouseMove(int, int, double x, double) {
    try {
        slider2.Mouse_Move(static_cast<float>(x));
    } catch (const std::exception& e) {
        trap(e, "picSlider2_MouseMove");
    }
}

void GridInteraction::picSlider_MouseUp(int, int, double, double) {
    ProcGuard g(w.es(), "picSlider_MouseUp");
    try {
        slider1.Mouse_Up();
        w.lblCurrentFolder.setLeft(w.grdItems.Left() + 75);
        const double lw =
            std::nearbyint(w.grdItems.Width() + w.picSlider2.Width() + w.frmOptions.Width() - 75);
        w.lblCurrentFolder.setWidth(lw > 0 ? lw : 0);
        Reset_Column_Widths();
    } catch (const std::exception& e) {
        trap(e, "picSlider_MouseUp");
        g.release();
    }
}

void GridInteraction::picSlider2_MouseUp(int, int, double, double) {
    ProcGuard g(w.es(), "picSlider2_MouseUp");
    try {
        const double margin = std::nearbyint(w.form.Width() - w.frmOptions.Left());
        const double newOptionsLeft = std::nearbyint(w.picSlider2.Left() + w.picSlider2.Width());
        w.form.setWidth(newOptionsLeft + margin);
        const double got = w.form.Width() - newOptionsLeft;
        if (got != margin) w.picSlider2.setLeft(w.picSlider2.Left() - (margin - got));
        const double gw = w.picSlider2.Left() - w.grdItems.Left();
        w.grdItems.setWidth(gw > 0 ? gw : 0);
        w.frmOptions.setLeft(w.picSlider2.Left() + w.picSlider2.Width());
        w.cmdRun.setLeft(w.frmOptions.Left());
        slider2.setResizingWindows(false);
        const double lw =
            std::nearbyint(w.grdItems.Width() + w.picSlider2.Width() + w.frmOptions.Width() - 75);
        w.lblCurrentFolder.setWidth(lw > 0 ? lw : 0);
        Reset_Column_Widths();
    } catch (const std::exception& e) {
        trap(e, "picSlider2_MouseUp");
        g.release();
    }
}

}  // namespace quillon
