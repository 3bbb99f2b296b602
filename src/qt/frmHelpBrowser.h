#pragma once
// The on-line help window: a page fetched over HTTP(S) and shown as rich
// text (no scripts run, no remote images loaded). Its size and the browser's
// follow HelpBrowserForm: restored from the settings, saved when it closes.
#include <QDialog>
#include <QPointer>
#include <QUrl>

#include "support/HelpBrowserForm.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTextBrowser;

namespace quillon::qt {

class frmHelpBrowser : public QDialog {
    Q_OBJECT
public:
    static constexpr double kTwipsPerPixel = 15;
    // The largest page accepted.
    static constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;

    explicit frmHelpBrowser(Registry_Routines& settings, QWidget* parent = nullptr);
    ~frmHelpBrowser() override;

    void Navigate(const QUrl& url);
    [[nodiscard]] QTextBrowser* WebBrowser1() const { return browser_; }
    [[nodiscard]] const HelpBrowserForm& model() const { return model_; }
    [[nodiscard]] const QUrl& currentUrl() const { return url_; }

    void done(int r) override;

signals:
    // A page, or the error page, is on screen.
    void pageShown(bool ok);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    HelpBrowserForm model_;
    QTextBrowser* browser_;
    QNetworkAccessManager* net_;
    QPointer<QNetworkReply> reply_;
    QUrl url_;
    bool unloaded_ = false;

    void showError(const QUrl& url, const QString& why);
    void applyModel();
};

}  // namespace quillon::qt
