#pragma once
// Opens a message file read-only: its headers and its text. HTML is shown
// as plain text; nothing is fetched from elsewhere.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "store/MailStore.h"

namespace quillon::ui::qt {

struct MessageText {
    std::string headers;  // From, To, Cc, Date, Subject lines
    std::string body;
    std::string subject;
    // An appointment's or meeting request's Start, End, Location lines and
    // its description; empty for other messages.
    std::string event;
    struct Attachment {
        std::string name, type;
        int64_t size = 0;  // decoded bytes
    };
    std::vector<Attachment> attachments;
};

class QtItemViewer : public ItemViewer {
public:
    void ShowMessageFile(int dirFd, const std::string& name) override;
    // The text the viewer shows for the message file `name` below `dirFd`
    // (AT_FDCWD: a path); throws AppError when the file cannot be read.
    [[nodiscard]] static MessageText Read(int dirFd, const std::string& name);
    [[nodiscard]] static MessageText Read(const std::string& path);
    // "report.pdf (application/pdf, 12.5 KB)".
    [[nodiscard]] static std::string AttachmentLine(const MessageText::Attachment& a);
    // The last window opened (tests).
    QPointer<QWidget> lastWindow;
};

}  // namespace quillon::ui::qt
