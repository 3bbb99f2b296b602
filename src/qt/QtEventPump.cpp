#include "qt/QtEventPump.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace quillon::ui::qt {

QtEventPump::QtEventPump() {
    late_.setSingleShot(true);
    QObject::connect(&late_, &QTimer::timeout, this, [this] { PaintHeldBack(); });
}

QtEventPump::~QtEventPump() {
    if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void QtEventPump::DoEvents() {
    if (since_.isValid() && since_.elapsed() < intervalMs) return;
    // Restart first: a handler run from here may pump again.
    since_.restart();
    if (!filtering_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
    }
    // Each call, nested ones too (a handler's own run), is due to paint by
    // the same clock: a nested run inside a call that was not due would
    // otherwise never repaint.
    const bool wasPumping = pumping_, wasPaintNow = paintNow_;
    paintNow_ = !painted_.isValid() || painted_.elapsed() >= paintIntervalMs;
    if (paintNow_) {
        painted_.restart();
        PaintHeldBack();
    }
    pumping_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    pumping_ = wasPumping;
    paintNow_ = wasPaintNow;
    since_.restart();
}

bool QtEventPump::eventFilter(QObject* watched, QEvent* event) {
    // Only a window's request to repaint what changed, only inside a pump
    // call that is not due to paint; anything else passes.
    if (event->type() != QEvent::UpdateRequest || !pumping_ || paintNow_ || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    // Due while still inside a call: a modal loop or a long handler runs
    // there, and its windows repaint from now on.
    if (painted_.elapsed() >= paintIntervalMs) {
        paintNow_ = true;
        painted_.restart();
        PaintHeldBack();
        return QObject::eventFilter(watched, event);
    }
    auto* w = static_cast<QWidget*>(watched);
    if (std::find(held_.begin(), held_.end(), w) == held_.end()) held_.emplace_back(w);
    ++heldBack_;
    if (!late_.isActive()) late_.start(paintIntervalMs);
    return true;
}

void QtEventPump::PaintHeldBack() {
    std::vector<QPointer<QWidget>> held;
    held.swap(held_);
    // The window's repaint manager still counts its request as sent: a new
    // one makes it paint everything marked dirty meanwhile.
    for (const QPointer<QWidget>& w : held)
        if (w) QCoreApplication::postEvent(w.data(), new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

}  // namespace quillon::ui::qt
