/*
 * Declares a subfolder collection that keeps the parent's id instead of a list, so Count() and
 * Item() follow the store's tree as it changes.
 */
#pragma once
// The subfolders of one folder of a Maildir store.
#include <memory>
#include <string>

#include "store/MailStore.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

class MaildirFolders : public MailFolders {
public:
    MaildirFolders(std::shared_ptr<MaildirStore> store, std::string parentId)
        : store_(std::move(store)), parentId_(std::move(parentId)) {}

    [[nodiscard]] int32_t Count() override;
    [[nodiscard]] std::shared_ptr<MailFolder> Item(int32_t index) override;
    // The position goes to the store together with the parent's id, as the store owns the tree.
    void Remove(int32_t index) override { store_->RemoveFolder(parentId_, index); }

private:
    std::shared_ptr<MaildirStore> store_;
    std::string parentId_;
};

}  // namespace quillon::maildir
