/*
 * Reads the help file anew for each topic, has HelpTopics cut that topic's HTML out of it and puts
 * the result in a text browser. A clicked link is turned back into a topic number and goes through
 * showTopic() again with file_, the file of the last page that was shown.
 */
#include "qt/HelpViewer.h"

#include <QFile>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "qt/QtPlacement.h"
#include "support/HelpTopics.h"

namespace quillon::qt {

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
    setObjectName("HelpViewer");
    setWindowTitle("Quillon Help");
    browser_->setObjectName("HelpText");
    // Links are topics of this file; nothing is fetched from elsewhere.
    browser_->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 520);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const auto topic = HelpTopics::TopicOfLink(url.toString().toStdString());
        if (topic) showTopic(file_, *topic);
    });
}

bool HelpViewer::showTopic(const QString& helpFile, int topic) {
    QFile f(helpFile);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const std::string html = f.readAll().toStdString();
    const auto page = HelpTopics::TopicHtml(html, topic);
    if (!page) return false;
    // Stored only once the page is found, so a failed call leaves the old page, file_ and topic_
    // in step.
    file_ = helpFile;
    topic_ = topic;
    browser_->setHtml(QString::fromStdString(*page));
    // Placed only while hidden: following a link must not move a window the user has put
    // elsewhere.
    if (!isVisible()) ui::qt::PlaceOver(*this, parentWidget());
    show();
    raise();
    activateWindow();
    return true;
}

}  // namespace quillon::qt
