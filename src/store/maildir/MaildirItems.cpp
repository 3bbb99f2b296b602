#include "store/maildir/MaildirItems.h"

#include "store/maildir/MaildirItem.h"

#include <algorithm>

namespace quillon::maildir {

std::shared_ptr<MailItem> MaildirItems::Item(int32_t index) {
    ListedRef file;
    const ItemSummary* ready = nullptr;
    MaildirStore::CarriedItems::Entry* known = nullptr;
    if (!Step(index, file, ready, false, known)) throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    ItemLocation loc{folderId_, ListedFile(file)};
    if (ready) return std::make_shared<MaildirItem>(store_, std::move(loc), *ready);
    return std::make_shared<MaildirItem>(store_, std::move(loc));
}

std::vector<ListedItem> MaildirItems::Summaries(int32_t first, int32_t max) {
    // Read from the files: a caller's copy of an item may lack what it never kept.
    std::vector<ListedItem> out;
    Fill(first, max, out, false);
    return out;
}

void MaildirItems::SummariesInto(int32_t first, int32_t max, std::vector<ListedItem>& out) {
    Fill(first, max, out, true);
}

void MaildirItems::Fill(int32_t first, int32_t max, std::vector<ListedItem>& out, bool useKnown) {
    if (first < 1) throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    const size_t want = size_t(std::max(max, 0));
    size_t n = 0;
    for (int32_t i = first; n < want; ++i, ++n) {
        ListedRef file;
        const ItemSummary* ready = nullptr;
        MaildirStore::CarriedItems::Entry* known = nullptr;
        if (!Step(i, file, ready, useKnown, known)) break;
        if (n == out.size()) out.emplace_back();
        if (known) {
            ListedItem& l = out[n];
            // Step found it in the store's carried items, still valid here.
            store_->TakeCarried(*carried_, *known, l);
            l.Index = i;
            l.EntryID.assign(file.entryId);
            l.Unread = UnreadByName(file.file);
        } else if (ready) FillListed(out[n], i, file.entryId, UnreadByName(file.file), *ready);
        else out[n] = MaildirItem(store_, ItemLocation{folderId_, ListedFile(file)}).Listed(i);
    }
    out.resize(n);
}

std::vector<std::string> MaildirItems::EntryIDs(int32_t first, int32_t max) {
    if (first < 1) throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    const ListedNames& files = store_->Files(folderId_);
    std::vector<std::string> out;
    for (size_t i = size_t(first) - 1; i < files.size() && out.size() < size_t(std::max(max, 0)); ++i)
        out.emplace_back(files[i].entryId);
    return out;
}

bool MaildirItems::Step(int32_t index, ListedRef& file, const ItemSummary*& ready, bool useKnown,
                        MaildirStore::CarriedItems::Entry*& known) {
    ready = nullptr;
    known = nullptr;
    const bool inOrder = last_ > 0 && index == last_ + 1;
    // A walk in order looks at the directories every few milliseconds
    // rather than per item; a jump always looks.
    const ListedNames& files = inOrder ? store_->FilesForWalk(folderId_) : store_->Files(folderId_);
    if (index < 1 || size_t(index) > files.size()) return false;
    file = files[size_t(index) - 1];
    last_ = index;
    MaildirStore::CarriedItems* carried = carried_ = useKnown ? store_->CarriedIn(folderId_) : nullptr;
    if (carried) known = carried->Find(file, MaildirStore::CarriedItems::kTaking);
    if (!inOrder) {
        if (readAhead_) readAhead_->Reset();
        passedUpTo_ = 0;
        return true;
    }
    if (!readAhead_) readAhead_ = std::make_unique<SummaryReadAhead>(store_->Readers());
    // Only a summary of the very file listed at this position now is used.
    if (!known) {
        ready = readAhead_->Take(index, file.sub, file.file);
        if (!ready && readAhead_->QueuedUpTo() == 0) passedUpTo_ = 0;  // dropped: queued again from here
    }
    // Carried files are passed over once, not at every step.
    int64_t next = std::max({readAhead_->QueuedUpTo(), passedUpTo_, int64_t(index)}) + 1;
    if (size_t n = readAhead_->Wanted(); n > 0 && next <= int64_t(files.size())) {
        // One descriptor of the folder per stretch, the workers' own: the
        // store's may be closed while they read.
        std::shared_ptr<const UniqueFd> dir;
        for (; n > 0 && next <= int64_t(files.size()); --n, ++next) {
            const ListedRef f = files[size_t(next) - 1];
            if (carried && carried->Find(f, MaildirStore::CarriedItems::kLooking)) continue;  // nothing to read
            if (!dir) dir = std::make_shared<const UniqueFd>(store_->DupMessageDirFd(folderId_));
            if (!*dir) break;
            readAhead_->Queue(next, dir, f.sub, f.file);
        }
        passedUpTo_ = next - 1;
    }
    readAhead_->Flush();
    return true;
}

}  // namespace quillon::maildir
