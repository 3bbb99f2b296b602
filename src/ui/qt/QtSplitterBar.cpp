/*
 * Wraps a PictureBox model in a Qt widget. Construction copies the model's name and width once;
 * after that, mouse events flow one way, to the handlers set on the model, provided it is enabled.
 * The model is held by reference and must outlive the widget.
 */
#include "ui/qt/QtSplitterBar.h"

#include <QMouseEvent>

#include "ui/qt/QtConvert.h"

namespace quillon::ui::qt {

QtSplitterBar::QtSplitterBar(PictureBox& bar, QWidget* parent) : QWidget(parent), bar_(bar) {
    setObjectName(QString::fromStdString(bar.Name));
    setCursor(Qt::SplitHCursor);
    // A model width under 4 pixels is raised to 4.
    setFixedWidth(std::max(ToPixels(bar.Width()), 4));
    setAttribute(Qt::WA_StyledBackground, true);
}

void QtSplitterBar::mousePressEvent(QMouseEvent* e) {
    if (bar_.Enabled() && bar_.MouseDown)
        bar_.MouseDown(ButtonCode(e->button()), ShiftCode(e->modifiers()), ToTwips(e->position().x()),
                       ToTwips(e->position().y()));
}

void QtSplitterBar::mouseMoveEvent(QMouseEvent* e) {
    // Cut to the left button.
    if (bar_.Enabled() && bar_.MouseMove)
        bar_.MouseMove(ButtonCode(Qt::MouseButton(int(e->buttons() & Qt::LeftButton))), ShiftCode(e->modifiers()),
                       ToTwips(e->position().x()), ToTwips(e->position().y()));
}

void QtSplitterBar::mouseReleaseEvent(QMouseEvent* e) {
    if (bar_.Enabled() && bar_.MouseUp)
        bar_.MouseUp(ButtonCode(e->button()), ShiftCode(e->modifiers()), ToTwips(e->position().x()),
                     ToTwips(e->position().y()));
}

}  // namespace quillon::ui::qt
