/*
 * Turns mouse drags on a thin bar into events of a PictureBox model, converting pixels to twips.
 * The widget itself stays put during a drag: the model's handlers move the model bar, and a
 * separate line widget is drawn where the model now stands. A press records the starting point
 * that later moves and placeLine measure from, and a release ends the drag and hides the line.
 */
#include "qt/QtSplitterBar.h"

#include <QMouseEvent>

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <cmath>

#include "qt/QtConvert.h"

namespace quillon::ui::qt {

QtSplitterBar::QtSplitterBar(PictureBox& bar, QWidget* parent) : QWidget(parent), bar_(bar) {
    setObjectName(QString::fromStdString(bar.Name));
    setCursor(Qt::SplitHCursor);
    // A narrow model bar still gets 4 pixels, so that it can be grabbed.
    setFixedWidth(std::max(ToPixels(bar.Width()), 4));
    setAttribute(Qt::WA_StyledBackground, true);
}

QRect QtSplitterBar::shownGeometry() const {
    return dragging_ && line_ && line_->isVisible() ? line_->geometry() : geometry();
}

void QtSplitterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_Horizontal;
    style()->drawControl(QStyle::CE_Splitter, &opt, &p, this);
}

void QtSplitterBar::placeLine() {
    if (!line_ || !parentWidget()) return;
    // The model bar has moved by this much since the press.
    const int dx = static_cast<int>(std::lround((bar_.Left() - leftAtPress_) / kTwipsPerPixel));
    // The line is a sibling of this widget, so both geometries are in the parent's coordinates and
    // a plain shift is enough.
    line_->setGeometry(geometry().translated(dx, 0));
    line_->raise();
    line_->show();
}

void QtSplitterBar::mousePressEvent(QMouseEvent* e) {
    if (!bar_.Enabled() || !bar_.MouseDown) return;
    dragging_ = true;
    pressX_ = e->globalPosition().x();
    // Taken before the MouseDown handler runs, since the handler may move the model bar.
    leftAtPress_ = bar_.Left();
    // The line is made at the first press and reused after that; the parent widget owns it.
    if (!line_ && parentWidget()) {
        line_ = new QWidget(parentWidget());
        line_->setObjectName(objectName() + QStringLiteral("Line"));
        line_->setAttribute(Qt::WA_TransparentForMouseEvents);
        line_->setAutoFillBackground(true);
        QPalette pal = line_->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
        line_->setPalette(pal);
    }
    bar_.MouseDown(ButtonCode(e->button()), ShiftCode(e->modifiers()), ToTwips(e->position().x()),
                   ToTwips(e->position().y()));
    placeLine();
}

// Example: pressed with Left at 3000 and dragged 300 twips, x is 3000 + 300 - 3000 = 300. Once the
// handler has set Left to 3300, another event at the same spot gives 0, so the bar does not run
// ahead of the pointer.
void QtSplitterBar::mouseMoveEvent(QMouseEvent* e) {
    if (!bar_.Enabled() || !bar_.MouseMove) return;
    // The model bar moves while the widget stays put: the offset is taken
    // from the press, so that each move asks for the pointer's place and not
    // for the whole offset again.
    const double x = dragging_ ? leftAtPress_ + ToTwips(e->globalPosition().x() - pressX_) - bar_.Left()
                               : ToTwips(e->position().x());
    bar_.MouseMove(ButtonCode(Qt::MouseButton(int(e->buttons() & Qt::LeftButton))), ShiftCode(e->modifiers()), x,
                   ToTwips(e->position().y()));
    if (dragging_) placeLine();
}

void QtSplitterBar::mouseReleaseEvent(QMouseEvent* e) {
    // The drag ends before the handler is called, and even if the bar was disabled meanwhile, so
    // the line cannot stay on screen.
    dragging_ = false;
    if (line_) line_->hide();
    if (bar_.Enabled() && bar_.MouseUp)
        bar_.MouseUp(ButtonCode(e->button()), ShiftCode(e->modifiers()), ToTwips(e->position().x()),
                     ToTwips(e->position().y()));
}

}  // namespace quillon::ui::qt
