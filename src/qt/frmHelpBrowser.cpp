/*
 * Fetches a page with a network request of its own and gives the result to a text browser as HTML,
 * so redirects, limits and errors are handled in Navigate and its reply handlers. reply_ marks the
 * current request: a newer Navigate drops the older one. url_ is the base for relative links. Size
 * takes a separate path: pixels become twips in model_, Form_Resize updates the model, and
 * applyModel turns the browser's place back into pixels.
 */
#include "qt/frmHelpBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QResizeEvent>
#include <QTextBrowser>
#include <cmath>

#include "support/HelpLinks.h"

namespace quillon::qt {

namespace {

// Rounds to the nearest pixel at 15 twips each: 1000 twips is 66.67, giving 67.
int Px(double twips) { return static_cast<int>(std::lround(twips / frmHelpBrowser::kTwipsPerPixel)); }

bool IsWeb(const QUrl& url) {
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

}  // namespace

frmHelpBrowser::frmHelpBrowser(Registry_Routines& settings, QWidget* parent)
    : QDialog(parent), model_(settings), browser_(new QTextBrowser(this)), net_(new QNetworkAccessManager(this)) {
    setObjectName("frmHelpBrowser");
    setWindowTitle(QString::fromStdString(model_.form.Caption()));
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    browser_->setObjectName("WebBrowser1");
    // Links are followed by this window, over the web only.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (link.toString().startsWith('#')) {
            browser_->scrollToAnchor(link.fragment());
            return;
        }
        // Relative links need the current address as base: "b.html" on a page under /help/ loads
        // /help/b.html.
        Navigate(url_.resolved(link));
    });
    setMinimumSize(120, 90);
    // The model must be loaded before its size is read. A hidden dialog gets its resize event only
    // when shown, so applyModel is called directly to place the browser before then.
    model_.Form_Load();
    resize(Px(model_.form.Width()), Px(model_.form.Height()));
    applyModel();
}

frmHelpBrowser::~frmHelpBrowser() {
    if (reply_) reply_->abort();
}

void frmHelpBrowser::applyModel() {
    browser_->setGeometry(Px(model_.WebBrowser1.Left()), Px(model_.WebBrowser1.Top()), Px(model_.WebBrowser1.Width()),
                          Px(model_.WebBrowser1.Height()));
}

void frmHelpBrowser::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    model_.form.setWidth(e->size().width() * kTwipsPerPixel);
    model_.form.setHeight(e->size().height() * kTwipsPerPixel);
    model_.Form_Resize();
    applyModel();
}

void frmHelpBrowser::done(int r) {
    // Accepting, rejecting and closing the dialog all lead here; the flag keeps the size from
    // being saved twice.
    if (!unloaded_) {
        unloaded_ = true;
        if (reply_) reply_->abort();
        model_.form.setWidth(width() * kTwipsPerPixel);
        model_.form.setHeight(height() * kTwipsPerPixel);
        model_.Form_Unload();
    }
    QDialog::done(r);
}

void frmHelpBrowser::showError(const QUrl& url, const QString& why) {
    // Both values go in with one arg call, so an address containing "%2F" does not have its "%2"
    // taken for the second placeholder.
    const QString page = QStringLiteral(
                             "<html><body><h2>The page could not be shown</h2>"
                             "<p>Address: <tt>%1</tt></p><p>%2</p>"
                             "<p>Check the network connection, or use Quillon Help from the Help menu.</p>"
                             "</body></html>")
                             .arg(url.toString().toHtmlEscaped(), why.toHtmlEscaped());
    browser_->setHtml(page);
    emit pageShown(false);
}

void frmHelpBrowser::Navigate(const QUrl& url) {
    if (reply_) {
        // abort emits finished, so the handlers are disconnected first; otherwise the old request
        // would put up an error page. With them gone, deleteLater has to be called here.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    url_ = url;
    if (!IsWeb(url)) {
        showError(url, "Only web addresses (http or https) are shown here.");
        return;
    }
    browser_->setHtml(QStringLiteral("<p>Loading %1 ...</p>").arg(url.toString().toHtmlEscaped()));
    QNetworkRequest req(url);
    // Redirects are followed, but not from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(30000);
    QNetworkReply* reply = net_->get(req);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // Disconnecting before abort keeps the finished handler from showing a second error page
        // and emitting pageShown twice.
        if (received > kMaxPageBytes) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            showError(url_, "The page is too large.");
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != reply_) return;
        if (reply->error() != QNetworkReply::NoError) {
            showError(url_, reply->errorString());
            return;
        }
        const QUrl finalUrl = reply->url();
        const QByteArray body = reply->readAll();
        // After a redirect this differs from the address asked for, and relative links must
        // resolve against the final one.
        url_ = finalUrl;
        // QTextBrowser runs no scripts and loads no remote images.
        browser_->setHtml(QString::fromUtf8(body));
        emit pageShown(true);
    });
}

}  // namespace quillon::qt
