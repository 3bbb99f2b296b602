/*
 * Lets a bar between two controls be dragged to share out their width anew. Setup lines the three
 * up and must run before a drag can move anything. Moving shifts only the bar; the neighbours get
 * their new widths on release.
 */
#include "support/SliderBar.h"

#include <cmath>

namespace quillon {

void SliderBar::Setup(ui::Control& left, ui::Control& right, ui::Control& bar, int16_t barWidth) {
    left_ = &left;
    right_ = &right;
    bar_ = &bar;
    pointer_ = kSizeWE;
    if (barWidth > 0) bar.setWidth(barWidth);
    bar.setTop(left.Top());
    bar.setHeight(left.Height());
    right.setTop(left.Top());
    right.setHeight(left.Height());
    left.setWidth(bar.Left() - left.Left());
    right.setLeft(bar.Left() + bar.Width());
}

void SliderBar::Mouse_Down() { resizing_ = true; }

void SliderBar::Mouse_Move(float x) {
    if (!resizing_ || !bar_) return;
    // x counts from the bar's left edge, so the sum is the new position; the clamps below keep the
    // bar between the neighbours' outer edges.
    const double newLeft = bar_->Left() + x;
    if (newLeft < left_->Left()) bar_->setLeft(left_->Left());
    else if (newLeft + bar_->Width() > right_->Left() + right_->Width())
        bar_->setLeft(right_->Left() + right_->Width() - bar_->Width());
    else bar_->setLeft(newLeft);
}

void SliderBar::Mouse_Up() {
    if (!bar_) {
        resizing_ = false;
        return;
    }
    if (bar_->Left() - left_->Left() > 0) {
        left_->setWidth(bar_->Left() - left_->Left());
    } else {
        left_->setWidth(0);
        bar_->setLeft(left_->Left() + left_->Width());
    }
    // Taken before the right neighbour moves, so its outer edge stays put: with the edge at 1000
    // and the bar ending at 400, the neighbour starts at 400 and becomes 600 wide.
    const double rightEdge = std::nearbyint(right_->Left() + right_->Width());
    if (rightEdge - (bar_->Left() + bar_->Width()) > 0) right_->setLeft(bar_->Left() + bar_->Width());
    else right_->setLeft(rightEdge);
    if (rightEdge - right_->Left() > 0) {
        right_->setWidth(rightEdge - right_->Left());
    } else {
        right_->setWidth(0);
        right_->setLeft(right_->Left() - right_->Width());
    }
    resizing_ = false;
}

}  // namespace quillon
