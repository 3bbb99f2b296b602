#include "qt/DesktopIdentity.h"

#include <QApplication>
#include <QIcon>

#ifndef QUILLON_APP_ID
#error "the build defines the desktop id (QUILLON_APP_ID)"
#endif

namespace quillon::ui::qt {

const char* DesktopId() { return QUILLON_APP_ID; }

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/icons/" QUILLON_APP_ID ".svg")); }

void ApplyDesktopIdentity() {
    // Wayland compositors and docks match windows to the menu entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLON_APP_ID));
    QApplication::setWindowIcon(ProgramIcon());
}

}  // namespace quillon::ui::qt
