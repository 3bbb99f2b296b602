#pragma once
// One logged-in connection to an IMAP server, over libetpan's mailimap:
// the commands the store needs, each answered in our own terms. A failed
// command throws AppError; a connection that broke throws ConnectionLost,
// after which the session is spent (IsBroken).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "store/imap/ImapAccount.h"
#include "store/imap/ImapPieces.h"

struct mailimap;

namespace quillon::imap {

// The bytes under a session: a socket, TLS over it, or a script (fuzzing).
class Transport {
public:
    virtual ~Transport() = default;
    // As read(2)/write(2), -1 on error or timeout. The end of the stream
    // is -1 too: libetpan, given 0 inside a literal, asks again forever.
    virtual ssize_t Read(void* buf, size_t n) = 0;
    virtual ssize_t Write(const void* buf, size_t n) = 0;
    // The bytes read while capturing, for replies libetpan does not keep.
    void Capture(bool on) {
        capturing_ = on;
        if (on) captured_.clear();
    }
    [[nodiscard]] const std::string& Captured() const { return captured_; }

    // Why the stream was given up on our side (a literal too big to take).
    [[nodiscard]] const std::string& Refusal() const { return refusal_; }

    // Literals beyond this are refused: a server announcing gigabytes would
    // otherwise have libetpan allocate them.
    static constexpr uint64_t kMaxLiteral = 256ull * 1024 * 1024;
    // The most one reply may bring, however it is cut into literals: room
    // for one literal of the most taken and its lines. Beyond it the
    // stream is refused, as for a literal too big.
    static constexpr uint64_t kMaxReply = 2 * kMaxLiteral;
    // A reply begins: a command was sent, or the next pipelined reply is read.
    void ReplyBegins() { sinceReply_ = 0; }
    // For tests: a smaller cap than kMaxReply.
    void CapReply(uint64_t bytes) { replyCap_ = bytes; }

protected:
    // Looks at bytes read: false when they announce a literal beyond
    // kMaxLiteral (the stream is then refused).
    bool Admit(const void* buf, ssize_t n);

private:
    static constexpr size_t kCaptureCap = 64 * 1024 * 1024;
    bool capturing_ = false;
    std::string captured_;
    std::string tail_;  // the end of the last read, for a marker split between reads
    std::string refusal_;
    uint64_t sinceReply_ = 0;
    uint64_t replyCap_ = kMaxReply;
};

// Replies given in advance (fuzzing, tests); what is written goes to
// `written` when one is given.
class ScriptTransport : public Transport {
public:
    explicit ScriptTransport(std::string replies, size_t step = 4096, std::shared_ptr<std::string> written = {})
        : replies_(std::move(replies)), step_(step), written_(std::move(written)) {}
    ssize_t Read(void* buf, size_t n) override;
    ssize_t Write(const void* buf, size_t n) override {
        if (written_) written_->append(static_cast<const char*>(buf), n);
        return ssize_t(n);
    }

private:
    std::string replies_;
    size_t at_ = 0, step_;
    std::shared_ptr<std::string> written_;
};

// The connection broke (or the server spoke garbage): what the last
// command did is unknown.
class ConnectionLost : public AppError {
public:
    explicit ConnectionLost(const std::string& what) : AppError(ErrNo::IoFailure, "IMAP", what, ErrorScope::Store) {}
};

struct SessionOptions {
    int timeoutSeconds = 60;  // a server silent this long is given up
    // Capabilities taken as not offered (servers without them, in tests).
    std::vector<std::string> without;
};

struct ListedMailbox {
    std::string name;  // as on the server
    char delimiter = 0;
    bool noselect = false;                // \Noselect or \NonExistent
    bool trash = false, sent = false;     // SPECIAL-USE
    std::optional<MailboxStatus> status;  // from LIST-STATUS
};

struct Selected {
    std::string mailbox;
    bool readOnly = true;
    uint32_t uidValidity = 0, uidNext = 0, exists = 0;
};

// COPYUID: where the server put the copies.
struct CopyUid {
    uint32_t uidValidity = 0;
    std::map<uint32_t, uint32_t> newUid;  // source UID -> UID in the target
};

class ImapSession {
public:
    // Connects, secures (TLS verified against the system's store, or the
    // certificate accepted by the user) and logs in. Throws AppError.
    [[nodiscard]] static std::unique_ptr<ImapSession> Open(const ImapAccount& account, LoginHost& login,
                                                           const SessionOptions& options = {});
    // A session over bytes given (fuzzing, tests); reads the greeting.
    [[nodiscard]] static std::unique_ptr<ImapSession> Over(std::unique_ptr<Transport> transport);
    // Same, logging in as Open does once the connection is secured.
    [[nodiscard]] static std::unique_ptr<ImapSession> OverAndLogin(std::unique_ptr<Transport> transport,
                                                                   const ImapAccount& account, LoginHost& login);
    ~ImapSession();
    ImapSession(const ImapSession&) = delete;
    ImapSession& operator=(const ImapSession&) = delete;

    [[nodiscard]] bool IsBroken() const { return broken_; }
    [[nodiscard]] bool Has(const char* capability);

    // The personal namespace's prefix and delimiter ("" and the LIST
    // delimiter when the server has no NAMESPACE).
    [[nodiscard]] std::pair<std::string, char> PersonalNamespace();
    // Every mailbox; with STATUS counts when LIST-STATUS is offered.
    [[nodiscard]] std::vector<ListedMailbox> List();
    [[nodiscard]] MailboxStatus Status(const std::string& mailbox);

    const Selected& Select(const std::string& mailbox, bool readOnly);
    // SELECT sent even when the mailbox is selected already: a server may
    // keep showing a selected mailbox that another client deleted and made
    // again as it was.
    const Selected& Reselect(const std::string& mailbox, bool readOnly) {
        selected_ = Selected{};
        return Select(mailbox, readOnly);
    }
    [[nodiscard]] const Selected& Current() const { return selected_; }
    [[nodiscard]] std::vector<uint32_t> SearchAll();
    // The messages not flagged \Deleted: one another client flagged is its
    // to expunge, never an item of ours.
    [[nodiscard]] std::vector<uint32_t> SearchUndeleted();
    // Which of the UIDs are in the selected mailbox (with `undeletedOnly`,
    // those without \Deleted).
    [[nodiscard]] std::vector<uint32_t> SearchUids(const std::vector<UidRange>& set, bool undeletedOnly = false);
    [[nodiscard]] std::vector<uint32_t> SearchMessageId(const std::string& messageId, bool undeletedOnly = false);
    // The summary fields (with `startBytes` > 0: the first bytes of each
    // message instead of the header fields).
    [[nodiscard]] std::vector<FetchedMessage> FetchSummaries(const std::vector<UidRange>& set);
    // Several sets fetched (summaries when `startBytes` is 0, else the
    // messages' starts) with up to `window` UID FETCH commands in flight on
    // this connection; `onSet` gets each set's messages as its reply ends, in
    // the order of `sets` except for sets refused and asked again last.
    void FetchPipelined(const std::vector<std::vector<UidRange>>& sets, uint32_t startBytes, size_t window,
                        const std::function<void(std::vector<FetchedMessage>)>& onSet);
    // The same, each set's reply handed on as it was read off the connection
    // (ParseFetchReply reads it, on any thread): this thread only frames
    // the replies. A set refused (a throttling server) is asked again alone
    // after the others, with its back-off.
    void FetchPipelinedReplies(const std::vector<std::vector<UidRange>>& sets, uint32_t startBytes, size_t window,
                               const std::function<void(FetchReply)>& onReply);
    // A reply handed on that could not be read: the session is given up
    // (throws ConnectionLost).
    [[noreturn]] void Unreadable(const char* what);
    [[nodiscard]] std::vector<FetchedMessage> FetchStarts(const std::vector<UidRange>& set, uint32_t startBytes);
    // The Message-ID header fields of a set, or of several, up to `window` in flight.
    [[nodiscard]] std::map<uint32_t, std::string> FetchMessageIds(const std::vector<UidRange>& set) {
        if (set.empty()) return {};
        return FetchMessageIds(std::vector<std::vector<UidRange>>{set}, 1);
    }
    [[nodiscard]] std::map<uint32_t, std::string> FetchMessageIds(const std::vector<std::vector<UidRange>>& sets,
                                                                  size_t window);
    // Every flag of each message (system flags and keywords), sorted; not \Recent.
    [[nodiscard]] std::map<uint32_t, std::vector<std::string>> FetchFlags(const std::vector<UidRange>& set);
    // The whole message, unread flag untouched; empty when it is gone.
    [[nodiscard]] std::optional<std::string> FetchWhole(uint32_t uid);

    [[nodiscard]] CopyUid Move(const std::vector<UidRange>& set, const std::string& target);
    [[nodiscard]] CopyUid Copy(const std::vector<UidRange>& set, const std::string& target);
    void StoreDeleted(const std::vector<UidRange>& set);
    void UidExpunge(const std::vector<UidRange>& set);
    void Create(const std::string& mailbox);
    void Delete(const std::string& mailbox);
    void Logout();

    // The last tagged reply's text (the server's own words on a refusal).
    [[nodiscard]] std::string LastReply() const;

private:
    ImapSession() = default;
    void Greet(std::unique_ptr<Transport> transport);
    void Login(const ImapAccount& account, LoginHost& login);
    void Capabilities();  // asked again
    // Throws for a libetpan error code; `what` names the command.
    void Check(int r, const char* what);
    // One command sent as it stands (its arguments already quoted).
    int Raw(const std::string& command, bool secret = false);
    std::vector<FetchedMessage> Fetch(const std::vector<UidRange>& set, uint32_t startBytes);
    static std::string FetchItems(uint32_t startBytes);
    void PipelineFetches(const std::vector<std::vector<UidRange>>& sets, const std::string& items, size_t window,
                         const std::function<void(FetchReply)>& onReply);
    // A command sent under the next tag, which is returned, its reply left
    // to be read; throws ConnectionLost.
    std::string SendTagged(const std::string& command, const char* what);
    struct TaggedEnd {
        bool ok = false;
        std::string text;  // the server's words after OK/NO/BAD, with any [code]
    };
    // One command's reply read off the stream up to its tagged line: the
    // untagged responses framed into `out`. Throws ConnectionLost.
    TaggedEnd ReadReply(const std::string& tag, FetchReply& out, const char* what);

    mailimap* imap_ = nullptr;
    Transport* transport_ = nullptr;  // owned by the stream
    bool broken_ = false;
    Selected selected_;
    std::vector<std::string> without_;
};

}  // namespace quillon::imap
