#pragma once
// One open IMAP account: its folder tree as last listed, a snapshot of each
// read folder's UIDs with the summaries fetched so far, and every change
// made through it. Used from one thread.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/MailStore.h"
#include "store/imap/ImapAccount.h"
#include "store/imap/ImapPieces.h"
#include "store/imap/ImapSession.h"

namespace quillon::imap {

struct ImapNode {
    std::string id;      // the mailbox's name on the server; "" for the account's top folder
    std::string parent;  // empty for the top folder
    std::string name;    // shown
    bool noselect = false;
    bool exists = true;  // false: only implied by a child's name
    Role role = Role::None;
    MailboxStatus status;
    std::vector<std::string> children;
};

struct CachedSummary {
    ListedItem item;  // Index and EntryID filled when handed out
    std::string messageId;
    int64_t internalDate = 0;
    uint32_t size = 0;
};

struct Snapshot {
    bool taken = false;
    uint32_t uidValidity = 0;
    std::vector<uint32_t> uids;  // in the server's order, taken at the first read
    std::unordered_map<uint32_t, CachedSummary> summaries;
    std::string readError;
    size_t fetchRuns = 0;  // summary fetches so far: a listing reading on gets more chunks at a time
};

class ImapStore : public std::enable_shared_from_this<ImapStore> {
public:
    ImapStore(const ImapAccount& account, std::shared_ptr<LoginHost> login, std::shared_ptr<ItemViewer> viewer,
              SessionOptions options);

    [[nodiscard]] const std::string& Url() const { return url_; }
    [[nodiscard]] ItemViewer* Viewer() const { return viewer_.get(); }
    [[nodiscard]] const std::string& BinId() const { return bin_; }
    [[nodiscard]] const std::string& InboxId() const { return inbox_; }
    [[nodiscard]] const std::string& SentId() const { return sent_; }

    // A working session, logged in again when the last one broke.
    ImapSession& Session();
    // Lists the mailboxes again; snapshots of folders still there are kept
    // unless their UIDVALIDITY changed.
    void ReadTree();
    [[nodiscard]] ImapNode& Get(const std::string& id);  // throws NotFound
    [[nodiscard]] ImapNode* Find(const std::string& id);

    Snapshot& Snap(const std::string& folderId);
    // Summary of UID `uid` of the folder, fetched with its neighbours.
    [[nodiscard]] const CachedSummary* Summary(const std::string& folderId, size_t position);
    [[nodiscard]] std::vector<ListedItem> Summaries(const std::string& folderId, int32_t first, int32_t max);
    [[nodiscard]] std::string EntryIdOf(const std::string& folderId, uint32_t uidValidity, uint32_t uid) const;

    void Change(const std::string& folderId, ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host);
    // MailFolder::RestoreItems: each message from the bin back to the
    // mailbox of its old EntryID (made again when gone), found by UID when
    // the bin's UIDVALIDITY is the one recorded, else by its Message-ID.
    void RestoreItems(std::vector<ItemRestore>& batch);
    void RemoveFolder(const std::string& parentId, int32_t index);
    // Where the item with this EntryID is now; throws NotFound once it is gone.
    [[nodiscard]] MessageRef Locate(const std::string& entryId);
    // The whole message as the server has it (nothing marked read).
    [[nodiscard]] std::string Whole(const MessageRef& ref);
    // An EntryID given before a move, as it is now.
    [[nodiscard]] std::string Forwarded(const std::string& entryId) const;

    static constexpr size_t kFetchUids = 1000;     // per summary fetch
    static constexpr size_t kSetBytes = 1000;      // longest UID set sent
    static constexpr size_t kFetchAhead = 8;       // summary fetches in flight at most
    static constexpr size_t kFetchRunChunks = 32;  // summary fetches per run at most
    // Calendar items' starts in flight at most: their replies are mostly a
    // few KB, and through 20 ms of round trip eight at a time left the line
    // idle between them.
    static constexpr size_t kStartsAhead = 32;
    // Moved per command at most: Dovecot re-reads the folder for every
    // expunging command (about 0.25 s at 100,000 messages), so four MOVEs
    // of 5,000 took half as long again as one of 20,000.
    static constexpr size_t kMoveUids = 20000;
    static constexpr size_t kParseWorkers = 4;                            // replies parsed at once at most
    static constexpr uint32_t kStartBytes = 2 * 1024 * 1024 + 64 * 1024;  // what the summary reader may look at

private:
    void FetchChunk(const std::string& folderId, Snapshot& snap, size_t position);
    void FetchChunkOnce(const std::string& folderId, Snapshot& snap, size_t position);
    void ReadTreeOnce();
    void EnsureBin();
    // Throws a folder's error when the messages under `uids` are no longer those of `messageIds`.
    [[noreturn]] void Stale(const std::string& folderId, const std::string& how);
    void CheckSameMessages(const std::string& folderId, const std::vector<uint32_t>& uids,
                           const std::map<uint32_t, std::string>& messageIds);
    void ChangeChunk(const std::string& folderId, bool destroy, const std::vector<uint32_t>& uids,
                     const std::map<uint32_t, std::string>& messageIds, std::map<uint32_t, std::string>& newIds,
                     std::map<uint32_t, std::string>& failed);
    void Recover(const std::string& folderId, bool destroy, const std::vector<uint32_t>& uids, uint32_t binNext,
                 uint32_t validity, const std::map<uint32_t, std::string>& messageIds,
                 std::map<uint32_t, std::string>& newIds, std::map<uint32_t, std::string>& failed);
    // The bin's messages from `fromUid` on, by Message-ID, UIDs ascending.
    [[nodiscard]] std::map<std::string, std::deque<uint32_t>> ArrivalsInBin(uint32_t fromUid);
    void Forget(const std::string& folderId, const std::set<uint32_t>& gone);

    ImapAccount account_;
    std::shared_ptr<LoginHost> login_;
    std::shared_ptr<ItemViewer> viewer_;
    SessionOptions options_;
    std::string url_;
    std::unique_ptr<ImapSession> session_;
    std::string prefix_;
    char delimiter_ = '/';
    std::map<std::string, ImapNode> nodes_;
    std::string inbox_, bin_, sent_;
    std::map<std::string, Snapshot> snaps_;
    std::unordered_map<std::string, std::string> forward_;
    // The Message-ID of each copy moved into the bin, by its EntryID there.
    std::unordered_map<std::string, std::string> movedIds_;
};

// The URL an account goes by, as ImapAccount::Url writes it.
[[nodiscard]] std::string AccountUrl(const ImapAccount& account);

// Opens the account with session options of the caller's (tests).
[[nodiscard]] std::shared_ptr<MailFolder> OpenImapStoreWith(const ImapAccount& account,
                                                            std::shared_ptr<LoginHost> login,
                                                            std::shared_ptr<ItemViewer> viewer, SessionOptions options);

}  // namespace quillon::imap
