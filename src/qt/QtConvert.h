#pragma once
// &HBBGGRR colours, with the two system colours the window uses, to Qt.
#include <QColor>
#include <QPalette>

#include "ui/Control.h"

namespace quillon::ui::qt {

[[nodiscard]] inline QColor ToQColor(Colour c, const QPalette& pal = QPalette()) {
    if (c == kWindowBackground) return pal.color(QPalette::Base);
    if (c == kButtonFace) return pal.color(QPalette::Window);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Window sizes are kept in twips; the screen works in pixels.
constexpr double kTwipsPerPixel = 15.0;
[[nodiscard]] inline int ToPixels(double twips) { return static_cast<int>(twips / kTwipsPerPixel + 0.5); }
[[nodiscard]] inline double ToTwips(double pixels) { return pixels * kTwipsPerPixel; }

// The mouse buttons and shift state as the window logic numbers them.
[[nodiscard]] inline int ButtonCode(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return 1;
        case Qt::RightButton: return 2;
        case Qt::MiddleButton: return 4;
        default: return 0;
    }
}
[[nodiscard]] inline int ShiftCode(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Key codes as the window logic knows them (virtual-key numbers).
[[nodiscard]] inline int VkCode(int qtKey) {
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
    switch (qtKey) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Shift: return 16;
        case Qt::Key_Control: return 17;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Delete: return 46;
        default: return 0;
    }
}

}  // namespace quillon::ui::qt
