#pragma once
// The one way the window logic reaches a mail store. Members carry the
// names the logic calls them by; indexes are 1-based; a failed call throws
// AppError (the caller decides whether to suppress it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/VbDate.h"

namespace quillon {

class MailFolder;
class MailFolders;
class MailItems;

// Item classes as the store reports them.
namespace ItemClassNo {
constexpr int32_t Appointment = 26;
constexpr int32_t Contact = 40;
constexpr int32_t Journal = 42;
constexpr int32_t Mail = 43;
constexpr int32_t Note = 44;
constexpr int32_t Task = 48;
constexpr int32_t TaskRequest = 49;  // 49..52
constexpr int32_t MeetingRequest = 53;
constexpr int32_t MeetingCancel = 54;
constexpr int32_t MeetingResponsePositive = 55;
constexpr int32_t MeetingResponseNegative = 56;
constexpr int32_t MeetingResponseTentative = 57;
constexpr int32_t DistList = 69;
}  // namespace ItemClassNo

// Property tag of the sender's display name (8-bit string).
constexpr uint32_t PR_SENDER_NAME_A = 0x0C1A001E;

// The message's property object, read by MapiUtils::HrGetOneProp.
class MapiObject {
public:
    virtual ~MapiObject() = default;
    // Throws AppError when the property cannot be read.
    [[nodiscard]] virtual std::string GetProp(uint32_t tag) = 0;
};

// What the loading run keeps of one item, read in one go by a listing.
struct ListedItem {
    int32_t Index = 0;  // its place in the folder's listing, 1-based
    int32_t Class = 0;
    std::string Subject;
    std::string EntryID;
    bool Unread = false;
    VbDate ReceivedTime = kNoDate, End = kNoDate, DueDate = kNoDate, DateCompleted = kNoDate,
           LastModificationTime = kNoDate;
    std::string SenderName;  // PR_SENDER_NAME_A
    std::string BodyStart;   // the body's first characters, kept for items other than mail
    int64_t Size = -1;       // bytes as the store keeps the item; -1 when unknown
    // Why the item could not be read; its other members are then empty, or
    // hold what was read before the failure.
    std::optional<AppError> Error;
};

// One item of a batch change, and what became of it.
struct ItemChange {
    std::string EntryID;     // in: the item as listed in the folder the batch is given to
    std::string NewEntryID;  // out: the item in Deleted Items after a move; empty when it was destroyed
    bool Done = false;       // out
    // out: why it was not done. Scope Folder or Store: the rest of the batch
    // was not tried; Cancelled: the host stopped the batch before this item.
    std::optional<AppError> Error;
    // out, after a move: where the binding had the item before and has it
    // now, in its own terms (Maildir: the file's path inside the store), so
    // that the move can be taken back; empty when it cannot say.
    // ({}: aggregate initialisers that stop at Error stay warning-free.)
    std::string Before{}, After{};
    // in, may be empty: the item as the caller's own cache holds it (what a
    // listing gave it). After a move a binding may keep it with the item, so
    // that the next listing of Deleted Items hands it back (SummariesInto)
    // rather than read the item again, as long as nothing else changed there.
    std::optional<ListedItem> Known{};
};

// One item to put back from Deleted Items where a move took it from.
struct ItemRestore {
    std::string EntryID;        // in: the item in Deleted Items (NewEntryID of the move)
    std::string Folder;         // in: the EntryID of the folder it was moved from
    std::string Before, After;  // in: ItemChange::Before/After of the move (may be empty)
    std::string Placed;         // out: where it is now (as Before)
    bool Done = false;          // out
    // out: why not; NotFound when it is no longer in Deleted Items.
    std::optional<AppError> Error;
};

enum class ChangeKind {
    // As MailItem::Delete: into the store's Deleted Items, or destroyed when
    // the items are in Deleted Items already.
    MoveToDeletedItems,
    // Destroyed where they are, as MailItems::Remove.
    Destroy,
};

// What a batch change asks of its caller while it runs.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    // True stops the batch; asked before each item, or before each round
    // trip of a remote binding.
    [[nodiscard]] virtual bool Cancelled() = 0;
    // Each item's outcome, in the batch's order, as soon as it is known
    // (the Maildir binding's batch of moves tells them at its end);
    // `position` is its index in the batch.
    virtual void ItemDone(const ItemChange& change, size_t position) = 0;
};

class MailItem {
public:
    virtual ~MailItem() = default;
    [[nodiscard]] virtual int32_t Class() = 0;
    [[nodiscard]] virtual std::string Subject() = 0;
    [[nodiscard]] virtual std::string EntryID() = 0;
    [[nodiscard]] virtual std::string Body() = 0;
    [[nodiscard]] virtual bool Unread() = 0;
    [[nodiscard]] virtual VbDate ReceivedTime() = 0;
    [[nodiscard]] virtual VbDate End() = 0;
    [[nodiscard]] virtual VbDate DueDate() = 0;
    [[nodiscard]] virtual VbDate DateCompleted() = 0;
    [[nodiscard]] virtual VbDate LastModificationTime() = 0;
    [[nodiscard]] virtual std::shared_ptr<MapiObject> MAPIOBJECT() = 0;
    [[nodiscard]] virtual std::shared_ptr<MailFolder> Parent() = 0;
    // Moves the item to its store's Deleted Items folder keeping its
    // EntryID; deletes it for good when it is there already.
    virtual void Delete() = 0;
    // Opens the item read-only in the program's viewer window.
    virtual void Display() = 0;
};

class MailItems {
public:
    virtual ~MailItems() = default;
    [[nodiscard]] virtual int32_t Count() = 0;
    [[nodiscard]] virtual std::shared_ptr<MailItem> Item(int32_t index) = 0;
    // Destroys item `index` (not moved to Deleted Items); later ones move down.
    virtual void Remove(int32_t index) = 0;
    // Summaries of up to `max` items from `first` on, in listing order;
    // fewer only at the end of the listing. A binding reads them in as few
    // round trips as it can and may read on ahead for the next call. An item
    // that cannot be read comes back with Error set (scope Item); an error
    // that stops the whole listing is thrown.
    [[nodiscard]] virtual std::vector<ListedItem> Summaries(int32_t first, int32_t max) = 0;
    // The same into `out` (resized to what came back), whose items' texts
    // keep their room from the last call: a walk through a folder in batches
    // then costs no allocation per item. On a throw `out` holds nothing usable.
    // An item moved here with ItemChange::Known may come back as it was known
    // then, with its EntryID and Unread as listed now (Summaries always reads).
    virtual void SummariesInto(int32_t first, int32_t max, std::vector<ListedItem>& out) {
        out = Summaries(first, max);
    }
    // The EntryIDs of up to `max` items from `first` on, without their
    // summaries (a whole folder's identities cost one round trip).
    [[nodiscard]] virtual std::vector<std::string> EntryIDs(int32_t first, int32_t max) = 0;
};

class MailFolders {
public:
    virtual ~MailFolders() = default;
    [[nodiscard]] virtual int32_t Count() = 0;
    [[nodiscard]] virtual std::shared_ptr<MailFolder> Item(int32_t index) = 0;
    // Removes folder `index` with its items and subfolders.
    virtual void Remove(int32_t index) = 0;
};

// A program that keeps a store in step with a mail server.
enum class SyncTool { None, Mbsync, OfflineImap };

class MailFolder {
public:
    virtual ~MailFolder() = default;
    [[nodiscard]] virtual std::string Name() = 0;
    [[nodiscard]] virtual std::string EntryID() = 0;
    [[nodiscard]] virtual std::string StoreID() = 0;
    [[nodiscard]] virtual std::shared_ptr<MailFolders> Folders() = 0;
    [[nodiscard]] virtual std::shared_ptr<MailItems> Items() = 0;
    // The program that keeps this folder's store in step with a server.
    [[nodiscard]] virtual SyncTool KeptInSyncBy() { return SyncTool::None; }
    // 0 mail, 1 appointment, 2 contact, 3 task, 4 journal, 5 note, 6 post
    [[nodiscard]] virtual int32_t DefaultItemType() = 0;
    // Empty for a store's top folder.
    [[nodiscard]] virtual std::shared_ptr<MailFolder> Parent() = 0;
    // Why the folder's items or subfolders could not be read (its item count
    // is then what could be read); empty when they could.
    [[nodiscard]] virtual std::string ReadError() { return {}; }
    // Applies one change to many of this folder's items, in the order given,
    // with a result per item reported to `host` as it is known. An item
    // that is no longer in this folder is not touched (error NotFound). A
    // remote binding hands the batch over in few round trips; a connection
    // lost midway is answered by asking the server what became of each item,
    // never by reporting a failure as done nor by moving an item twice.
    virtual void ChangeItems(ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host) = 0;
    // Asked of a store's top folder: puts items back from the store's
    // Deleted Items into the folders they were moved from (a folder removed
    // since is made again), never over a file of the same name, with a
    // result per item. A binding that cannot throws AppError.
    virtual void RestoreItems(std::vector<ItemRestore>& batch) {
        (void)batch;
        throw AppError(ErrNo::IoFailure, "Quillon", "This store does not offer taking a clean back");
    }
};

class MailNamespace {
public:
    virtual ~MailNamespace() = default;
    // One top-level folder per open store.
    [[nodiscard]] virtual std::shared_ptr<MailFolders> Folders() = 0;
    // 6 = the default Inbox; empty when there is none.
    [[nodiscard]] virtual std::shared_ptr<MailFolder> GetDefaultFolder(int32_t kind) = 0;
    // Throws AppError once the item is gone.
    [[nodiscard]] virtual std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId,
                                                                  const std::string& storeId) = 0;
};

class MailApplication {
public:
    virtual ~MailApplication() = default;
    // "MAPI" opens the stores; empty (or AppError) when they cannot be opened.
    [[nodiscard]] virtual std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) = 0;
};

// Attaches to the mail application: empty when there is nothing to attach to.
class MailConnector {
public:
    virtual ~MailConnector() = default;
    [[nodiscard]] virtual std::shared_ptr<MailApplication> GetObject(const std::string& path,
                                                                     const std::string& className) = 0;
    [[nodiscard]] virtual std::shared_ptr<MailApplication> CreateObject(const std::string& className) = 0;
    // One more store, opened beside the others by the next GetObject; throws
    // AppError saying why when `path` is not a store this binding can open.
    virtual void OpenStore(const std::string& path) {
        throw AppError(ErrNo::BadName, "Quillon", path + ": no store can be opened from the window here");
    }
    // Where the stores are, as given, for the next start.
    [[nodiscard]] virtual std::vector<std::string> StorePaths() const { return {}; }
};

// A message as the viewer shows it, read by the store's body reader.
struct MessageText {
    std::string headers;  // From, To, Cc, Date, Subject lines
    std::string body;     // the text; HTML turned into plain text
    std::string subject;
    // An appointment's or meeting request's Start, End, Location lines and
    // its description; empty for other messages.
    std::string event;
    struct Attachment {
        std::string name, type;
        int64_t size = 0;  // decoded bytes
    };
    std::vector<Attachment> attachments;
};

// Opens an item read-only for the user; the application provides it.
class ItemViewer {
public:
    virtual ~ItemViewer() = default;
    // The message as the store's body reader read it.
    virtual void ShowMessage(const MessageText& message) = 0;
};

}  // namespace quillon
