/*
 * Turns mouse events on the two bars into new positions and widths for the panes. Setup_Sliders
 * ties each bar to its neighbours, Bind connects the events, and the shared Down and Move pass
 * them on to the bar concerned. The layout is settled on release: the first bar divides the space
 * between tree and grid, while the second also changes the width of the window. Both releases end
 * by fitting the label and the grid's columns.
 */
#include "app/Splitters.h"

#include <cmath>
#include <exception>

#include "grid/GridInteraction.h"
#include "support/ErrorStack.h"

namespace quillon {

// The handlers hold this object's address, so it must stay in place for as long as the bars can
// send events.
void Splitters::Bind() {
    u.picSlider.MouseDown = [this](int b, int s, double x, double y) { picSlider_MouseDown(b, s, x, y); };
    u.picSlider.MouseMove = [this](int b, int s, double x, double y) { picSlider_MouseMove(b, s, x, y); };
    u.picSlider.MouseUp = [this](int b, int s, double x, double y) { picSlider_MouseUp(b, s, x, y); };
    u.picSlider2.MouseDown = [this](int b, int s, double x, double y) { picSlider2_MouseDown(b, s, x, y); };
    u.picSlider2.MouseMove = [this](int b, int s, double x, double y) { picSlider2_MouseMove(b, s, x, y); };
    u.picSlider2.MouseUp = [this](int b, int s, double x, double y) { picSlider2_MouseUp(b, s, x, y); };
}

void Splitters::Setup_Sliders() {
    slider1.Setup(u.trvFolders, u.grdItems, u.picSlider, 150);
    slider2.Setup(u.grdItems, u.frmOptions, u.picSlider2, 150);
}

// Acts as if the button had been released. The zeros do no harm, since the release handlers ignore
// their arguments.
void Splitters::Finish_Slider_Drag() {
    if (slider1.ResizingWindows()) picSlider_MouseUp(1, 0, 0, 0);
    else if (slider2.ResizingWindows()) picSlider2_MouseUp(1, 0, 0, 0);
}

void Splitters::picSlider_MouseDown(int, int, double, double) { Down(slider1, "picSlider_MouseDown"); }
void Splitters::picSlider2_MouseDown(int, int, double, double) { Down(slider2, "picSlider2_MouseDown"); }
void Splitters::picSlider_MouseMove(int, int, double x, double) { Move(slider1, x, "picSlider_MouseMove"); }
void Splitters::picSlider2_MouseMove(int, int, double x, double) { Move(slider2, x, "picSlider2_MouseMove"); }

void Splitters::Down(SliderBar& bar, const char* handler) {
    ProcGuard g(u.es, handler);
    try {
        bar.Mouse_Down();
    } catch (const std::exception& e) {
        g.Trap(e, handler);
        // Drawing is switched on again after a failure, so that the grid cannot stay frozen.
        u.grdItems.setRedraw(true);
    }
}

void Splitters::Move(SliderBar& bar, double x, const char* handler) {
    try {
        bar.Mouse_Move(static_cast<float>(x));
    } catch (const std::exception& e) {
        u.es.Trap(e, handler);
        u.grdItems.setRedraw(true);
    }
}

void Splitters::picSlider_MouseUp(int, int, double, double) {
    ProcGuard g(u.es, "picSlider_MouseUp");
    try {
        slider1.Mouse_Up();
        // The label starts 75 inside the grid and ends at the right edge of the options frame.
        // Widths of 5000, 60 and 2000 give 7060 - 75 = 6985.
        u.lblCurrentFolder.setLeft(u.grdItems.Left() + 75);
        const double lw = std::nearbyint(u.grdItems.Width() + u.picSlider2.Width() + u.frmOptions.Width() - 75);
        u.lblCurrentFolder.setWidth(lw > 0 ? lw : 0);
        u.gridUi.Reset_Column_Widths();
    } catch (const std::exception& e) {
        g.Trap(e, "picSlider_MouseUp");
        u.grdItems.setRedraw(true);
    }
}

void Splitters::picSlider2_MouseUp(int, int, double, double) {
    ProcGuard g(u.es, "picSlider2_MouseUp");
    try {
        // The distance from the frame's left edge to the window's right edge is measured before
        // anything moves, so that it can be kept.
        const double margin = std::nearbyint(u.form.Width() - u.frmOptions.Left());
        const double newOptionsLeft = std::nearbyint(u.picSlider2.Left() + u.picSlider2.Width());
        u.form.setWidth(newOptionsLeft + margin);
        const double got = u.form.Width() - newOptionsLeft;
        // The window may not take the width asked for, so the bar moves by the difference. With a
        // margin of 3000 and a new frame position of 6560, 9560 is asked for; if the window stays
        // at 9700, 3140 is left and the bar moves 140 to the right.
        if (got != margin) u.picSlider2.setLeft(u.picSlider2.Left() - (margin - got));
        const double gw = u.picSlider2.Left() - u.grdItems.Left();
        u.grdItems.setWidth(gw > 0 ? gw : 0);
        // Placed from the bar's final position, so this must follow the correction above.
        u.frmOptions.setLeft(u.picSlider2.Left() + u.picSlider2.Width());
        u.cmdRun.setLeft(u.frmOptions.Left());
        // This handler does not call Mouse_Up, so it ends the drag itself; otherwise
        // Finish_Slider_Drag would still find one under way.
        slider2.setResizingWindows(false);
        const double lw = std::nearbyint(u.grdItems.Width() + u.picSlider2.Width() + u.frmOptions.Width() - 75);
        u.lblCurrentFolder.setWidth(lw > 0 ? lw : 0);
        u.gridUi.Reset_Column_Widths();
    } catch (const std::exception& e) {
        g.Trap(e, "picSlider2_MouseUp");
        u.grdItems.setRedraw(true);
    }
}

}  // namespace quillon
