/*
 * Hands out the top folder of an open store by 1-based position, as a new folder object that
 * shares the store, and refuses to remove any.
 */
#include "store/maildir/MaildirStoreFolders.h"

#include "store/maildir/MaildirFolder.h"

namespace quillon::maildir {

std::shared_ptr<MailFolder> MaildirStoreFolders::Item(int32_t index) {
    if (index < 1 || size_t(index) > stores_.size())
        throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    return std::make_shared<MaildirFolder>(stores_[size_t(index) - 1], MaildirLayout::kTopId);
}

void MaildirStoreFolders::Remove(int32_t index) {
    throw AppError(ErrNo::IoFailure, "Maildir", "A mail store cannot be removed");
}

}  // namespace quillon::maildir
