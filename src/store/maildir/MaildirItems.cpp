#include "store/maildir/MaildirItems.h"

#include "store/maildir/MaildirItem.h"

#include <algorithm>

namespace quillon::maildir {

std::shared_ptr<MailItem> MaildirItems::Item(int32_t index) {
    std::shared_ptr<MaildirItem> item = ItemAt(index);
    if (!item) throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    return item;
}

std::vector<ListedItem> MaildirItems::Summaries(int32_t first, int32_t max) {
    if (first < 1) throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    std::vector<ListedItem> out;
    out.reserve(size_t(std::clamp(max, 0, 1024)));
    for (int32_t i = first; i - first < max; ++i) {
        std::shared_ptr<MaildirItem> item = ItemAt(i);
        if (!item) break;
        out.push_back(item->Listed(i));
    }
    return out;
}

std::vector<std::string> MaildirItems::EntryIDs(int32_t first, int32_t max) {
    if (first < 1) throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    const ListedNames& files = store_->Files(folderId_);
    std::vector<std::string> out;
    for (size_t i = size_t(first) - 1; i < files.size() && out.size() < size_t(std::max(max, 0)); ++i)
        out.emplace_back(files[i].entryId);
    return out;
}

std::shared_ptr<MaildirItem> MaildirItems::ItemAt(int32_t index) {
    const bool inOrder = last_ > 0 && index == last_ + 1;
    // A walk in order looks at the directories every few milliseconds
    // rather than per item; a jump always looks.
    const ListedNames& files = inOrder ? store_->FilesForWalk(folderId_) : store_->Files(folderId_);
    if (index < 1 || size_t(index) > files.size()) return {};
    ItemLocation loc{folderId_, ListedFile(files[size_t(index) - 1])};
    last_ = index;
    if (!inOrder) {
        if (readAhead_) readAhead_->Reset();
        return std::make_shared<MaildirItem>(store_, std::move(loc));
    }
    if (!readAhead_) readAhead_ = std::make_unique<SummaryReadAhead>();
    // Only a summary of the very file listed at this position now is used.
    std::optional<ItemSummary> ready = readAhead_->Take(index, loc.file.sub(), loc.file.file());
    int64_t next = std::max<int64_t>(readAhead_->QueuedUpTo(), index) + 1;
    if (size_t n = readAhead_->Wanted(); n > 0 && next <= int64_t(files.size())) {
        // One descriptor of the folder per batch, the workers' own: the
        // store's may be closed while they read.
        auto dir = std::make_shared<const UniqueFd>(store_->DupMessageDirFd(folderId_));
        if (*dir)
            for (; n > 0 && next <= int64_t(files.size()); --n, ++next)
                readAhead_->Queue(next, dir, MaildirStore::NameInFolder(files[size_t(next) - 1]));
    }
    readAhead_->Flush();
    if (ready) return std::make_shared<MaildirItem>(store_, std::move(loc), std::move(*ready));
    return std::make_shared<MaildirItem>(store_, std::move(loc));
}

}  // namespace quillon::maildir
