/*
 * Counts and hands out the children of one folder, read from the store at each call.
 */
#include "store/maildir/MaildirFolders.h"

#include "store/maildir/MaildirFolder.h"

namespace quillon::maildir {

int32_t MaildirFolders::Count() { return int32_t(store_->Get(parentId_).children.size()); }

std::shared_ptr<MailFolder> MaildirFolders::Item(int32_t index) {
    const auto& children = store_->Get(parentId_).children;
    // The first test is needed for 0, which the size comparison would let through. Index 1 is
    // children[0].
    if (index < 1 || size_t(index) > children.size())
        throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    return std::make_shared<MaildirFolder>(store_, children[size_t(index) - 1]);
}

}  // namespace quillon::maildir
