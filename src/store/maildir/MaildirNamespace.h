#pragma once
// The "MAPI" namespace over the open Maildir stores.
#include <memory>
#include <vector>

#include "store/MailStore.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

class MaildirNamespace : public MailNamespace {
public:
    explicit MaildirNamespace(std::vector<std::shared_ptr<MaildirStore>> stores) : stores_(std::move(stores)) {}

    // Reads every store's folder tree again, so that a new tree build sees
    // folders made by other clients.
    [[nodiscard]] std::shared_ptr<MailFolders> Folders() override;
    [[nodiscard]] std::shared_ptr<MailFolder> GetDefaultFolder(int32_t kind) override;
    // An empty storeId looks in every store.
    [[nodiscard]] std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId,
                                                          const std::string& storeId) override;

private:
    std::vector<std::shared_ptr<MaildirStore>> stores_;
};

}  // namespace quillon::maildir
