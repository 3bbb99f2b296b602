#pragma once
// One open Maildir store: its folder tree, the listing of every folder, an
// in-memory index from EntryID to file, and every change made to it.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/MailStore.h"
#include "store/maildir/BaseNameClaims.h"
#include "store/maildir/DirSyncer.h"
#include "store/maildir/FolderNode.h"
#include "store/maildir/MaildirLayout.h"
#include "store/maildir/SideThread.h"
#include "store/maildir/SysCalls.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

class EarlyCounts;
class SummaryReaders;

class MaildirStore {
public:
    // Empty when `root` is not a directory that can be opened. `early`,
    // when given, may hold counts of this root's folders made before: those
    // still true of the folders found now are taken as if counted here.
    [[nodiscard]] static std::shared_ptr<MaildirStore> Open(const std::string& root, std::shared_ptr<SysCalls> sys,
                                                            std::shared_ptr<ItemViewer> viewer,
                                                            EarlyCounts* early = nullptr);
    MaildirStore(const MaildirStore&) = delete;
    MaildirStore& operator=(const MaildirStore&) = delete;
    ~MaildirStore();

    [[nodiscard]] const std::string& StoreID() const { return root_; }  // canonical absolute path
    [[nodiscard]] Layout layout() const { return layout_; }
    [[nodiscard]] ItemViewer* Viewer() const { return viewer_.get(); }
    [[nodiscard]] const std::string& InboxId() const { return inboxId_; }
    [[nodiscard]] const std::string& BinId() const { return binId_; }
    // The program that keeps this store in step with a server; looked at
    // once, on the first call.
    [[nodiscard]] SyncTool KeptInSyncBy();

    // Reads the folder tree from disk again; listings of known folders stay.
    void RescanFolders();
    // A new tree is about to be built: parents kept after their last folder
    // was removed (see RemoveFolder) are not shown in it.
    void ForgetKeptParents();
    [[nodiscard]] FolderNode* Find(const std::string& id);
    // Throws AppError (NotFound) when the folder is gone.
    [[nodiscard]] FolderNode& Get(const std::string& id);

    // The folder's message files as they are now (empty for a folder that
    // holds none).
    [[nodiscard]] const ListedNames& Files(const std::string& folderId);
    // How many files the folder holds, the same number its listing holds.
    // A folder not listed yet is counted instead (every folder not listed
    // yet at once, side by side on worker threads), and listed when its
    // files are asked for.
    [[nodiscard]] size_t Count(const std::string& folderId);
    // Same, for a caller walking the folder item by item: the directories
    // are looked at again only when the last look is older than a few
    // milliseconds, which a walk cannot tell from a change made just after.
    [[nodiscard]] const ListedNames& FilesForWalk(const std::string& folderId);
    // Why the folder could not be read (its directory, cur/ or new/) at the
    // last look; empty when it could.
    [[nodiscard]] std::string ReadError(const std::string& folderId);
    // Where the item with this EntryID is now; throws NotFound once it is gone.
    [[nodiscard]] ItemLocation FindItem(const std::string& entryId);
    // The listed message again, after another client renamed it (flags, new/
    // to cur/). Throws NotFound when it is gone, and refuses to guess when
    // several files carry its base name.
    [[nodiscard]] ItemLocation Relocate(const ItemLocation& was);
    // The folder's directory, through which its message files are read by
    // their names below it (NameInFolder), so that a folder whose path is
    // longer than PATH_MAX is read too. -1 with errno set when it cannot be
    // opened; valid until the next call into the store.
    [[nodiscard]] int MessageDirFd(const std::string& folderId);
    // Same, as a descriptor of the caller's own (worker threads read
    // through it while the store goes on and closes its own).
    [[nodiscard]] UniqueFd DupMessageDirFd(const std::string& folderId);
    // The threads that read summaries ahead for the store's folders: made
    // when none are in use, shared while any collection holds them, gone
    // with the last (their caches and arenas with them).
    [[nodiscard]] std::shared_ptr<SummaryReaders> Readers();
    // The listed file's name below its folder's directory: "cur/<file>".
    [[nodiscard]] static std::string NameInFolder(const ListedRef& f);
    [[nodiscard]] static std::string NameInFolder(const ItemLocation& loc) { return NameInFolder(loc.file.ref()); }
    // The folder directory `dirPath` below the root `rootFd`, opened for
    // reading without following a link (invalid with errno set when it
    // cannot be); safe on any thread.
    [[nodiscard]] static UniqueFd OpenFolderDir(int rootFd, const std::string& dirPath);

    // Moves the message into Deleted Items (created when missing); inside
    // Deleted Items it is unlinked. `loc` follows the file.
    // `firstRenameErr` >= 0: the rename into Deleted Items under the file's
    // own name was made already (by the batch's rename thread) and failed
    // with that errno; the move goes on from there.
    void DeleteItem(ItemLocation& loc, std::string* before = nullptr, int firstRenameErr = -1);
    // Unlinks message `index` (1-based) of the folder.
    void RemoveItem(const std::string& folderId, int32_t index);
    // MailFolder::ChangeItems for folder `folderId`: DeleteItem or an unlink
    // per listed item, in order, the directories synced at the end (within
    // the usual 200 ms), never per item.
    void ChangeItems(const std::string& folderId, ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host);
    // MailFolder::RestoreItems: each item's file from Deleted Items back to
    // the path it had (its folder made again when gone), never over a file:
    // on a clash it takes a new base name. The journal's paths are checked
    // to be a folder's cur/ or new/ inside this store.
    void RestoreItems(std::vector<ItemRestore>& batch);
    // Removes subfolder `index` (1-based) of the folder with all it holds.
    void RemoveFolder(const std::string& parentId, int32_t index);
    // Syncs the directories changed since the last sync.
    void SyncDirs();
    // Removes what copies of ours left in Deleted Items' tmp/ when a run was
    // killed: files named by CopyTmpName whose run is no longer running, or
    // older than 36 hours. Other programs' files there are never touched (a
    // copy is renamed into cur/ before its source goes, so a leftover is never
    // the only copy of a message). Returns how many were removed.
    int RemoveCopyLeftovers();

    // What callers knew of the items moved into a folder in this session
    // (ItemChange::Known), by the name each has in the folder's cur/: kept
    // while the folder's listing is the one those moves were appended to,
    // i.e. nothing but our own changes touched the folder since (the
    // listing's own rule). A file found changed is read as any other.
    struct CarriedItems {
        struct Hash {
            using is_transparent = void;
            size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
        };
        struct Entry {
            std::string file;
            ListedItem item;
            bool taken = false;
        };
        // Scans in listing order, each with its own place (a reload's
        // read-ahead runs ahead of its takes).
        enum Scan { kLooking, kTaking };
        uint64_t reads = 0;  // the listing's reads when they were kept
        // In the order they were moved in, the listing's order (a deque: no
        // moving them all as it grows).
        std::deque<Entry> entries;
        std::unordered_map<std::string, size_t, Hash, std::equal_to<>> byFile;
        size_t taken = 0;
        size_t next[2] = {0, 0};
        // Not yet taken, or null. A walk in listing order meets them one
        // after the other: no hashing then.
        [[nodiscard]] Entry* Find(const ListedRef& f, Scan scan) {
            if (f.sub[0] != 'c') return nullptr;
            size_t& at = next[scan];
            size_t i = at;
            if (i >= entries.size() || entries[i].file != f.file) {
                auto it = byFile.find(f.file);
                if (it == byFile.end()) return nullptr;
                i = it->second;
            }
            at = i + 1;
            return entries[i].taken ? nullptr : &entries[i];
        }
        void Drop(std::string_view file);
        void MarkTaken(Entry& e) {
            if (!e.taken) ++taken;
            e.taken = true;
        }
    };
    // The folder's carried items while they still hold, else null (and
    // they are dropped); valid until the next call into the store.
    [[nodiscard]] CarriedItems* CarriedIn(const std::string& folderId);
    // Writes what was known of the file into `out` (all but Index, EntryID
    // and Unread, which are the listing's) and drops it.
    void TakeCarried(CarriedItems& in, CarriedItems::Entry& e, ListedItem& out);
    // How many listed items were handed back as carried (for tests).
    [[nodiscard]] uint64_t CarriedTaken() const { return carriedTaken_; }

    // A file that keeps being renamed under us is looked for again at most
    // this many times (each a read of its folder), then reported as failed.
    static constexpr int kRetries = 12;
    // A batch of moves gets this many items ready itself before its side
    // thread (a few renames' time to start) takes over.
    static constexpr size_t kReadyHere = 3;
    // A walk or a run of changes looks at a folder's directories again only
    // when the last look is older than this: a change made within it cannot
    // be told from one made just after.
    static constexpr int64_t kLookNs = 5'000'000;

private:
    MaildirStore() = default;

    [[nodiscard]] std::string FolderDir(const FolderNode& n) const;
    [[nodiscard]] UniqueFd OpenDir(const std::string& rel);  // through the seam, no symlinks
    bool RefreshFolder(const std::string& id);
    // RefreshFolder unless the folder was looked at within kLookNs.
    bool RefreshIfOld(const std::string& id);
    void RefreshAll();
    void CountUnlisted();
    void TakeEarlyCounts(EarlyCounts& early);
    // Before a folder's first listing, the folders counted before it are
    // listed: a base name then goes to the same folder as if each had been
    // listed when counted (see BaseNameClaims).
    void ListCountedBefore(const FolderNode& n);
    std::vector<std::string> countOrder_;  // folders by their first count
    size_t countListed_ = 0;               // countOrder_[0, countListed_) are listed (or gone)
    void EnsureIndexed();
    void Index(const std::string& folderId, const ListedRef& f);
    void Unindex(const std::string& folderId, const ListedRef& f);
    [[nodiscard]] std::optional<ItemLocation> Lookup(const std::string& entryId);
    void UnlinkItem(ItemLocation& loc);
    // The item listed as `entryId` in this very folder now; NotFound when
    // it is not (gone, or moved to another folder by another client).
    [[nodiscard]] ItemLocation ListedIn(const std::string& folderId, const std::string& entryId);
    // How far a failure in folder `folderId` reaches: the store's root or
    // the folder's directory gone, or only the one item.
    [[nodiscard]] bool RootGone() const;
    [[nodiscard]] ErrorScope ScopeOf(const AppError& e, const std::string& folderId);
    void ForgetListed(const ItemLocation& loc);
    // Keeps `known` for the file a move of ours just put at `moved`.
    void Carry(const ItemLocation& moved, ListedItem&& known);
    std::unordered_map<std::string, CarriedItems> carried_;  // by folder
    uint64_t carriedTaken_ = 0;
    void AddListed(const ItemLocation& loc);
    [[nodiscard]] std::string EnsureBin();
    // A message's flags for folder `toId`, its keyword letters translated
    // through both folders' dovecot-keywords files.
    [[nodiscard]] std::string KeywordFlags(const std::string& fromId, const std::string& toId,
                                           const std::string& flags);
    void MarkDirty(const std::string& rel);
    void RestoreKeptParents();
    // Takes the removed folder and its subfolders out of Dovecot's
    // subscriptions file, the way Dovecot rewrites it.
    void DropSubscriptions(const std::string& folderId);
    void MaybeSync();
    void RestoreOne(ItemRestore& r);
    // Throws why the item is not in Deleted Items: moved elsewhere by
    // another client (found by base name), else gone for good.
    [[noreturn]] void NotInBin(const ItemRestore& r);
    bool restoreLooked_ = false;  // an undo looked at every folder for an item not found
    // The folder directory `rel` (checked, made with tmp/ new/ cur/ when
    // missing), opened without following a link.
    [[nodiscard]] UniqueFd MakeFolderDir(const std::string& rel);

    std::shared_ptr<SysCalls> sys_;
    std::weak_ptr<SummaryReaders> readers_;
    std::shared_ptr<ItemViewer> viewer_;
    std::string root_;     // canonical absolute path
    std::string topName_;  // the root directory's base name
    UniqueFd rootFd_;
    dev_t dev_ = 0;
    Layout layout_ = Layout::Nested;
    std::map<std::string, FolderNode> nodes_;
    std::string inboxId_;
    std::string binId_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<ItemLocation>, NameHash, std::equal_to<>> index_;
    std::unordered_map<std::string, std::string> forward_;  // EntryID -> new EntryID after a move
    BaseNameClaims claims_;                                 // keeps EntryIDs unique where base names repeat
    bool indexed_ = false;  // the index is built on the first look-up, kept from then on
    std::optional<SyncTool> syncTool_;
    // Each folder's directory, opened once for the looks at its cur/ and new/
    // (kept until the folders are read again).
    std::unordered_map<std::string, UniqueFd> lookFds_;
    static constexpr size_t kMaxLookFds = 256;
    // Beyond kMaxLookFds: the last one opened, kept while the same folder is
    // asked for (its items are read through it), replaced by another's.
    UniqueFd spareLookFd_;
    std::string spareLookId_;
    // -1 when the directory cannot be opened (errno set).
    [[nodiscard]] int DirFdOf(const std::string& id, const FolderNode& n);
    // The folder's directory opened anew (-1 with errno set); safe on any thread.
    [[nodiscard]] UniqueFd OpenLookDir(const FolderNode& n) const;
    // Directories changed in the current batch, by path inside the store,
    // opened once for the batch; closed when the batch is synced.
    std::unordered_map<std::string, UniqueFd> changeFds_;
    [[nodiscard]] int ChangeDirFd(const std::string& rel);  // -1 with errno set
    std::set<std::string> dirty_;
    // The books of a file moved into Deleted Items as `placed`; `base` is
    // its base name where it was.
    void TakeMoved(ItemLocation& loc, const std::string& binId, const std::string& srcRel, const std::string& curRel,
                   const std::string& base, const std::string& placed, bool copied, std::string* before);
    // Where MoveAhead left a batch to the item-by-item loop.
    struct AheadStop {
        size_t asked = 0;  // items whose Cancelled question was asked (and answered no)
        size_t cancelledAt = size_t(-1);
        int renameErr = -1;  // the next item's rename failed with this errno (-1: not tried)
        std::string file;    // ... for this file
        const char* sub = "";
    };
    // The first items of a batch of moves, their renames on the rename
    // thread: returns how many are done with.
    size_t MoveAhead(const std::string& folderId, std::vector<ItemChange>& batch, BatchHost& host, AheadStop& ahead);
    // Maildir++ parents that held only folders and lost the last of them to
    // a removal of ours: shown until removed themselves or a new tree is built.
    std::set<std::string> keptParents_;
    std::chrono::steady_clock::time_point lastSync_{};
    bool inBatch_ = false;                                  // ChangeItems runs: it syncs once at its end
    std::chrono::steady_clock::time_point lastFullLook_{};  // the last look at every folder after a miss
    std::chrono::steady_clock::duration fullLookTook_{};
    // Made on first use; last, so that they end before the descriptors and
    // the system calls they use.
    std::unique_ptr<SideThread> side_;
    std::unique_ptr<DirSyncer> syncer_;
};

}  // namespace quillon::maildir
