#pragma once
// Where a window of ours opens: centred on the window it belongs to, and
// wholly on that window's screen.
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quillon::ui::qt {

// The main window, for windows opened without a parent.
[[nodiscard]] inline QWidget* MainWindowOf(QWidget* owner) {
    if (owner) return owner->window();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmRemoveItems") && w->isVisible()) return w;
    return nullptr;
}

inline void PlaceOver(QWidget& win, QWidget* owner) {
    QWidget* over = MainWindowOf(owner);
    QScreen* screen = over ? over->screen() : win.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // The frame is not known before the window is shown: what it adds to
    // the main window's size is a fair guess.
    const QSize extra = over ? over->frameGeometry().size() - over->size() : QSize(0, 0);
    const QSize size = win.size().boundedTo(avail.size() - extra);
    if (size != win.size()) win.resize(size);
    const QSize outer = size + extra;
    const QPoint centre = over ? over->frameGeometry().center() : avail.center();
    QPoint at(centre.x() - outer.width() / 2, centre.y() - outer.height() / 2);
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - outer.height())));
    win.move(at);
}

}  // namespace quillon::ui::qt
