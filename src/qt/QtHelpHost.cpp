/*
 * Opens the help viewer, the on-line help window and the About window, and lets the user pick a
 * control with a click. Each window is created on first use, kept in a QPointer and deleted when
 * closed; the pointer then reads null, so the next command builds a fresh one. Picking blocks in a
 * nested event loop while a filter on the whole application turns the click into a control by
 * object name.
 */
#include "qt/QtHelpHost.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "qt/HelpViewer.h"
#include "qt/frmAbout.h"
#include "qt/frmHelpBrowser.h"

namespace quillon::qt {

namespace {

// What's This mode: the next click picks a control, Escape leaves.
class PickFilter : public QObject {
public:
    PickFilter(const std::vector<ui::Control*>& controls, QEventLoop& loop) : controls_(controls), loop_(loop) {}
    ui::Control* picked = nullptr;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            // A press can reach the filter on a QWindow, which is no widget; the widget is then
            // looked up under the pointer.
            QWidget* at = qobject_cast<QWidget*>(obj);
            if (!at) at = QApplication::widgetAt(me->globalPosition().toPoint());
            // Climbs from the clicked widget through its parents and stops at the innermost one
            // named like a control. A press that matches none still ends the mode, with picked
            // left null.
            for (QWidget* w = at; w && !picked; w = w->parentWidget())
                for (ui::Control* c : controls_)
                    if (c->Name == w->objectName().toStdString()) picked = c;
            loop_.quit();
            return true;
        }
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            loop_.quit();
            return true;
        }
        // The click that ends the mode is the only input it takes.
        if (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::MouseButtonDblClick) return true;
        return QObject::eventFilter(obj, e);
    }

private:
    const std::vector<ui::Control*>& controls_;
    QEventLoop& loop_;
};

}  // namespace

QtHelpHost::QtHelpHost(Registry_Routines& settings, QWidget* mainWindow)
    : settings_(settings), main_(mainWindow), links_(HelpLinks::Load(settings)) {}

QtHelpHost::~QtHelpHost() { closeAll(); }

bool QtHelpHost::DisplayTopic(const std::string& helpFile, int32_t topic) {
    if (!viewer_) {
        viewer_ = new HelpViewer(main_);
        viewer_->setAttribute(Qt::WA_DeleteOnClose);
    }
    return viewer_->showTopic(QString::fromStdString(helpFile), topic);
}

frmHelpBrowser* QtHelpHost::ensureBrowser() {
    if (!browser_) {
        // Created on first use; closing it unloads it (size saved), and the
        // next command loads it afresh.
        browser_ = new frmHelpBrowser(settings_, main_);
        browser_->setAttribute(Qt::WA_DeleteOnClose);
    }
    return browser_;
}

void QtHelpHost::OpenBrowser(const std::string& url, bool modal) {
    frmHelpBrowser* b = ensureBrowser();
    b->Navigate(QUrl(QString::fromStdString(url)));
    if (modal) {
        // The browser may already be deleted when exec() returns, so b is not touched after it.
        b->exec();
    } else {
        b->show();
        b->raise();
        b->activateWindow();
    }
}

void QtHelpHost::ShowAbout() {
    if (!about_) {
        about_ = new frmAbout(*this, main_);
        about_->setAttribute(Qt::WA_DeleteOnClose);
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

ui::Control* QtHelpHost::PickControl(const std::vector<ui::Control*>& controls) {
    QEventLoop loop;
    PickFilter filter(controls, loop);
    qApp->installEventFilter(&filter);
    // Override cursors stack, so the one set here needs exactly one restore after the loop.
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    loop.exec();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&filter);
    return filter.picked;
}

// Runs again from the destructor; windows closed and deleted by then read null and are skipped.
void QtHelpHost::closeAll() {
    if (about_) about_->close();
    if (browser_) browser_->close();
    if (viewer_) viewer_->close();
}

}  // namespace quillon::qt
