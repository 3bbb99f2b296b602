#pragma once
// One "MAPI" namespace over several, each holding the stores of one kind
// (a Maildir root, an IMAP account): their top folders side by side, in the
// order they were added. Stores can be added while the program runs; the
// next tree build shows them.
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"

namespace quillon {

class StoreSetNamespace : public MailNamespace {
public:
    StoreSetNamespace() = default;
    explicit StoreSetNamespace(std::vector<std::shared_ptr<MailNamespace>> members) : members_(std::move(members)) {}

    void Add(std::shared_ptr<MailNamespace> member) { members_.push_back(std::move(member)); }
    [[nodiscard]] size_t Size() const { return members_.size(); }

    // Asks every member again (a Maildir member reads its folders anew).
    [[nodiscard]] std::shared_ptr<MailFolders> Folders() override;
    // The first member's folder of that kind.
    [[nodiscard]] std::shared_ptr<MailFolder> GetDefaultFolder(int32_t kind) override;
    // The member holding store `storeId`; an empty one asks each in turn.
    [[nodiscard]] std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId,
                                                          const std::string& storeId) override;

private:
    std::vector<std::shared_ptr<MailNamespace>> members_;
    // StoreIDs of each member's top folders, as last listed.
    std::vector<std::vector<std::string>> storeIds_;
};

}  // namespace quillon
