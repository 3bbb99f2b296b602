/*
 * Reads a message's properties, text and grid row from its file, while other programs may rename
 * that file. The state shared by the methods is loc_: CurrentDir checks it against the disk and
 * may replace it, so NameInFolder(loc_) is built only after that call. Summary keeps its result in
 * summary_; Readable turns an unreadable one into an exception, while Listed puts the error in the
 * row. Body, for mail, and Display go back to the file and try once more after relocating.
 */
#include "store/maildir/MaildirItem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "store/maildir/MaildirFolder.h"
#include "store/maildir/MaildirMapiObject.h"
#include "store/maildir/MaildirNames.h"
#include "store/maildir/MessageBody.h"

namespace quillon::maildir {

int MaildirItem::CurrentDir() {
    const int dir = store_->MessageDirFd(loc_.folderId);
    struct stat st {};
    if (dir >= 0 && fstatat(dir, MaildirStore::NameInFolder(loc_).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return dir;
    // Replaces the whole location, so the descriptor is then asked for by the new folderId.
    loc_ = store_->Relocate(loc_);
    return store_->MessageDirFd(loc_.folderId);
}

const ItemSummary& MaildirItem::Summary() {
    if (summary_) return *summary_;
    ItemSummary s;
    // Another client may rename the file again between our look and the
    // read: each try finds it again, a bounded number of times.
    for (int attempt = 0; attempt < MaildirStore::kRetries && !s.readable; ++attempt) {
        int dir;
        try {
            dir = CurrentDir();
        } catch (const AppError&) {
            break;  // gone: not readable
        }
        if (dir < 0) break;
        s = ReadSummaryAt(dir, MaildirStore::NameInFolder(loc_));
    }
    // Kept even when unreadable, so later calls get the same answer without another look at the
    // disk.
    summary_ = std::move(s);
    return *summary_;
}

const ItemSummary& MaildirItem::Readable() {
    const ItemSummary& s = Summary();
    if (!s.readable)
        throw AppError(ErrNo::IoFailure, "Maildir",
                       "The message " + std::string(loc_.file.entryId()) + " cannot be read");
    return s;
}

std::string MaildirItem::Body() {
    const ItemSummary& s = Readable();
    // Other classes carry their body in the summary; a mail's body is read from the file at each
    // call.
    if (s.itemClass != ItemClassNo::Mail) return s.body;
    try {
        const int dir = CurrentDir();  // may find the file under a new name
        return ReadBodyAt(dir, MaildirStore::NameInFolder(loc_));
    } catch (const AppError&) {
        loc_ = store_->Relocate(loc_);  // renamed while it was read
        return ReadBodyAt(store_->MessageDirFd(loc_.folderId), MaildirStore::NameInFolder(loc_));
    }
}

bool MaildirItem::Unread() { return UnreadByName(loc_.file.file()); }

bool UnreadByName(std::string_view name) {
    // The flags, as ParseMessageName reads them, without copying them out.
    const size_t colon = name.find(':');
    // For "m:2,FS" the search starts after "2," and finds S, so the message is read; "m:2,F" and
    // plain "m" are unread.
    if (colon == std::string_view::npos || name.substr(colon + 1, 2) != "2,") return true;
    return name.find('S', colon + 3) == std::string_view::npos;
}

void FillListed(ListedItem& l, int32_t index, std::string_view entryId, bool unread, const ItemSummary& s) {
    l.Index = index;
    // The row may have held another message, so an old error must go, as must old strings below.
    l.Error.reset();
    l.Class = s.itemClass;
    l.Subject.assign(s.subject);
    l.EntryID.assign(entryId);
    l.Unread = unread;
    l.ReceivedTime = LocalFromUtc(s.receivedTime);
    l.End = LocalFromUtc(s.end);
    l.DueDate = LocalFromUtc(s.dueDate);
    l.DateCompleted = LocalFromUtc(s.dateCompleted);
    l.LastModificationTime = LocalFromUtc(s.lastModificationTime);
    if (s.hasSender) l.SenderName.assign(s.senderName);  // as MaildirMapiObject reads it
    else l.SenderName.clear();
    if (s.itemClass != ItemClassNo::Mail) l.BodyStart.assign(s.body);
    else l.BodyStart.clear();
    l.Size = s.size;
}

ListedItem MaildirItem::Listed(int32_t index) {
    ListedItem l;
    l.Index = index;
    (void)Summary();
    // Returned in the row rather than thrown, so one bad file does not end a listing.
    if (!summary_->readable) {
        l.Error = AppError(ErrNo::IoFailure, "Maildir",
                           "The message " + std::string(loc_.file.entryId()) + " cannot be read");
        return l;
    }
    FillListed(l, index, EntryID(), Unread(), *summary_);
    summary_.reset();
    return l;
}

std::shared_ptr<MapiObject> MaildirItem::MAPIOBJECT() {
    const ItemSummary& s = Summary();
    return std::make_shared<MaildirMapiObject>(s.readable, s.hasSender ? s.senderName : std::string());
}

std::shared_ptr<MailFolder> MaildirItem::Parent() {
    (void)store_->Get(loc_.folderId);
    return std::make_shared<MaildirFolder>(store_, loc_.folderId);
}

void MaildirItem::Display() {
    ItemViewer* viewer = store_->Viewer();
    if (!viewer) throw AppError(ErrNo::IoFailure, "Maildir", "No viewer to open the message with");
    MessageText text;
    try {
        const int dir = CurrentDir();  // may find the file under a new name
        if (dir < 0)
            throw AppError(ErrNo::IoFailure, "Maildir",
                           std::string("Cannot open the message's folder: ") + std::strerror(errno));
        text = ReadMessageTextAt(dir, MaildirStore::NameInFolder(loc_));
    } catch (const AppError& e) {
        // Only NotFound counts as a rename; other errors, including the IoFailure thrown above, go
        // to the caller.
        if (e.Number != ErrNo::NotFound) throw;
        loc_ = store_->Relocate(loc_);  // renamed while it was read
        text = ReadMessageTextAt(store_->MessageDirFd(loc_.folderId), MaildirStore::NameInFolder(loc_));
    }
    // Outside the try, so an error from the viewer cannot cause a second read.
    viewer->ShowMessage(text);
}

}  // namespace quillon::maildir
