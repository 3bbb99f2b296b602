// quillon [STORE ...]: each STORE is the root of a Maildir.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/qt/StoreConnection.h"
#include "ui/qt/StoreRoots.h"
#include "ui/qt/QtItemViewer.h"
#include "ui/qt/QtProgram.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: quillon [STORE ...]\n"
                        "  STORE  the root folder of a Maildir (default: $MAILDIR, else ~/Maildir)\n");
            return 0;
        }
        args.emplace_back(argv[i]);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    // The program ends when the logic has unloaded every window.
    QApplication::setQuitOnLastWindowClosed(false);

    auto viewer = std::make_shared<quillon::ui::qt::QtItemViewer>();
    auto connector = quillon::app::MakeStoreConnector(quillon::app::StoreRoots(args), viewer);
    quillon::ui::qt::QtProgram program(*connector);
    program.finished = [] { QCoreApplication::quit(); };
    program.start();
    return QApplication::exec();
}
