#include "store/maildir/MaildirItems.h"

#include "store/maildir/MaildirItem.h"

namespace quillon::maildir {

std::shared_ptr<MailItem> MaildirItems::Item(int32_t index) {
    const auto& files = store_->Files(folderId_);
    if (index < 1 || size_t(index) > files.size())
        throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    return std::make_shared<MaildirItem>(store_, ItemLocation{folderId_, files[size_t(index) - 1]});
}

}  // namespace quillon::maildir
