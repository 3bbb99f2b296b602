#pragma once
// Shows a message read-only: its headers, its text, an appointment's
// details and the list of its attachments. The store reads the message.
#include <QPointer>
#include <QWidget>
#include <string>

#include "store/MailStore.h"

namespace quillon::ui::qt {

class QtItemViewer : public ItemViewer {
public:
    void ShowMessage(const MessageText& message) override;
    // "report.pdf (application/pdf, 12.5 KB)".
    [[nodiscard]] static std::string AttachmentLine(const MessageText::Attachment& a);
    // The last window opened (tests).
    QPointer<QWidget> lastWindow;
};

}  // namespace quillon::ui::qt
