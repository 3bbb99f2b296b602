// quillon [STORE ...]: each STORE is the root of a Maildir. quillon(1) tells more.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

#include "app/qt/StoreConnection.h"
#include "support/HTML_Help.h"
#include "support/Registry_Routines.h"
#include "support/VersionInfo.h"
#include "ui/qt/DesktopIdentity.h"
#include "ui/qt/StoreRoots.h"
#include "ui/qt/QtItemViewer.h"
#include "ui/qt/QtProgram.h"

namespace {

// Help lookup failures, without a screen.
struct StderrBox : quillon::ui::MessageBox {
    using MessageBox::Show;
    int Show(const std::string& text, int, const std::string&) override {
        std::fprintf(stderr, "quillon: %s\n", text.c_str());
        return quillon::ui::vbOK;
    }
};

// --help, --version and --print-help-file answer on standard output, with no
// window and no display. The exit status, or -1 when none was given.
int AnswerInfoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: quillon [STORE ...]\n"
                        "  STORE  the root folder of a Maildir (default: the stores last opened\n"
                        "         with File > Open Store..., else $MAILDIR, else ~/Maildir)\n"
                        "  --help             show this text\n"
                        "  --version          show the version\n"
                        "  --print-help-file  show the help file Help > Quillon Help opens\n"
                        "See quillon(1).\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillon %s\n", quillon::VersionInfo::VersionText().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--print-help-file") == 0) {
            // The lookup the main window does at start-up.
            StderrBox box;
            quillon::HTML_Help help(box, {}, nullptr);
            quillon::ui::Control window("frmRemoveItems");
            help.Set_Help_File(window);
            if (help.HelpFile().empty()) {
                std::fprintf(stderr, "quillon: Help file not found.\n");
                return 1;
            }
            std::printf("%s\n", help.HelpFile().c_str());
            return 0;
        }
    }
    return -1;
}

// The stores the program can open. Each path that cannot be opened gets a
// line on standard error; when none is left, `noStore` says why for the
// window.
std::vector<std::string> UsableStores(const std::vector<std::string>& args, std::string& noStore) {
    quillon::Registry_Routines settings;
    const std::vector<std::string> roots = quillon::app::StoreRoots(args, settings.RememberedStores());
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
    if (const int rc = AnswerInfoOption(argc, argv); rc >= 0) return rc;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    quillon::ui::qt::ApplyDesktopIdentity();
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
