#pragma once
// Message boxes as modal QMessageBoxes. An unattended run (the screenshot
// tool) can have every box answered at once instead.
#include <functional>
#include <optional>
#include <string>

#include "ui/MessageBox.h"

class QWidget;

namespace quillon::ui::qt {

class QtMessageBox : public MessageBox {
public:
    using MessageBox::Show;
    int Show(const std::string& text, int style, const std::string& title) override;

    // Boxes open over this window (none: over the active window).
    QWidget* parentWindow = nullptr;
    // Answer every box with this answer where offered, else with the box's
    // default button, without showing it.
    std::optional<int> autoAnswer;
    // Called before a box opens (the window shows what it held back).
    std::function<void()> beforeShow;
    // Told of each box and its answer.
    std::function<void(const std::string& text, int style, int answer)> onAnswered;

    // The answer the box gives by default (its first button).
    [[nodiscard]] static int DefaultAnswer(int style);
};

}  // namespace quillon::ui::qt
