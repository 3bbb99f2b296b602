#pragma once
// Opens a message file read-only: its headers and its text. HTML is shown
// as plain text; nothing is fetched from elsewhere.
#include <QPointer>
#include <QWidget>
#include <string>

#include "store/MailStore.h"

namespace quillon::ui::qt {

struct MessageText {
    std::string headers;  // From, To, Cc, Date, Subject lines
    std::string body;
    std::string subject;
};

class QtItemViewer : public ItemViewer {
public:
    void ShowMessageFile(const std::string& path) override;
    // The text the viewer shows for a message file; throws AppError when
    // the file cannot be read.
    [[nodiscard]] static MessageText Read(const std::string& path);
    // The last window opened (tests).
    QPointer<QWidget> lastWindow;
};

}  // namespace quillon::ui::qt
