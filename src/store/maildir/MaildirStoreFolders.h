#pragma once
// The namespace's top-level folders: one per open store.
#include <memory>
#include <vector>

#include "store/MailStore.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

class MaildirStoreFolders : public MailFolders {
public:
    explicit MaildirStoreFolders(std::vector<std::shared_ptr<MaildirStore>> stores) : stores_(std::move(stores)) {}

    [[nodiscard]] int32_t Count() override { return int32_t(stores_.size()); }
    [[nodiscard]] std::shared_ptr<MailFolder> Item(int32_t index) override;
    // A store root is never removed.
    void Remove(int32_t index) override;

private:
    std::vector<std::shared_ptr<MaildirStore>> stores_;
};

}  // namespace quillon::maildir
