/*
 * Drags the window's two slider bars with scripted mouse events and checks where the neighbouring
 * controls end up. Each test builds its own Bars window, presses and moves a bar through drag(),
 * then ends the drag with MouseUp or Finish_Slider_Drag before reading the new sizes. The first
 * bar shifts the border between tree and grid inside fixed outer edges, while the second changes
 * the width of the whole window.
 */
#include <gtest/gtest.h>

#include "grid/GridTestWindow.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

struct Bars : GridTestWindow {
    frmRemoveItems& w;
    Bars() : w(start()) {
        w.splitters.Setup_Sliders();
        w.lblCurrentFolder.setLeft(w.grdItems.Left() + 75);  // as start-up aligns it
    }
    // Leaves the button held, so the caller has to end the drag itself.
    void drag(ui::PictureBox& bar, double dx) {
        bar.MouseDown(1, 0, 0, 0);
        bar.MouseMove(1, 0, dx, 0);
    }
};

TEST(SliderBar, FirstBarStopsAtTheOuterEdges) {
    Bars t;
    auto& w = t.w;
    // Taken before the first drag, as both controls change below while these outer edges must
    // hold.
    const double treeLeft = w.trvFolders.Left(), gridRight = w.grdItems.Left() + w.grdItems.Width();
    // Far to the left: stops at the tree's left edge; the tree closes.
    t.drag(w.picSlider, -100000);
    EXPECT_EQ(w.picSlider.Left(), treeLeft);
    w.picSlider.MouseUp(1, 0, 0, 0);
    EXPECT_EQ(w.trvFolders.Width(), 0);
    EXPECT_EQ(w.grdItems.Left(), treeLeft + w.picSlider.Width());
    EXPECT_EQ(w.grdItems.Left() + w.grdItems.Width(), gridRight);
    // Far to the right: the bar's right edge on the grid's right edge; the grid closes there.
    t.drag(w.picSlider, 100000);
    EXPECT_EQ(w.picSlider.Left() + w.picSlider.Width(), gridRight);
    w.picSlider.MouseUp(1, 0, 0, 0);
    EXPECT_EQ(w.grdItems.Width(), 0);
    EXPECT_EQ(w.grdItems.Left(), gridRight);
    EXPECT_FALSE(w.splitters.slider1.ResizingWindows());
    // A move with no button held does nothing.
    const double at = w.picSlider.Left();
    w.picSlider.MouseMove(0, 0, -500, 0);
    EXPECT_EQ(w.picSlider.Left(), at);
    EXPECT_EQ(w.lblCurrentFolder.Left(), w.grdItems.Left() + 75);
}

TEST(SliderBar, SecondBarResizesTheWindow) {
    Bars t;
    auto& w = t.w;
    const double formW = w.form.Width(), gridW = w.grdItems.Width(), optL = w.frmOptions.Left(),
                 optW = w.frmOptions.Width();
    // The start values are read again on each pass, so each drag is checked by itself. Together
    // they give 500 - 800 = -300, the net change checked after the loop.
    for (double d : {500.0, -800.0}) {
        const double fw = w.form.Width(), gw = w.grdItems.Width(), ol = w.frmOptions.Left();
        t.drag(w.picSlider2, d);
        w.picSlider2.MouseUp(1, 0, 0, 0);
        EXPECT_EQ(w.form.Width(), fw + d);
        EXPECT_EQ(w.grdItems.Width(), gw + d);
        EXPECT_EQ(w.frmOptions.Left(), ol + d);
        EXPECT_EQ(w.cmdRun.Left(), w.frmOptions.Left());
        EXPECT_EQ(w.frmOptions.Width(), optW);
        EXPECT_FALSE(w.splitters.slider2.ResizingWindows());
        EXPECT_EQ(w.lblCurrentFolder.Left() + w.lblCurrentFolder.Width(), w.frmOptions.Left() + w.frmOptions.Width());
    }
    EXPECT_EQ(w.form.Width(), formW - 300);
    EXPECT_EQ(w.grdItems.Width(), gridW - 300);
    EXPECT_EQ(w.frmOptions.Left(), optL - 300);
}

TEST(SliderBar, DragHeldWhenLoadingEndsIsFinished) {
    Bars t;
    auto& w = t.w;
    const double gridRight = w.grdItems.Left() + w.grdItems.Width();
    t.drag(w.picSlider, 400);
    const double barLeft = w.picSlider.Left();
    // No MouseUp has come, so this call alone must apply the bar's position to tree and grid and
    // end the resizing state.
    w.splitters.Finish_Slider_Drag();
    EXPECT_FALSE(w.splitters.slider1.ResizingWindows());
    EXPECT_EQ(w.trvFolders.Width(), barLeft - w.trvFolders.Left());
    EXPECT_EQ(w.grdItems.Left(), barLeft + w.picSlider.Width());
    EXPECT_EQ(w.grdItems.Left() + w.grdItems.Width(), gridRight);
}

}  // namespace
