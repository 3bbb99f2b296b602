#pragma once
// What the user does with the item grid and the screen options around it:
// sorting by header, marking rows with the mouse, opening an item, column
// widths and the current-folder label.
#include <cstdint>
#include <string>

#include <exception>
#include <memory>

#include "support/ErrorStack.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ControlEnabling;
class FolderMarking;
class FolderTree;
class GridRows;
class MailNamespace;
class RowMarking;
class RunHost;
struct FolderCache;
struct GridState;

class GridInteraction {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        GridState& gridState;
        std::shared_ptr<MailNamespace>& OutlookNamespace;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::Label& lblCurrentFolder;
        ui::CheckBox &chkShowAllFolders, &chkShowSelectedItems, &chkShowUnselectedItems, &chkSelectByRow,
            &chkMarkSubFolders, &chkTurbo, &chkPermanentDelete, &chkDeleteFolders, &chkConfirmFolders;
        FolderTree& tree;
        FolderMarking& marking;
        GridRows& gridRows;
        RowMarking& rowMarking;
        ControlEnabling& options;
    };
    explicit GridInteraction(Uses uses) : u(uses) {}
    // Connects the grid's events and the screen options to their handlers.
    void Bind();

    void Set_Folder_Label(int32_t folderIndex);
    void Set_Grid_Order();
    [[nodiscard]] int32_t Get_Sort_Column(int32_t field) const;
    [[nodiscard]] int32_t Get_Sort_Field(int32_t column) const;
    void Paint_Entire_Grid();
    void Get_RowSel_Row(int32_t firstRow, int32_t& lastRow, bool marked);
    void Select_Or_Unselect();
    void Display_Current_Item();
    [[nodiscard]] bool Check_Select_By_Row();
    void Set_Column_Widths();
    void Reset_Column_Widths();

    void grdItems_Click();
    void grdItems_DblClick();
    void grdItems_KeyPress(int keyAscii);
    void grdItems_MouseDown(int button, int shift, double x, double y);
    void grdItems_MouseUp(int button, int shift, double x, double y);
    void chkShowAllFolders_Click();
    void chkShowSelectedItems_Click();
    void chkShowUnselectedItems_Click();
    void chkSelectByRow_Click();

    static constexpr int kShift = 1, kCtrl = 2;

private:
    Uses u;
    // Reports under the handler's name and turns the grid's redraw back on.
    // Show Selected Items or Show Unselected Items: the rows of that kind
    // are added when the box is checked, removed when it is cleared.
    void ShowOrHideRows(const char* handler, const ui::CheckBox& box, bool selected);
    void trap(ProcGuard& g, const std::exception& e, const char* handler);
};

}  // namespace quillon
