#pragma once
// Our stand-in for the compiled-help viewer: shows one topic of the HTML
// help file; links between topics stay inside the viewer.
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace quillon::qt {

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    // Shows a topic of the file (0: the contents); false when the file
    // cannot be read or has no such topic.
    bool showTopic(const QString& helpFile, int topic);
    [[nodiscard]] QTextBrowser* browser() const { return browser_; }
    [[nodiscard]] int currentTopic() const { return topic_; }

private:
    QTextBrowser* browser_;
    QString file_;
    int topic_ = -1;
};

}  // namespace quillon::qt
