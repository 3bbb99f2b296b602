// quillon [STORE ...]: each STORE is the root of a Maildir or an IMAP
// account (imap://user@host[:port], imaps://...). quillon(1) tells more.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

#include "qt/DesktopIdentity.h"
#include "qt/ProgramStores.h"
#include "qt/QtItemViewer.h"
#include "qt/QtProgram.h"
#include "store/maildir/EarlyCounts.h"
#include "support/HTML_Help.h"
#include "support/VersionInfo.h"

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
            std::printf(
                "usage: quillon [STORE ...]\n"
                "  STORE  the root folder of a Maildir, or an IMAP account: imaps://USER@HOST[:PORT]\n"
                "         (TLS) or imap://USER@HOST[:PORT] (STARTTLS); default: the Maildir stores\n"
                "         last opened with File > Open Store..., else $MAILDIR, else ~/Maildir,\n"
                "         and the accounts added with File > Add IMAP Account\n"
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

}  // namespace

int main(int argc, char** argv) {
    if (const int rc = AnswerInfoOption(argc, argv); rc >= 0) return rc;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    // The Maildir folders are counted while Qt starts and the window is
    // built; the stores take the counts when they are opened.
    auto early = std::make_shared<quillon::maildir::EarlyCounts>(
        quillon::app::ProgramStores::MaildirPaths(args, quillon::Registry_Routines()));
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    quillon::ui::qt::ApplyDesktopIdentity();
    // The program ends when the logic has unloaded every window.
    QApplication::setQuitOnLastWindowClosed(false);

    auto viewer = std::make_shared<quillon::ui::qt::QtItemViewer>();
    quillon::app::ProgramStores stores(args, viewer, quillon::Registry_Routines(), quillon::app::DefaultImapOpener(),
                                       std::move(early));
    if (!stores.noStore.empty()) QMessageBox::critical(nullptr, "Quillon", QString::fromStdString(stores.noStore));
    quillon::ui::qt::QtProgram program(stores.connector());
    stores.wire(program);
    program.finished = [] { QCoreApplication::quit(); };
    program.start();
    return QApplication::exec();
}
