// quillon [STORE ...]: each STORE is the root of a Maildir.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

#include "app/qt/StoreConnection.h"
#include "ui/qt/StoreRoots.h"
#include "ui/qt/QtItemViewer.h"
#include "ui/qt/QtProgram.h"

namespace {

// The stores the program can open. Each path that cannot be opened gets a
// line on standard error; when none is left, `noStore` says why for the
// window.
std::vector<std::string> UsableStores(const std::vector<std::string>& args, std::string& noStore) {
    const std::vector<std::string> roots = quillon::app::StoreRoots(args);
    const quillon::app::CheckedRoots checked = quillon::app::CheckStoreRoots(roots);
    for (const std::string& p : checked.problems) std::fprintf(stderr, "quillon: %s\n", p.c_str());
    if (roots.empty()) {
        noStore = "No mail store was given: name the folder of a Maildir (quillon PATH), or set MAILDIR.";
        std::fprintf(stderr, "quillon: %s\n", noStore.c_str());
    } else if (checked.usable.empty()) {
        noStore = "No mail store could be opened:\n";
        for (const std::string& p : checked.problems) noStore += "\n" + p;
    }
    return checked.usable;
}

}  // namespace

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

    std::string noStore;
    const std::vector<std::string> stores = UsableStores(args, noStore);
    if (!noStore.empty()) QMessageBox::critical(nullptr, "Quillon", QString::fromStdString(noStore));
    auto viewer = std::make_shared<quillon::ui::qt::QtItemViewer>();
    auto connector = quillon::app::MakeStoreConnector(stores, viewer);
    quillon::ui::qt::QtProgram program(*connector);
    program.finished = [] { QCoreApplication::quit(); };
    program.start();
    return QApplication::exec();
}
