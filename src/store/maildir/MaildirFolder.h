/*
 * Answers questions about one folder by passing its id to the shared store; the object holds
 * nothing else, so what it returns inline comes from the store at the time of the call.
 */
#pragma once
// A folder of a Maildir store; a handle by EntryID onto the store's tree.
#include <memory>
#include <string>

#include "store/MailStore.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

class MaildirFolder : public MailFolder {
public:
    MaildirFolder(std::shared_ptr<MaildirStore> store, std::string id) : store_(std::move(store)), id_(std::move(id)) {}

    [[nodiscard]] std::string Name() override;
    [[nodiscard]] std::string EntryID() override { return id_; }
    [[nodiscard]] std::string StoreID() override { return store_->StoreID(); }
    [[nodiscard]] std::shared_ptr<MailFolders> Folders() override;
    [[nodiscard]] std::shared_ptr<MailItems> Items() override;
    [[nodiscard]] SyncTool KeptInSyncBy() override { return store_->KeptInSyncBy(); }
    [[nodiscard]] int32_t DefaultItemType() override;
    [[nodiscard]] std::shared_ptr<MailFolder> Parent() override;
    [[nodiscard]] std::string ReadError() override { return store_->ReadError(id_); }
    void ChangeItems(ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host) override {
        store_->ChangeItems(id_, kind, batch, host);
    }
    // Unlike ChangeItems, this passes no folder id: the store works from the batch alone.
    void RestoreItems(std::vector<ItemRestore>& batch) override { store_->RestoreItems(batch); }
    [[nodiscard]] MaildirStore& Store() const { return *store_; }

private:
    // Shared ownership keeps the store alive as long as a folder handle exists, so the reference
    // from Store() holds at least that long.
    std::shared_ptr<MaildirStore> store_;
    std::string id_;
};

}  // namespace quillon::maildir
