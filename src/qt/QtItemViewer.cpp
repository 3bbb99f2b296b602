/*
 * Shows a message in a window of its own: headers on top, the text below and, if there are any,
 * the attachments last. Each call opens another window without a parent, which frees itself when
 * closed; lastWindow follows the newest and reads null once that one is gone. The message goes in
 * as plain text, so markup in it shows as typed.
 */
#include "qt/QtItemViewer.h"

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "qt/QtPlacement.h"

namespace quillon::ui::qt {

// The unit changes at 1024: 1023 gives "1023 bytes" and 1536 gives "1.5 KB". Rounding comes after
// the choice of unit, so 1048575 reads "1024.0 KB".
std::string QtItemViewer::AttachmentLine(const MessageText::Attachment& a) {
    char size[32];
    if (a.size < 1024) std::snprintf(size, sizeof size, "%lld bytes", static_cast<long long>(a.size));
    else if (a.size < 1024 * 1024) std::snprintf(size, sizeof size, "%.1f KB", a.size / 1024.0);
    else std::snprintf(size, sizeof size, "%.1f MB", a.size / (1024.0 * 1024.0));
    return a.name + " (" + (a.type.empty() ? std::string("unknown type") : a.type) + ", " + size + ")";
}

void QtItemViewer::ShowMessage(const MessageText& t) {
    auto* win = new QWidget(nullptr, Qt::Window);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setObjectName("ItemViewer");
    win->setWindowTitle(QString::fromStdString(t.subject.empty() ? std::string("(no subject)") : t.subject));
    auto* lay = new QVBoxLayout(win);
    auto* head = new QPlainTextEdit(win);
    head->setObjectName("headers");
    head->setReadOnly(true);
    head->setPlainText(QString::fromStdString(t.headers));
    head->setMaximumHeight(head->fontMetrics().lineSpacing() * 6 + 12);
    auto* body = new QPlainTextEdit(win);
    body->setObjectName("body");
    body->setReadOnly(true);
    // An appointment's times and place come first; its description is the
    // body when the message has no text of its own.
    std::string text = t.body;
    if (!t.event.empty()) {
        text = t.event;
        // The body is added only when the event text does not contain it already, so a description
        // is not shown twice.
        if (!t.body.empty() && t.event.find(t.body) == std::string::npos) text += "\n" + t.body;
    }
    body->setPlainText(QString::fromStdString(text));
    lay->addWidget(head);
    lay->addWidget(body, 1);
    if (!t.attachments.empty()) {
        std::string lines = "Attachments:";
        for (const auto& a : t.attachments) lines += "\n  " + AttachmentLine(a);
        auto* list = new QPlainTextEdit(win);
        list->setObjectName("attachments");
        list->setReadOnly(true);
        list->setPlainText(QString::fromStdString(lines));
        // One line for the heading and up to six for attachments: 2 give 3 rows, 10 give 7 and the
        // rest scrolls.
        const int rows = static_cast<int>(std::min<size_t>(t.attachments.size(), 6)) + 1;
        list->setMaximumHeight(list->fontMetrics().lineSpacing() * rows + 12);
        lay->addWidget(list);
    }
    win->resize(700, 520);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), win);
    QObject::connect(close, &QShortcut::activated, win, &QWidget::close);
    PlaceOver(*win, nullptr);
    win->show();
    lastWindow = win;
}

}  // namespace quillon::ui::qt
