#pragma once
// The two splitter bars between the folder tree, the grid and the options
// frame: dragging one moves the panes beside it, and the grid's columns
// follow the new width.
#include "support/SliderBar.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ErrorStack;
class GridInteraction;

class Splitters {
public:
    struct Uses {
        ErrorStack& es;
        ui::Control& form;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::Frame& frmOptions;
        ui::PictureBox &picSlider, &picSlider2;
        ui::Button& cmdRun;
        ui::Label& lblCurrentFolder;
        GridInteraction& gridUi;
    };
    explicit Splitters(Uses uses) : u(uses) {}
    // Connects the two bars' mouse events to their handlers.
    void Bind();

    SliderBar slider1, slider2;
    void Setup_Sliders();
    // Ends a drag under way (before "All Folders Loaded" opens).
    void Finish_Slider_Drag();
    void picSlider_MouseDown(int button, int shift, double x, double y);
    void picSlider_MouseMove(int button, int shift, double x, double y);
    void picSlider_MouseUp(int button, int shift, double x, double y);
    void picSlider2_MouseDown(int button, int shift, double x, double y);
    void picSlider2_MouseMove(int button, int shift, double x, double y);
    void picSlider2_MouseUp(int button, int shift, double x, double y);

private:
    Uses u;
    void Down(SliderBar& bar, const char* handler);
    void Move(SliderBar& bar, double x, const char* handler);
};

}  // namespace quillon
