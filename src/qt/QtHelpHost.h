#pragma once
// Help on screen: the help viewer, the on-line help window, the About window
// and What's This mode, for the main window's Help menu. The main window's
// widgets carry their control's name as objectName, which is how a click in
// What's This mode finds its control.
#include <QObject>
#include <QPointer>
#include <memory>

#include "support/HelpHost.h"
#include "support/Registry_Routines.h"
// Complete types for the QPointer getters below.
#include "qt/HelpViewer.h"
#include "qt/frmAbout.h"
#include "qt/frmHelpBrowser.h"

class QWidget;

namespace quillon::qt {

class QtHelpHost : public QObject, public HelpHost {
    Q_OBJECT
public:
    QtHelpHost(Registry_Routines& settings, QWidget* mainWindow = nullptr);
    ~QtHelpHost() override;

    bool DisplayTopic(const std::string& helpFile, int32_t topic) override;
    void OpenBrowser(const std::string& url, bool modal) override;
    void ShowAbout() override;
    [[nodiscard]] const HelpLinks& Links() const override { return links_; }
    ui::Control* PickControl(const std::vector<ui::Control*>& controls) override;

    [[nodiscard]] HelpViewer* viewer() const { return viewer_; }
    [[nodiscard]] frmHelpBrowser* browser() const { return browser_; }
    [[nodiscard]] frmAbout* about() const { return about_; }
    // The main window is gone: close what help opened.
    void closeAll();

private:
    Registry_Routines& settings_;
    QPointer<QWidget> main_;
    HelpLinks links_;
    QPointer<HelpViewer> viewer_;
    QPointer<frmHelpBrowser> browser_;
    QPointer<frmAbout> about_;
    frmHelpBrowser* ensureBrowser();
};

}  // namespace quillon::qt
