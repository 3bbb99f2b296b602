#include "qt/QtEventPump.h"

#include <QCoreApplication>

namespace quillon::ui::qt {

void QtEventPump::DoEvents() {
    if (since_.isValid() && since_.elapsed() < intervalMs) return;
    // Restart first: a handler run from here may pump again.
    since_.restart();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    since_.restart();
}

}  // namespace quillon::ui::qt
