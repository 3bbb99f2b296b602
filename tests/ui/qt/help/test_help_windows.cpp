/*
 * Opens the help browser, the help viewer and the About window through QtHelpHost and checks what
 * they show. Each test gets its own settings folder and loopback server, and SetUp stores the
 * server's addresses before the test creates its host, so the links lead there. Pages arrive later
 * through the event loop, so tests wait for pageShown. Calls that block until the user acts are
 * driven by a zero-delay timer started just before them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "LoopbackServer.h"
#include "qt/HelpViewer.h"
#include "qt/QtHelpHost.h"
#include "qt/frmAbout.h"
#include "qt/frmHelpBrowser.h"
#include "support/Registry_Routines.h"
#include "support/VersionInfo.h"

using namespace quillon;
using namespace quillon::qt;

namespace {

// The script would leave a text that can be searched for if it ran. The first image lies on the
// test server, so fetching it would show up in the recorded requests.
const QByteArray kHelpPage =
    "<html><head><title>Quillon on-line help</title></head><body>"
    "<h1>Quillon on-line help</h1><p>Cleaning a mail store, step by step.</p>"
    "<script>document.write('SCRIPT RAN');</script>"
    "<img src=\"/logo.png\" alt=\"\"><img src=\"http://127.0.0.1:1/remote.png\" alt=\"\">"
    "</body></html>";

struct HelpWindows : ::testing::Test {
    std::filesystem::path dir;
    std::unique_ptr<Registry_Routines> reg;
    // Constructed with the fixture, so its port is known by the time SetUp writes the addresses.
    testkit::LoopbackServer server{
        {{"/quillonhelp/index.html", kHelpPage}, {"/product", "<html><body><h1>Product page</h1></body></html>"}}};

    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "quillon-qt-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        reg = std::make_unique<Registry_Routines>(dir / "settings");
        reg->SaveSetting(Setting::HelpSite, server.base().toStdString());
        reg->SaveSetting(Setting::ProductPage, (server.base() + "/product").toStdString());
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover folder cannot fail a test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Waits for the next pageShown and compares its flag with ok; a timeout also gives false. The
    // spy sees only signals sent after it is made, so call this right after OpenBrowser, before
    // the event loop runs again.
    static bool WaitForPage(frmHelpBrowser* b, bool ok) {
        QSignalSpy spy(b, &frmHelpBrowser::pageShown);
        if (!spy.wait(15000)) return false;
        return spy.at(0).at(0).toBool() == ok;
    }
};

TEST_F(HelpWindows, OnlineHelpShowsTheServedPageAsRichTextWithoutScriptsOrImages) {
    QtHelpHost host(*reg);
    const std::string url = host.Links().OnlineHelpUrl();
    EXPECT_EQ(url, server.base().toStdString() + "/quillonhelp/index.html");
    host.OpenBrowser(url, false);
    frmHelpBrowser* b = host.browser();
    // Stops the test here on a null window, which the lines below would dereference.
    ASSERT_TRUE(b);
    ASSERT_TRUE(WaitForPage(b, true));
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(b->isModal());
    EXPECT_EQ(b->windowTitle(), "Help Browser");
    const QString text = b->WebBrowser1()->toPlainText();
    EXPECT_TRUE(text.contains("Cleaning a mail store, step by step.")) << text.toStdString();
    EXPECT_FALSE(text.contains("SCRIPT RAN"));
    // Nothing but the page itself was fetched.
    QTest::qWait(50);
    // The whole list is compared, so one more request, such as /logo.png, would fail the test.
    EXPECT_EQ(server.requests, QStringList{"/quillonhelp/index.html"});
    // Designed size, the browser filling the window.
    EXPECT_EQ(b->size(), QSize(640, 480));
    EXPECT_EQ(b->WebBrowser1()->geometry(), QRect(0, 0, 640, 480));
    b->close();
}

TEST_F(HelpWindows, FailedFetchShowsAnErrorPageInTheWindow) {
    quint16 deadPort;
    {
        // Takes a free port and gives it up at the end of the block, which leaves an address where
        // nothing listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        deadPort = probe.serverPort();
    }
    QtHelpHost host(*reg);
    // Two kinds of failure: a connection that cannot be made, and a server that answers 404.
    for (const QString& url : {QStringLiteral("http://127.0.0.1:%1/quillonhelp/index.html").arg(deadPort),
                               server.base() + "/missing.html"}) {
        SCOPED_TRACE(url.toStdString());
        host.OpenBrowser(url.toStdString(), false);
        ASSERT_TRUE(WaitForPage(host.browser(), false));
        const QString text = host.browser()->WebBrowser1()->toPlainText();
        EXPECT_TRUE(text.contains("The page could not be shown")) << text.toStdString();
        EXPECT_TRUE(text.contains(url));
        EXPECT_TRUE(host.browser()->isVisible());
    }
    // An address that is not on the web is not fetched at all.
    host.OpenBrowser("file:///etc/passwd", false);
    // There is no wait here: the message must be in place as soon as OpenBrowser returns.
    EXPECT_TRUE(host.browser()->WebBrowser1()->toPlainText().contains("Only web addresses"));
}

TEST_F(HelpWindows, SizeIsRestoredAboveTheThresholdAndSavedOnClose) {
    // The settings hold 15 units to the pixel, so 6000 means 400 pixels high and 9000 means 600
    // wide.
    reg->SaveSetting(Setting::HelpScreenHeight, 6000.0);
    reg->SaveSetting(Setting::HelpScreenWidth, 9000.0);
    QtHelpHost host(*reg);
    host.OpenBrowser(host.Links().OnlineHelpUrl(), false);
    // A QPointer turns null when its window is destroyed, which is how the unloading is noticed
    // below.
    QPointer<frmHelpBrowser> b = host.browser();
    ASSERT_TRUE(WaitForPage(b, true));
    EXPECT_EQ(b->size(), QSize(600, 400));
    b->resize(700, 500);
    EXPECT_EQ(b->WebBrowser1()->geometry(), QRect(0, 0, 700, 500));
    b->close();
    // The new size goes back in the same units: 500 * 15 = 7500 high and 700 * 15 = 10500 wide.
    EXPECT_EQ(reg->GetSetting(Setting::HelpScreenHeight), "7500");
    EXPECT_EQ(reg->GetSetting(Setting::HelpScreenWidth), "10500");
    // The window is destroyed some time after close() returns, so this polls for up to 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(b.isNull(), 5000);  // unloaded
    // The next command loads the window afresh at the saved size.
    host.OpenBrowser(host.Links().OnlineHelpUrl(), false);
    ASSERT_TRUE(WaitForPage(host.browser(), true));
    EXPECT_EQ(host.browser()->size(), QSize(700, 500));
    host.browser()->close();
}

TEST_F(HelpWindows, HelpViewerShowsTopicsOfTheHelpFileAndFollowsTheirLinks) {
    const std::string file = std::string(QUILLON_BINARY_DIR) + "/help/Quillon20.html";
    QtHelpHost host(*reg);
    ASSERT_TRUE(host.DisplayTopic(file, 1240));
    HelpViewer* v = host.viewer();
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(v->browser()->toPlainText().startsWith("Delete Folders"));
    // Sends the browser's link signal directly instead of clicking; the address is "#t" followed
    // by the topic number.
    emit v->browser()->anchorClicked(QUrl("#t1620"));
    EXPECT_EQ(v->currentTopic(), 1620);
    EXPECT_TRUE(v->browser()->toPlainText().contains("16383"));
    // An unknown topic in an existing file and a file that does not exist are both reported as
    // false.
    EXPECT_FALSE(host.DisplayTopic(file, 4242));
    EXPECT_FALSE(host.DisplayTopic((dir / "nothing.html").string(), 0));
}

TEST_F(HelpWindows, WhatsThisModeReturnsTheClickedControl) {
    QWidget main;
    main.setObjectName("frmRemoveItems");
    auto* button = new QPushButton("Turbo", &main);
    // The name is all that ties this widget to the control turbo below. The label gets no object
    // name, so picking it has to give null.
    button->setObjectName("chkTurbo");
    auto* other = new QLabel("unnamed", &main);
    // Moved down so that it does not cover the button and each click reaches its own target.
    other->move(0, 60);
    main.resize(200, 120);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ui::Control turbo("chkTurbo"), grid("grdItems");
    // The wanted control is second, so returning the first entry regardless would fail.
    std::vector<ui::Control*> controls{&grid, &turbo};
    QtHelpHost host(*reg, &main);
    struct Case {
        QWidget* target;
        ui::Control* expected;
    };
    for (const Case c : {Case{button, &turbo}, Case{other, nullptr}}) {
        // PickControl waits for the user, so the click is queued first and delivered while it is
        // waiting.
        QTimer::singleShot(0, [&] { QTest::mouseClick(c.target, Qt::LeftButton); });
        EXPECT_EQ(host.PickControl(controls), c.expected);
    }
    // Escape ends the mode without a choice, which gives null just as an unknown widget does.
    QTimer::singleShot(0, [&] { QTest::keyClick(&main, Qt::Key_Escape); });
    EXPECT_EQ(host.PickControl(controls), nullptr);
}

TEST_F(HelpWindows, AboutShowsTitleVersionNoticeAndOpensLinksModally) {
    QtHelpHost host(*reg);
    host.ShowAbout();
    frmAbout* a = host.about();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isModal());
    EXPECT_EQ(a->windowTitle(), "About Quillon");
    EXPECT_EQ(a->lblHeading->text(), "Quillon");
    EXPECT_EQ(a->Label2->text(), "Version Number:");
    // Exactly three groups of digits: "2.0.1" would pass, "2.0" would not.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(a->txtVersionNumber->text()).hasMatch());
    EXPECT_EQ(a->txtVersionNumber->text().toStdString(), VersionInfo::VersionText());
    EXPECT_TRUE(a->txtVersionNumber->isReadOnly());
    EXPECT_TRUE(a->txtCopyright->isReadOnly());
    EXPECT_TRUE(a->txtCopyright->toPlainText().contains("Copyright"));
    EXPECT_TRUE(a->Label1->text().contains("Quillon Project"));
    EXPECT_TRUE(a->Label3->text().contains("https://quillon.example/"));
    EXPECT_EQ(a->Harrowgatehome->text(), "Product Home Page");

    // The product link: the help browser, modal, at the product page.
    bool sawModal = false;
    QString shown;
    // Queued before the click because the click does not return while the modal browser is open.
    // This runs in the meantime, and it must close the browser or the test would hang.
    QTimer::singleShot(0, [&] {
        frmHelpBrowser* b = host.browser();
        // Without a browser sawModal stays false, and the check after the click fails.
        if (!b) return;
        sawModal = b->isModal() && b->isVisible();
        QSignalSpy spy(b, &frmHelpBrowser::pageShown);
        // The result is not looked at: after a timeout the text lacks "Product page", and the
        // browser is closed either way.
        spy.wait(15000);
        shown = b->WebBrowser1()->toPlainText();
        b->close();
    });
    a->Harrowgatehome->click();  // returns when the browser is closed
    EXPECT_TRUE(sawModal);
    EXPECT_TRUE(shown.contains("Product page")) << shown.toStdString();
    a->ok_button->click();
    EXPECT_FALSE(a->isVisible());
}

}  // namespace
