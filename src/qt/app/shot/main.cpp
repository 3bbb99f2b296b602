// quillon-shot OUT.png [STORE ...]: starts the real window on the stores
// (offscreen unless a platform is chosen), answers every message box with
// OK where it can, and saves a picture of the main window once start-up
// and the loading run are over.
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "qt/QtItemViewer.h"
#include "qt/QtMainWindow.h"
#include "qt/QtProgram.h"
#include "qt/app/StoreConnection.h"
#include "store/StoreRoots.h"

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: quillon-shot OUT.png [STORE ...]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString out = QString::fromLocal8Bit(argv[1]);
    std::vector<std::string> args(argv + 2, argv + argc);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    auto viewer = std::make_shared<quillon::ui::qt::QtItemViewer>();
    auto connector = quillon::app::MakeStoreConnector(quillon::app::StoreRoots(args), viewer);
    quillon::ui::qt::QtProgram program(*connector);
    program.box.autoAnswer = quillon::ui::vbOK;
    program.box.onAnswered = [](const std::string& text, int, int answer) {
        std::fprintf(stderr, "box: %s -> %d\n", text.c_str(), answer);
    };
    int rc = 0;
    QTimer::singleShot(0, [&] {
        program.load();
        if (!program.w->Loaded) {
            std::fprintf(stderr, "quillon-shot: the main window did not stay open\n");
            rc = 1;
        } else if (!program.mainWindow->grab().save(out, "PNG")) {
            std::fprintf(stderr, "quillon-shot: cannot write %s\n", argv[1]);
            rc = 1;
        }
        QCoreApplication::exit(rc);
    });
    QApplication::exec();
    return rc;
}
