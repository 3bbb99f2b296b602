#pragma once
// The parts of the IMAP binding that need no server: UID sets, mailbox
// names, roles, EntryIDs and the STATUS replies of an extended LIST.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::imap {

struct UidRange {
    uint32_t first = 0, last = 0;  // inclusive
    bool operator==(const UidRange&) const = default;
};

// Sorted, distinct UIDs cut into sets of at most `maxUids` UIDs whose text
// ("1:5,7,9:12") stays within `maxBytes`: a long command line is refused
// by servers (Dovecot at 64 KB) and a huge set is slow to parse.
[[nodiscard]] std::vector<std::vector<UidRange>> ChunkUids(const std::vector<uint32_t>& sortedUids, size_t maxBytes,
                                                           size_t maxUids);
// 0 is written as '*'.
[[nodiscard]] std::string UidSetText(const std::vector<UidRange>& set);
// The UIDs a set names, in order; empty for a set holding '*' or junk, or
// one naming more than `limit` UIDs.
[[nodiscard]] std::vector<uint32_t> UidsOfSetText(std::string_view text, size_t limit = 1'000'000);

// A mailbox name as the user reads it: modified UTF-7 decoded (left as it
// is when it is not valid modified UTF-7), control characters made visible.
[[nodiscard]] std::string ShownMailboxName(std::string_view onServer);

enum class Role { None, Inbox, Trash, Sent };
// The role a mailbox plays by its name, the personal namespace's prefix
// taken off: Trash, Deleted Items, Deleted Messages, Bin, [Gmail]/Trash...
[[nodiscard]] Role RoleByName(std::string_view nameBelowPrefix, char delimiter);
// The earlier role names win when several mailboxes qualify.
[[nodiscard]] int RoleRank(std::string_view nameBelowPrefix, char delimiter);

// EntryIDs in the form of IMAP URLs (RFC 5092):
// imaps://user@host:993/INBOX;UIDVALIDITY=7/;UID=20
struct MessageRef {
    std::string mailbox;  // as on the server
    uint32_t uidValidity = 0, uid = 0;
};
[[nodiscard]] std::string FolderEntryId(const std::string& accountUrl, std::string_view mailbox);
[[nodiscard]] std::string MessageEntryId(const std::string& accountUrl, const MessageRef& ref);
// Empty when `entryId` is not a message of this account.
[[nodiscard]] std::optional<MessageRef> ParseMessageEntryId(const std::string& accountUrl, std::string_view entryId);

// What a "* STATUS" reply says of a mailbox.
struct MailboxStatus {
    std::optional<uint32_t> messages, unseen, uidValidity, uidNext;
};
// The "* STATUS" replies found in raw server bytes (quoted, literal and
// atom mailbox names), by mailbox name. Lines that do not parse are skipped.
[[nodiscard]] std::map<std::string, MailboxStatus> ParseStatusReplies(std::string_view bytes);

// The personal namespace of a "* NAMESPACE" reply in raw server bytes:
// its prefix and delimiter (0 for NIL); empty when there is none.
[[nodiscard]] std::optional<std::pair<std::string, char>> ParsePersonalNamespace(std::string_view bytes);

struct FetchedMessage {
    uint32_t uid = 0;
    bool seen = false, deleted = false;
    int64_t internalDate = 0;  // UTC seconds
    uint32_t size = 0;
    std::string header;        // the fetched header fields
    std::string bytes;         // the message's start or whole, when asked for
    bool specialPart = false;  // BODYSTRUCTURE shows a calendar or contact part
};

// A UID FETCH reply as framed off the connection: its untagged responses,
// literals inline, and the offset where each ends.
struct FetchReply {
    std::string bytes;
    std::vector<size_t> ends;
};
// The messages of the reply's FETCH responses that carry a body section
// (the section into `header` when `headerSection`, else into `bytes`);
// other untagged responses are passed over. Empty when a response cannot
// be read.
[[nodiscard]] std::optional<std::vector<FetchedMessage>> ParseFetchReply(const FetchReply& reply, bool headerSection);

// A quoted IMAP string of `s` (as a command argument); empty when `s`
// holds a byte a quoted string cannot carry (CR, LF, NUL).
[[nodiscard]] std::optional<std::string> Quoted(std::string_view s);

}  // namespace quillon::imap
