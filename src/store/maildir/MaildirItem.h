#pragma once
// One message file. Properties come from its summary, read once, when first
// asked for; Unread comes from the file name's flags.
#include <memory>
#include <optional>
#include <string_view>

#include "store/MailStore.h"
#include "store/maildir/ItemSummary.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

// Whether the file name's flags leave the message unread (no S flag).
[[nodiscard]] bool UnreadByName(std::string_view file);

// What a grid row takes of a readable summary, written over `l` so that its
// strings' room is used again.
void FillListed(ListedItem& l, int32_t index, std::string_view entryId, bool unread, const ItemSummary& s);

class MaildirItem : public MailItem {
public:
    MaildirItem(std::shared_ptr<MaildirStore> store, ItemLocation loc)
        : store_(std::move(store)), loc_(std::move(loc)) {}
    // With the summary already read from the file `loc` names.
    MaildirItem(std::shared_ptr<MaildirStore> store, ItemLocation loc, ItemSummary summary)
        : store_(std::move(store)), loc_(std::move(loc)), summary_(std::move(summary)) {}

    [[nodiscard]] int32_t Class() override { return Readable().itemClass; }
    [[nodiscard]] std::string Subject() override { return Readable().subject; }
    [[nodiscard]] std::string EntryID() override { return std::string(loc_.file.entryId()); }
    [[nodiscard]] std::string Body() override;
    [[nodiscard]] bool Unread() override;
    [[nodiscard]] VbDate ReceivedTime() override { return LocalFromUtc(Readable().receivedTime); }
    [[nodiscard]] VbDate End() override { return LocalFromUtc(Readable().end); }
    [[nodiscard]] VbDate DueDate() override { return LocalFromUtc(Readable().dueDate); }
    [[nodiscard]] VbDate DateCompleted() override { return LocalFromUtc(Readable().dateCompleted); }
    [[nodiscard]] VbDate LastModificationTime() override { return LocalFromUtc(Readable().lastModificationTime); }
    [[nodiscard]] std::shared_ptr<MapiObject> MAPIOBJECT() override;
    [[nodiscard]] std::shared_ptr<MailFolder> Parent() override;
    void Delete() override { store_->DeleteItem(loc_); }
    void Display() override;
    // What the loading run keeps of it, at listing position `index`; the
    // summary is handed over (the item is not asked again).
    [[nodiscard]] ListedItem Listed(int32_t index);

private:
    // The directory of the file's folder (the file is NameInFolder(loc_)
    // below it), the file found again by base name if another client
    // renamed it; -1 when the folder cannot be opened.
    [[nodiscard]] int CurrentDir();
    const ItemSummary& Summary();
    const ItemSummary& Readable();  // throws AppError when the file cannot be read

    std::shared_ptr<MaildirStore> store_;
    ItemLocation loc_;
    std::optional<ItemSummary> summary_;
};

}  // namespace quillon::maildir
