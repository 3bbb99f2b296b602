#pragma once
// A splitter bar between two controls: it follows the mouse while the
// button is held and, on release, resizes its neighbours to its place.
#include <cstdint>

#include "ui/Control.h"

namespace quillon {

class SliderBar {
public:
    [[nodiscard]] bool ResizingWindows() const { return resizing_; }
    void setResizingWindows(bool v) { resizing_ = v; }

    void Setup(ui::Control& left, ui::Control& right, ui::Control& bar, int16_t barWidth);
    void Mouse_Down();
    // x: the pointer relative to the bar's left edge.
    void Mouse_Move(float x);
    void Mouse_Up();

    // The horizontal-resize pointer of the standard set.
    static constexpr int kSizeWE = 9;
    [[nodiscard]] int MousePointer() const { return pointer_; }

private:
    bool resizing_ = false;
    ui::Control* left_ = nullptr;
    ui::Control* right_ = nullptr;
    ui::Control* bar_ = nullptr;
    int pointer_ = 0;
};

}  // namespace quillon
