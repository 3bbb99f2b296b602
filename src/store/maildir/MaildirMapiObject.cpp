/*
 * Answers a single property, the sender's name; an unknown tag is refused before readability is
 * looked at.
 */
#include "store/maildir/MaildirMapiObject.h"

namespace quillon::maildir {

std::string MaildirMapiObject::GetProp(uint32_t tag) {
    if (tag != PR_SENDER_NAME_A) throw AppError(ErrNo::NotFound, "Maildir", "Property not found");
    if (!readable_) throw AppError(ErrNo::IoFailure, "Maildir", "The message cannot be read");
    return senderName_;
}

}  // namespace quillon::maildir
