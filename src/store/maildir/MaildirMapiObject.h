#pragma once
// The property object of a message: its sender's name.
#include <string>

#include "store/MailStore.h"

namespace quillon::maildir {

class MaildirMapiObject : public MapiObject {
public:
    MaildirMapiObject(bool readable, std::string senderName)
        : readable_(readable), senderName_(std::move(senderName)) {}

    // PR_SENDER_NAME_A: empty text when the message names no sender; AppError
    // only when the message cannot be read.
    [[nodiscard]] std::string GetProp(uint32_t tag) override;

private:
    bool readable_;
    std::string senderName_;
};

}  // namespace quillon::maildir
