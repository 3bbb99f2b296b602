#pragma once
// What the user does with the item grid and the screen options around it:
// sorting by header, marking rows with the mouse, opening an item, column
// widths, the current-folder label, and the two splitter bars.
#include <cstdint>
#include <string>

#include "support/SliderBar.h"

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class GridInteraction {
public:
    explicit GridInteraction(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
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

    // The splitter bars between tree, grid and options frame.
    SliderBar slider1, slider2;
    void Setup_Sliders();
    void Finish_Slider_Drag();
    void picSlider_MouseDown(int button, int shift, double x, double y);
    void picSlider_MouseMove(int button, int shift, double x, double y);
    void picSlider_MouseUp(int button, int shift, double x, double y);
    void picSlider2_MouseDown(int button, int shift, double x, double y);
    void picSlider2_MouseMove(int button, int shift, double x, double y);
    void picSlider2_MouseUp(int button, int shift, double x, double y);

    static constexpr int kShift = 1, kCtrl = 2;

private:
    frmRemoveItems& w;
    void trap(const std::exception& e, const char* handler);
};

}  // namespace quillon
