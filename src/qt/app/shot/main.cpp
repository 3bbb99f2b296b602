// quillon-shot OUT.png [STORE ...]: starts the real window on the stores
// (offscreen unless a platform is chosen), answers every message box with
// OK where it can, and saves a picture of the main window once start-up
// and the loading run are over.
// quillon-shot --visible [STORE ...]: the same start, ended at the moment a
// user first sees the window: the first paint of the folder tree with its
// folders in it, just after the window is shown and before any item is
// loaded. Prints how long that took since main() and exits at once.
// quillon-shot --loaded [STORE ...]: the same start and loading run, ended
// where a headless run ends, once "All Folders Loaded" is answered: no
// picture; prints how long the run took since main() and exits as the
// program does (windows closed, everything freed). The picture, its
// painting and its PNG are the tool's, not the user's.
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "qt/QtFolderTreeView.h"
#include "qt/QtItemViewer.h"
#include "qt/QtMainWindow.h"
#include "qt/QtProgram.h"
#include "qt/app/StoreConnection.h"
#include "store/StoreRoots.h"
#include "store/maildir/EarlyCounts.h"

namespace {

// Lets the tree's first paint with rows in it run, then ends the process:
// what comes after (the loading run) is not part of the measure.
class FirstTreePaint : public QObject {
public:
    FirstTreePaint(quillon::ui::qt::QtMainWindow& w, std::chrono::steady_clock::time_point t0) : w_(w), t0_(t0) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint || watched != w_.treeView()->viewport() || !w_.isVisible() ||
            w_.treeModel()->rowCount() == 0)
            return false;
        watched->event(e);  // the paint itself, counted in
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        std::printf("visible: %.3f s after main()\n", s);
        std::fflush(stdout);
        _exit(0);
    }

private:
    quillon::ui::qt::QtMainWindow& w_;
    std::chrono::steady_clock::time_point t0_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool visible = argc >= 2 && std::strcmp(argv[1], "--visible") == 0;
    const bool loaded = argc >= 2 && std::strcmp(argv[1], "--loaded") == 0;
    if (argc < 2 || (argv[1][0] == '-' && !visible && !loaded)) {
        std::fprintf(stderr,
                     "usage: quillon-shot OUT.png [STORE ...]\n       quillon-shot --visible [STORE ...]\n"
                     "       quillon-shot --loaded [STORE ...]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString out = QString::fromLocal8Bit(argv[1]);
    std::vector<std::string> args(argv + 2, argv + argc);
    // As the program does: the folders counted while Qt starts.
    const std::vector<std::string> roots = quillon::app::StoreRoots(args);
    auto early = std::make_shared<quillon::maildir::EarlyCounts>(roots);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    auto viewer = std::make_shared<quillon::ui::qt::QtItemViewer>();
    auto connector = quillon::app::MakeStoreConnector(roots, viewer, std::move(early));
    quillon::ui::qt::QtProgram program(*connector);
    program.box.autoAnswer = quillon::ui::vbOK;
    program.box.onAnswered = [](const std::string& text, int, int answer) {
        std::fprintf(stderr, "box: %s -> %d\n", text.c_str(), answer);
    };
    FirstTreePaint firstPaint(*program.mainWindow, t0);
    if (visible) app.installEventFilter(&firstPaint);
    int rc = 0;
    QTimer::singleShot(0, [&] {
        program.load();
        if (visible) {
            std::fprintf(stderr, "quillon-shot: the folder tree was never painted with folders in it\n");
            rc = 1;
        } else if (!program.w->Loaded) {
            std::fprintf(stderr, "quillon-shot: the main window did not stay open\n");
            rc = 1;
        } else if (loaded) {
            if (program.w->cache.AllFoldersLoaded) {
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                std::printf("loaded: %.3f s after main()\n", s);
            } else {
                std::fprintf(stderr, "quillon-shot: the loading run did not load every folder\n");
                rc = 1;
            }
        } else if (!program.mainWindow->grab().save(out, "PNG")) {
            std::fprintf(stderr, "quillon-shot: cannot write %s\n", argv[1]);
            rc = 1;
        }
        QCoreApplication::exit(rc);
    });
    QApplication::exec();
    return rc;
}
