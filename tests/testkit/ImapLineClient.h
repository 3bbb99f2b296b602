#pragma once
// A tiny synchronous IMAP client over a plain socket, for setting servers up
// and for reading back what they hold: the server's own view, which the
// cases compare with what the program did. Not the program's client.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testkit {

// One response: the text with every literal inlined, and each literal apart.
struct ImapResponse {
    std::string text;
    std::vector<std::string> literals;
};

struct ImapReply {
    std::vector<ImapResponse> untagged;  // "* ..." and "+ ..." lines in order
    std::string status;                  // OK, NO, BAD; empty when the connection broke
    std::string tagged;                  // the whole tagged line
    [[nodiscard]] bool ok() const { return status == "OK"; }
};

struct ListedMailbox {
    std::vector<std::string> flags;  // as sent: "\HasNoChildren", "\Trash"...
    std::string delimiter;           // empty for NIL
    std::string name;                // as sent, modified UTF-7 undecoded
    [[nodiscard]] bool Has(const std::string& flag) const;
};

struct FetchedMessage {
    uint32_t uid = 0;
    std::vector<std::string> flags;  // sorted
    std::string messageId;           // with its angle brackets; empty when it has none
    uint64_t size = 0;
};

class ImapLineClient {
public:
    ImapLineClient() = default;
    ~ImapLineClient();
    ImapLineClient(const ImapLineClient&) = delete;
    ImapLineClient& operator=(const ImapLineClient&) = delete;

    // Connects to 127.0.0.1:port and reads the greeting.
    [[nodiscard]] bool Connect(int port, int timeoutMs = 10000);
    [[nodiscard]] bool connected() const { return fd_ >= 0; }
    [[nodiscard]] const std::string& greeting() const { return greeting_; }
    void Close();

    // Sends `text` with a fresh tag and reads to the tagged answer. A literal
    // in `text` must be a non-synchronising one ({n+}).
    ImapReply Command(const std::string& text);
    [[nodiscard]] bool Login(const std::string& user, const std::string& pass);
    [[nodiscard]] std::vector<ListedMailbox> List(const std::string& pattern = "*");
    // SELECT; the EXISTS and UIDVALIDITY it reports (nullopt when refused).
    struct Selected {
        uint32_t exists = 0, uidValidity = 0, uidNext = 0;
    };
    [[nodiscard]] std::optional<Selected> Select(const std::string& mailbox, bool readOnly = true);
    // UID FETCH 1:* (FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)]) of the selected mailbox.
    [[nodiscard]] std::vector<FetchedMessage> Messages();
    [[nodiscard]] bool Create(const std::string& mailbox);
    // APPEND with LITERAL+ (Dovecot and Cyrus have it).
    [[nodiscard]] bool Append(const std::string& mailbox, const std::string& flags, const std::string& message);
    // Many APPENDs sent without waiting, then their answers: the quick way to
    // fill a mailbox over IMAP. False when any was refused.
    [[nodiscard]] bool AppendMany(const std::string& mailbox, const std::vector<std::string>& messages,
                                  const std::string& flags = "");
    // The mailbox's messages as "MESSAGE-ID FLAGS" (the Message-ID without
    // its brackets, the flags sorted, \Recent left out), sorted; a single
    // "(no such mailbox)" when it cannot be examined.
    [[nodiscard]] std::vector<std::string> Contents(const std::string& mailbox);
    // STATUS MESSAGES; -1 when refused.
    [[nodiscard]] int MessageCount(const std::string& mailbox);
    // The names LIST "" "*" gives, sorted.
    [[nodiscard]] std::vector<std::string> MailboxNames();
    // Every mailbox the user sees, each message a line
    // "MAILBOX UID MESSAGE-ID FLAGS", sorted by mailbox then UID.
    [[nodiscard]] std::vector<std::string> ServerView();

    // Raw access for tests of odd servers.
    void Send(const std::string& bytes);
    // One response with its literals; nullopt when the connection broke or timed out.
    std::optional<ImapResponse> ReadResponse();
    void SetTimeout(int ms) { timeoutMs_ = ms; }

    // Quotes a mailbox name or string for a command.
    [[nodiscard]] static std::string Quote(const std::string& s);

private:
    [[nodiscard]] bool Fill();
    std::optional<std::string> ReadLine();
    std::optional<std::string> ReadBytes(size_t n);
    std::string NextTag();

    int fd_ = -1;
    int tagNo_ = 0;
    int timeoutMs_ = 30000;
    std::string buf_;
    size_t pos_ = 0;  // where unread data starts in buf_
    std::string greeting_;
};

// One line of ServerView() taken apart (mailbox names may hold spaces).
struct ViewLine {
    std::string mailbox;
    uint32_t uid = 0;
    std::string messageId;           // "-" when the message has none
    std::vector<std::string> flags;  // sorted
};
[[nodiscard]] std::optional<ViewLine> ParseViewLine(const std::string& line);

// What is wrong between two server views around a run that moved messages
// to `trash` or left them: each message of `before` (by Message-ID) must be
// in exactly one mailbox afterwards, its own or `trash`, with the flags it
// had (\Deleted aside); nothing may appear that was not there. Messages in
// `trash` before may be gone (permanently deleted) when `trashMayShrink`.
// Empty when all is well; else one line per fault, for the test's message.
[[nodiscard]] std::vector<std::string> ExactlyOnceProblems(const std::vector<std::string>& before,
                                                           const std::vector<std::string>& after,
                                                           const std::string& trash, bool trashMayShrink = false);

// The parenthesised FLAGS list in a FETCH response, sorted.
[[nodiscard]] std::vector<std::string> FlagsIn(const std::string& fetchText);
// The number after `key` (e.g. "UID ") in a response; nullopt when absent.
[[nodiscard]] std::optional<uint64_t> NumberAfter(const std::string& text, const std::string& key);
// The Message-ID in a header block; empty when it has none.
[[nodiscard]] std::string MessageIdIn(const std::string& headers);

}  // namespace quillon::testkit
