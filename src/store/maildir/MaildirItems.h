#pragma once
// The messages of one folder, in the order of its listing.
#include <memory>
#include <string>

#include "store/MailStore.h"
#include "store/maildir/MaildirStore.h"
#include "store/maildir/SummaryReadAhead.h"

namespace quillon::maildir {

class MaildirItem;

class MaildirItems : public MailItems {
public:
    MaildirItems(std::shared_ptr<MaildirStore> store, std::string folderId)
        : store_(std::move(store)), folderId_(std::move(folderId)) {}

    [[nodiscard]] int32_t Count() override { return int32_t(store_->Count(folderId_)); }
    [[nodiscard]] std::shared_ptr<MailItem> Item(int32_t index) override;
    void Remove(int32_t index) override { store_->RemoveItem(folderId_, index); }
    // The read-ahead's summaries, item by item in listing order: a walk by
    // batches is the same walk as one by Item().
    [[nodiscard]] std::vector<ListedItem> Summaries(int32_t first, int32_t max) override;
    void SummariesInto(int32_t first, int32_t max, std::vector<ListedItem>& out) override;
    [[nodiscard]] std::vector<std::string> EntryIDs(int32_t first, int32_t max) override;

private:
    // Steps to item `index`: false past the end of the listing; else `file`
    // is the file listed there and the result the summary read ahead from
    // it (null when there is none: the caller reads the file). Both are
    // valid until the next call into the store.
    // With `useKnown`, `known` is what a move of ours carried for that file
    // (null when nothing: then as above); such files are not read ahead.
    [[nodiscard]] bool Step(int32_t index, ListedRef& file, const ItemSummary*& ready, bool useKnown,
                            MaildirStore::CarriedItems::Entry*& known);
    void Fill(int32_t first, int32_t max, std::vector<ListedItem>& out, bool useKnown);

    std::shared_ptr<MaildirStore> store_;
    std::string folderId_;
    // Started once items are asked for in order (the loading run does).
    std::unique_ptr<SummaryReadAhead> readAhead_;
    int32_t last_ = 0;
    int64_t passedUpTo_ = 0;                         // looked at for the read-ahead up to here (carried ones left out)
    MaildirStore::CarriedItems* carried_ = nullptr;  // what the last Step looked in
};

}  // namespace quillon::maildir
