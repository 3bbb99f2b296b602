// Renders the help viewer, the help browser (over a page served on
// loopback) and the About window to PNG files: help-screenshots <folder>.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "LoopbackServer.h"
#include "qt/HelpViewer.h"
#include "qt/QtHelpHost.h"
#include "qt/frmAbout.h"
#include "qt/frmHelpBrowser.h"
#include "support/Registry_Routines.h"

using namespace quillon;

// Returns 2 for a wrong number of arguments, 1 if at least one picture could not be saved, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: help-screenshots <folder>\n");
        return 2;
    }
    // Has to come before QApplication, which picks its platform when constructed. A value that is
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkdtemp writes the final name over the X's, so it needs a string it can change.
    std::string t = (std::filesystem::temp_directory_path() / "quillon-shots-XXXXXX").string();
    const std::filesystem::path tmp = ::mkdtemp(t.data());
    Registry_Routines reg(tmp / "settings");
    testkit::LoopbackServer server({{"/quillonhelp/index.html",
                                     "<html><body><h1>Quillon on-line help</h1>"
                                     "<p>Welcome to the on-line help of Quillon.</p>"
                                     "<h2>Getting started</h2><ol><li>Mark the folders to clean in the tree.</li>"
                                     "<li>Choose the filters: date, subject, type, unread.</li>"
                                     "<li>Press <b>Clean</b> and confirm.</li></ol>"
                                     "<h2>Questions</h2><p>See <a href=\"faq.html\">frequently asked "
                                     "questions</a>.</p></body></html>"}});
    // The server's port is known only at run time, so the help site is set here, before the links
    // are read.
    reg.SaveSetting(Setting::HelpSite, server.base().toStdString());
    qt::QtHelpHost host(reg);
    int failures = 0;
    auto save = [&](QWidget* w, const char* name) {
        // A missing window and a failed write count alike, and the remaining pictures are still
        // attempted.
        if (!w || !w->grab().save(out.filePath(name))) ++failures;
    };

    host.DisplayTopic(std::string(QUILLON_BINARY_DIR) + "/help/Quillon20.html", 1600);
    save(host.viewer(), "help-viewer.png");

    host.OpenBrowser(host.Links().OnlineHelpUrl(), false);
    QEventLoop loop;
    QObject::connect(host.browser(), &qt::frmHelpBrowser::pageShown, &loop, &QEventLoop::quit);
    // Ends the wait after 15 seconds if no page arrives; the window is then saved as it stands.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    save(host.browser(), "help-browser.png");

    host.ShowAbout();
    app.processEvents();
    save(host.about(), "about.png");
    // Closing the help browser saves its size, so the windows are closed before the settings
    // folder is removed.
    host.closeAll();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return failures == 0 ? 0 : 1;
}
