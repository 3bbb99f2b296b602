#pragma once
// The whole Qt program over one store connection: the window models, the
// widgets, the message boxes and the event pump. Start-up runs once the
// event loop runs; `finished` is called when no window is left.
#include <functional>
#include <memory>

#include "app/frmRemoveItems.h"
#include "qt/QtEventPump.h"
#include "qt/QtMessageBox.h"
#include "support/Registry_Routines.h"

namespace quillon::qt {
class QtHelpHost;
}

namespace quillon::ui::qt {

class QtMainWindow;
class QtWaitWindow;

class QtProgram {
public:
    explicit QtProgram(MailConnector& connector);
    ~QtProgram();
    QtProgram(const QtProgram&) = delete;
    QtProgram& operator=(const QtProgram&) = delete;

    QtMessageBox box;
    QtEventPump pump;
    std::unique_ptr<frmRemoveItems> w;
    std::unique_ptr<QtWaitWindow> waitWindow;
    std::unique_ptr<QtMainWindow> mainWindow;
    // Help windows and What's This mode over the main window.
    Registry_Routines settings;
    std::unique_ptr<quillon::qt::QtHelpHost> help;
    std::function<void()> finished;

    // Runs Form_Load from the event loop (the loading run happens inside it).
    void start();
    // Runs Form_Load now (tests and tools that drive the loop themselves).
    void load();
    [[nodiscard]] bool isFinished() const { return finished_; }

private:
    bool finished_ = false;
    void checkFinished();
};

}  // namespace quillon::ui::qt
