#pragma once
// The messages of one folder, in the order of its listing.
#include <memory>
#include <string>

#include "store/MailStore.h"
#include "store/maildir/MaildirStore.h"
#include "store/maildir/SummaryReadAhead.h"

namespace quillon::maildir {

class MaildirItems : public MailItems {
public:
    MaildirItems(std::shared_ptr<MaildirStore> store, std::string folderId)
        : store_(std::move(store)), folderId_(std::move(folderId)) {}

    [[nodiscard]] int32_t Count() override { return int32_t(store_->Files(folderId_).size()); }
    [[nodiscard]] std::shared_ptr<MailItem> Item(int32_t index) override;
    void Remove(int32_t index) override { store_->RemoveItem(folderId_, index); }

private:
    std::shared_ptr<MaildirStore> store_;
    std::string folderId_;
    // Started once items are asked for in order (the loading run does).
    std::unique_ptr<SummaryReadAhead> readAhead_;
    int32_t last_ = 0;
};

}  // namespace quillon::maildir
