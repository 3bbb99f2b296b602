/*
 * Answers questions about a folder by looking its id up in the shared store at each call.
 * Subfolders, items and the parent are returned as new handles that share the same store.
 */
#include "store/maildir/MaildirFolder.h"

#include "store/maildir/MaildirFolders.h"
#include "store/maildir/MaildirItems.h"
#include "store/maildir/MaildirNames.h"

namespace quillon::maildir {

std::string MaildirFolder::Name() { return store_->Get(id_).name; }

std::shared_ptr<MailFolders> MaildirFolder::Folders() {
    (void)store_->Get(id_);
    return std::make_shared<MaildirFolders>(store_, id_);
}

std::shared_ptr<MailItems> MaildirFolder::Items() {
    (void)store_->Get(id_);
    return std::make_shared<MaildirItems>(store_, id_);
}

int32_t MaildirFolder::DefaultItemType() { return MaildirNames::DefaultItemType(Name()); }

std::shared_ptr<MailFolder> MaildirFolder::Parent() {
    const std::string parent = store_->Get(id_).parentId;
    // An empty parent id marks a folder with nothing above it.
    if (parent.empty()) return {};
    return std::make_shared<MaildirFolder>(store_, parent);
}

}  // namespace quillon::maildir
