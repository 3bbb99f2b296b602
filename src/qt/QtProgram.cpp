#include "qt/QtProgram.h"

#include <QApplication>
#include <QTimer>

#include "qt/QtHelpHost.h"
#include "qt/QtMainWindow.h"
#include "qt/QtWaitWindow.h"

namespace quillon::ui::qt {

QtProgram::QtProgram(MailConnector& connector)
    : w(std::make_unique<frmRemoveItems>(WindowServices{box, pump, connector})),
      waitWindow(std::make_unique<QtWaitWindow>(w->waitWindow)), mainWindow(std::make_unique<QtMainWindow>(*w)),
      help(std::make_unique<quillon::qt::QtHelpHost>(settings, mainWindow.get())) {
    box.parentWindow = nullptr;
    box.beforeShow = [this] { mainWindow->flushProgress(); };
    // Form_Load hands the host to the help file and What's This help.
    w->helpHost = help.get();
    w->onUnloaded = [this] {
        // Unloading goes on after this hook (the other windows): look later.
        QTimer::singleShot(0, mainWindow.get(), [this] { checkFinished(); });
    };
}

QtProgram::~QtProgram() {
    w->onUnloaded = nullptr;
    box.beforeShow = nullptr;
    w->helpHost = nullptr;
    help.reset();
    mainWindow.reset();
    waitWindow.reset();
}

void QtProgram::start() {
    QTimer::singleShot(0, mainWindow.get(), [this] { load(); });
}

void QtProgram::load() {
    w->Form_Load();
    checkFinished();
}

void QtProgram::checkFinished() {
    if (finished_ || w->AnyWindowLoaded()) return;
    finished_ = true;
    if (finished) finished();
}

}  // namespace quillon::ui::qt
