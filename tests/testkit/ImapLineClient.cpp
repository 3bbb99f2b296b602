/*
 * Talks IMAP to a server on loopback so that tests can fill mailboxes and look at them without the
 * code under test. Command sends a tagged line and gathers responses, with their literals, until
 * its own tag comes back; the other calls search that text for what they need. Input goes through
 * buf_, where pos_ marks the first byte not yet used. A timeout, an error or the end of the stream
 * closes the connection, and later commands then get a reply without a status. Messages reads the
 * selected mailbox, so Select comes first. The free functions parse and compare the text lines
 * ServerView makes.
 */
#include "testkit/ImapLineClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

namespace quillon::testkit {

namespace {

// Compares at one offset and ignores letter case. The casts are needed because toupper is
// undefined for negative char values.
bool StartsWithNoCase(const std::string& s, size_t at, const std::string& word) {
    if (s.size() < at + word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[at + i])) != std::toupper(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// The literal size a line ends with ("{123}" or "{123+}"), if any.
std::optional<size_t> TrailingLiteral(const std::string& line) {
    // For "* LIST () NIL {5+}" the digits are cut out as "5+", the plus is dropped and the result
    // is 5.
    if (line.empty() || line.back() != '}') return std::nullopt;
    const size_t open = line.rfind('{');
    if (open == std::string::npos) return std::nullopt;
    std::string digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.pop_back();
    // Twelve digits fit easily in 64 bits, so stoull cannot throw.
    if (digits.empty() || digits.size() > 12 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return static_cast<size_t>(std::stoull(digits));
}

// Reads an astring at `pos` (atom, quoted or literal taken from `lits`).
std::string ReadAString(const ImapResponse& r, size_t& pos, size_t& litNo) {
    // Leaves pos just behind the value, so that calls can follow one another. litNo has to be
    // shared between calls on one response, as it picks the next literal.
    const std::string& t = r.text;
    while (pos < t.size() && t[pos] == ' ') ++pos;
    if (pos >= t.size()) return {};
    if (t[pos] == '"') {
        std::string out;
        for (++pos; pos < t.size() && t[pos] != '"'; ++pos) {
            // A backslash makes the next character plain text, so an escaped quote does not end
            // the string.
            if (t[pos] == '\\' && pos + 1 < t.size()) ++pos;
            out += t[pos];
        }
        ++pos;
        return out;
    }
    if (t[pos] == '{') {
        const size_t close = t.find("}\r\n", pos);
        std::string lit = litNo < r.literals.size() ? r.literals[litNo++] : std::string();
        // The text holds the literal in place, so it is stepped over: with "{5}" and INBOX at
        // position 0, the brace closes at 2 and pos becomes 2 + 3 + 5 = 10.
        pos = close == std::string::npos ? t.size() : close + 3 + lit.size();
        return lit;
    }
    const size_t end = t.find_first_of(" )", pos);
    std::string out = t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? t.size() : end;
    return out;
}

}  // namespace

// The equal length keeps a flag from matching one that merely begins with it; letter case does not
// matter.
bool ListedMailbox::Has(const std::string& flag) const {
    return std::any_of(flags.begin(), flags.end(),
                       [&](const std::string& f) { return f.size() == flag.size() && StartsWithNoCase(f, 0, flag); });
}

ImapLineClient::~ImapLineClient() { Close(); }

// Can be called again at any time. Unread bytes are dropped too, or the next connection would take
// them for its greeting.
void ImapLineClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buf_.clear();
    pos_ = 0;
}

// Replaces an open connection. True only once the server has greeted with "* OK".
bool ImapLineClient::Connect(int port, int timeoutMs) {
    Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Close();
        return false;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int saved = timeoutMs_;
    // The greeting gets what the connect left over: 1000 ms less 300 ms leaves 700. At least 1 is
    // used, because poll would wait forever on a negative value.
    timeoutMs_ = static_cast<int>(std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
    auto g = ReadLine();
    // Put back before the result is looked at, so a failed greeting does not leave the shortened
    // timeout behind.
    timeoutMs_ = saved;
    if (!g || g->compare(0, 4, "* OK") != 0) {
        Close();
        return false;
    }
    greeting_ = *g;
    return true;
}

// Repeats until all is written, as send may take only part. Failure is not returned; it shows when
// the next read finds the connection closed.
void ImapLineClient::Send(const std::string& s) {
    for (size_t off = 0; fd_ >= 0 && off < s.size();) {
        const ssize_t w = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            Close();
            return;
        }
        off += size_t(w);
    }
}

// Adds whatever one recv brings. The timeout applies to each wait, so it limits silence and not
// the length of a whole reply. It may move pos_, so offsets into buf_ kept by a caller are no
// longer good afterwards.
bool ImapLineClient::Fill() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs_);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        Close();
        return false;
    }
    // What was read already is dropped only now and then, not per line.
    if (pos_ > 0 && pos_ >= buf_.size() / 2) {
        // With 60000 of 100000 bytes used, 40000 are moved; erasing after each line would move
        // nearly the whole buffer every time.
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    std::array<char, 65536> b{};
    const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
    if (n <= 0) {
        Close();
        return false;
    }
    buf_.append(b.data(), size_t(n));
    return true;
}

std::optional<std::string> ImapLineClient::ReadLine() {
    // Returns the line without its CRLF. After more input arrives, the search goes on where it
    // stopped instead of starting over.
    for (size_t scanned = pos_;;) {
        const size_t nl = buf_.find("\r\n", scanned);
        if (nl != std::string::npos) {
            std::string l = buf_.substr(pos_, nl - pos_);
            pos_ = nl + 2;
            return l;
        }
        const size_t keep = buf_.size() - pos_;
        if (!Fill()) return std::nullopt;
        // Goes back one byte because a CR may have been last and its LF only now come in: with 10
        // bytes unread it resumes at pos_ + 9. It counts from the new pos_, since Fill may have
        // shifted the buffer.
        scanned = pos_ + (keep > 0 ? keep - 1 : 0);
    }
}

// Counts bytes and pays no heed to line ends, as a literal may contain them.
std::optional<std::string> ImapLineClient::ReadBytes(size_t n) {
    while (buf_.size() - pos_ < n)
        if (!Fill()) return std::nullopt;
    std::string out = buf_.substr(pos_, n);
    pos_ += n;
    return out;
}

std::optional<ImapResponse> ImapLineClient::ReadResponse() {
    ImapResponse r;
    auto line = ReadLine();
    if (!line) return std::nullopt;
    r.text = *line;
    // A line ending in a size is followed by that many raw bytes and then the rest of the line,
    // which can end in a size again. The text keeps it all joined, and literals holds the bare
    // bytes in the same order.
    while (auto n = TrailingLiteral(r.text)) {
        auto lit = ReadBytes(*n);
        if (!lit) return std::nullopt;
        auto rest = ReadLine();
        if (!rest) return std::nullopt;
        r.text += "\r\n" + *lit + *rest;
        r.literals.push_back(std::move(*lit));
    }
    return r;
}

// The number is not reset by Close, so tags stay distinct across reconnects of one client.
std::string ImapLineClient::NextTag() { return "t" + std::to_string(++tagNo_); }

// Waits for its own tagged line and keeps everything before it as untagged. If the connection ends
// first, status stays empty.
ImapReply ImapLineClient::Command(const std::string& text) {
    ImapReply reply;
    const std::string tag = NextTag();
    Send(tag + " " + text + "\r\n");
    while (auto r = ReadResponse()) {
        // The space is part of the comparison, so "t1" does not match a reply to "t12".
        if (r->text.compare(0, tag.size() + 1, tag + " ") == 0) {
            reply.tagged = r->text;
            const size_t sp = r->text.find(' ', tag.size() + 1);
            // In "t12 OK done" the status starts at 4 and the next space is at 6, which gives the
            // two characters "OK".
            reply.status = r->text.substr(tag.size() + 1,
                                          sp == std::string::npos ? std::string::npos : sp - tag.size() - 1);
            break;
        }
        reply.untagged.push_back(std::move(*r));
    }
    return reply;
}

// Escapes quotes and backslashes, the two characters special inside a quoted string. The text must
// not hold a line break, which the quoted form cannot carry.
std::string ImapLineClient::Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool ImapLineClient::Login(const std::string& user, const std::string& pass) {
    return Command("LOGIN " + Quote(user) + " " + Quote(pass)).ok();
}

std::vector<ListedMailbox> ImapLineClient::List(const std::string& pattern) {
    std::vector<ListedMailbox> out;
    for (const ImapResponse& r : Command("LIST \"\" " + Quote(pattern)).untagged) {
        if (!StartsWithNoCase(r.text, 0, "* LIST (")) continue;
        ListedMailbox m;
        const size_t close = r.text.find(')');
        if (close == std::string::npos) continue;
        // 8 is the length of "* LIST (", so the flags run from there to the closing bracket.
        std::string flags = r.text.substr(8, close - 8);
        for (size_t p = 0; p < flags.size();) {
            const size_t sp = flags.find(' ', p);
            std::string f = flags.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
            if (!f.empty()) m.flags.push_back(f);
            if (sp == std::string::npos) break;
            p = sp + 1;
        }
        // One literal counter serves both the delimiter and the name, so whichever comes as a
        // literal gets its own bytes.
        size_t pos = close + 1, lit = 0;
        while (pos < r.text.size() && r.text[pos] == ' ') ++pos;
        // NIL means the mailbox has no hierarchy; delimiter then keeps its initial value.
        if (StartsWithNoCase(r.text, pos, "NIL")) pos += 3;
        else m.delimiter = ReadAString(r, pos, lit);
        m.name = ReadAString(r, pos, lit);
        out.push_back(std::move(m));
    }
    return out;
}

// EXAMINE opens the mailbox read-only, so looking changes nothing on the server. Either way it
// becomes the one later commands work on.
std::optional<ImapLineClient::Selected> ImapLineClient::Select(const std::string& mailbox, bool readOnly) {
    ImapReply r = Command(std::string(readOnly ? "EXAMINE " : "SELECT ") + Quote(mailbox));
    if (!r.ok()) return std::nullopt;
    Selected s;
    for (const ImapResponse& u : r.untagged) {
        // In "* 23 EXISTS" the number starts at index 2, and stoul stops at the space after it.
        if (u.text.size() > 8 && u.text.find(" EXISTS") != std::string::npos)
            s.exists = uint32_t(std::stoul(u.text.substr(2)));
        if (auto v = NumberAfter(u.text, "[UIDVALIDITY ")) s.uidValidity = uint32_t(*v);
        if (auto v = NumberAfter(u.text, "[UIDNEXT ")) s.uidNext = uint32_t(*v);
    }
    return s;
}

// PEEK keeps the fetch from setting \Seen, which would change the flags being looked at.
std::vector<FetchedMessage> ImapLineClient::Messages() {
    std::vector<FetchedMessage> out;
    for (const ImapResponse& u :
         Command("UID FETCH 1:* (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])").untagged) {
        // The server may send other untagged lines in between, such as a new EXISTS.
        if (u.text.find(" FETCH (") == std::string::npos) continue;
        FetchedMessage m;
        m.uid = uint32_t(NumberAfter(u.text, "UID ").value_or(0));
        m.size = NumberAfter(u.text, "RFC822.SIZE ").value_or(0);
        m.flags = FlagsIn(u.text);
        // The header lines asked for are taken from the last literal of the response.
        if (!u.literals.empty()) m.messageId = MessageIdIn(u.literals.back());
        out.push_back(std::move(m));
    }
    // Sorted here so the result does not rest on the order in which the server answers.
    std::sort(out.begin(), out.end(), [](const FetchedMessage& a, const FetchedMessage& b) { return a.uid < b.uid; });
    return out;
}

// One line per message, such as "a@b \Seen", without UIDs and sorted, so mailboxes filled in a
// different order compare equal. It leaves the mailbox selected.
std::vector<std::string> ImapLineClient::Contents(const std::string& mailbox) {
    if (!Select(mailbox, true)) return {"(no such mailbox)"};
    std::vector<std::string> out;
    for (const FetchedMessage& m : Messages()) {
        // Takes off the angle brackets; an ID of two characters or fewer stays as it is.
        std::string line = m.messageId.size() > 2 ? m.messageId.substr(1, m.messageId.size() - 2) : m.messageId;
        for (const std::string& f : m.flags)
            if (f != "\\Recent") line += " " + f;
        out.push_back(std::move(line));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// STATUS leaves the selected mailbox as it was. A refused command and a missing count both give
// -1.
int ImapLineClient::MessageCount(const std::string& mailbox) {
    const ImapReply r = Command("STATUS " + Quote(mailbox) + " (MESSAGES)");
    for (const ImapResponse& u : r.untagged)
        if (const auto n = NumberAfter(u.text, "MESSAGES "); n && r.ok()) return int(*n);
    return -1;
}

std::vector<std::string> ImapLineClient::MailboxNames() {
    std::vector<std::string> out;
    for (const ListedMailbox& b : List()) out.push_back(b.name);
    std::sort(out.begin(), out.end());
    return out;
}

bool ImapLineClient::Create(const std::string& mailbox) { return Command("CREATE " + Quote(mailbox)).ok(); }

// The plus after the size lets the message follow without waiting for the server's go-ahead, so
// the server must support such literals. Command adds the CRLF that ends the whole command.
bool ImapLineClient::Append(const std::string& mailbox, const std::string& flags, const std::string& message) {
    return Command("APPEND " + Quote(mailbox) + " (" + flags + ") {" + std::to_string(message.size()) + "+}\r\n" +
                   message)
        .ok();
}

bool ImapLineClient::AppendMany(const std::string& mailbox, const std::vector<std::string>& messages,
                                const std::string& flags) {
    // In windows, so that neither side's socket buffer fills while the other waits.
    constexpr size_t kWindow = 200;
    bool allOk = true;
    // 450 messages go out as 200, 200 and 50, each window answered in full before the next is
    // sent.
    for (size_t first = 0; first < messages.size(); first += kWindow) {
        const size_t end = std::min(messages.size(), first + kWindow);
        std::vector<std::string> tags;
        std::string batch;
        for (size_t i = first; i < end; ++i) {
            tags.push_back(NextTag());
            batch += tags.back() + " APPEND " + Quote(mailbox) + " (" + flags + ") {" +
                     std::to_string(messages[i].size()) + "+}\r\n" + messages[i] + "\r\n";
        }
        Send(batch);
        for (size_t answered = 0; answered < tags.size();) {
            auto r = ReadResponse();
            // Messages from this and earlier windows may already be stored when this returns
            // false.
            if (!r) return false;
            // Replies are matched by tag and so may come in any order; untagged lines match none
            // and are passed over.
            for (const std::string& t : tags)
                if (r->text.compare(0, t.size() + 1, t + " ") == 0) {
                    ++answered;
                    // A refusal is only noted and reading goes on, or the remaining replies would
                    // be left for the next command.
                    allOk = allOk && r->text.compare(t.size() + 1, 2, "OK") == 0;
                }
        }
    }
    return allOk;
}

// Lines look like "INBOX 7 <a@b> \Seen", the form ParseViewLine takes apart. It goes from mailbox
// to mailbox, so another one may be selected afterwards.
std::vector<std::string> ImapLineClient::ServerView() {
    std::vector<std::string> out;
    std::vector<ListedMailbox> boxes = List();
    std::sort(boxes.begin(), boxes.end(),
              [](const ListedMailbox& a, const ListedMailbox& b) { return a.name < b.name; });
    for (const ListedMailbox& b : boxes) {
        // Names that are only listed and cannot be opened.
        if (b.Has("\\Noselect") || b.Has("\\NonExistent")) continue;
        if (!Select(b.name)) continue;
        for (const FetchedMessage& m : Messages()) {
            std::string line = b.name + " " + std::to_string(m.uid) + " " + (m.messageId.empty() ? "-" : m.messageId);
            // \Recent belongs to the session that looks, not to the message.
            for (const std::string& f : m.flags)
                if (f != "\\Recent") line += " " + f;
            out.push_back(std::move(line));
        }
    }
    return out;
}

// The mailbox name may hold spaces, so the ID is found first and the name is what stands before
// the number: "My Box 7 <a@b> \Seen" gives "My Box", 7 and one flag. Runs of spaces in a name come
// back as one.
std::optional<ViewLine> ParseViewLine(const std::string& line) {
    std::vector<std::string> t;
    std::istringstream in(line);
    for (std::string w; in >> w;) t.push_back(w);
    // The Message-ID is the first "<...>" or "-" right after a number.
    for (size_t k = 2; k < t.size(); ++k) {
        const bool id = (t[k].front() == '<' && t[k].back() == '>') || t[k] == "-";
        const bool num = std::all_of(t[k - 1].begin(), t[k - 1].end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        if (!id || !num) continue;
        ViewLine v;
        for (size_t i = 0; i + 1 < k; ++i) v.mailbox += (i ? " " : "") + t[i];
        v.uid = uint32_t(std::stoul(t[k - 1]));
        v.messageId = t[k];
        v.flags.assign(t.begin() + long(k) + 1, t.end());
        std::sort(v.flags.begin(), v.flags.end());
        return v;
    }
    return std::nullopt;
}

// Matches messages by Message-ID across two views and returns a sentence for each difference that
// is not allowed; an empty result means none was found. Moving to the trash is allowed, as is a
// change of \Deleted.
std::vector<std::string> ExactlyOnceProblems(const std::vector<std::string>& before,
                                             const std::vector<std::string>& after, const std::string& trash,
                                             bool trashMayShrink) {
    auto withoutDeleted = [](std::vector<std::string> f) {
        f.erase(std::remove(f.begin(), f.end(), "\\Deleted"), f.end());
        return f;
    };
    std::map<std::string, std::vector<ViewLine>> was, now;
    std::vector<std::string> problems;
    for (const auto* side : {&before, &after})
        for (const std::string& l : *side) {
            auto v = ParseViewLine(l);
            if (!v) {
                problems.push_back("unreadable view line: " + l);
                continue;
            }
            (side == &before ? was : now)[v->messageId].push_back(*v);
        }
    for (const auto& [id, olds] : was) {
        // Messages without an ID share the mark "-" and cannot be told apart, so they are not
        // compared.
        if (id == "-") continue;
        // If an ID was there more than once before, its first line stands for the mailbox and
        // flags expected.
        const ViewLine& old = olds.front();
        const auto it = now.find(id);
        const size_t count = it == now.end() ? 0 : it->second.size();
        if (count == 0) {
            // A missing message is accepted only if it was in the trash already and the caller
            // allows the trash to shrink.
            if (!(trashMayShrink && old.mailbox == trash)) problems.push_back(id + " from " + old.mailbox + " is gone");
            continue;
        }
        // Copies that were there before are no fault: one before and two after is reported, two
        // and two is not.
        if (count > 1 && olds.size() < count) {
            std::string where;
            for (const ViewLine& v : it->second) where += " " + v.mailbox + ":" + std::to_string(v.uid);
            problems.push_back(id + " is there " + std::to_string(count) + " times:" + where);
        }
        for (const ViewLine& v : it->second) {
            if (v.mailbox != old.mailbox && v.mailbox != trash)
                problems.push_back(id + " moved from " + old.mailbox + " to " + v.mailbox);
            if (withoutDeleted(v.flags) != withoutDeleted(old.flags)) {
                std::string a, b;
                for (const auto& f : old.flags) a += " " + f;
                for (const auto& f : v.flags) b += " " + f;
                problems.push_back(id + " flags changed from (" + a + " ) to (" + b + " )");
            }
        }
    }
    // IDs found only afterwards, which the loop over the old ones cannot see.
    for (const auto& [id, news] : now)
        if (id != "-" && !was.count(id)) problems.push_back(id + " appeared in " + news.front().mailbox);
    return problems;
}

// Sorted, so that flag lists compare equal whatever order the server used. Without a flag list the
// result is empty.
std::vector<std::string> FlagsIn(const std::string& text) {
    std::vector<std::string> out;
    const size_t p = text.find("FLAGS (");
    if (p == std::string::npos) return out;
    const size_t close = text.find(')', p);
    // 7 is the length of "FLAGS (". If the bracket is never closed, the rest of the text is taken.
    const std::string list = text.substr(p + 7, close == std::string::npos ? std::string::npos : close - p - 7);
    for (size_t i = 0; i < list.size();) {
        const size_t sp = list.find(' ', i);
        std::string f = list.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        if (!f.empty()) out.push_back(f);
        if (sp == std::string::npos) break;
        i = sp + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Goes on to the next occurrence when one is part of a longer word or has no digit right behind
// it. The key must therefore include the space before the number.
std::optional<uint64_t> NumberAfter(const std::string& text, const std::string& key) {
    for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
        // A whole word: "UID 5", not "UIDNEXT 5" nor "XUID 5".
        if (p > 0 && std::isalnum(static_cast<unsigned char>(text[p - 1]))) continue;
        const size_t d = p + key.size();
        if (d < text.size() && std::isdigit(static_cast<unsigned char>(text[d])))
            return std::stoull(text.substr(d, 20));
    }
    return std::nullopt;
}

std::string MessageIdIn(const std::string& headers) {
    // Unfold first: a long Message-ID may continue on the next line.
    std::string flat;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i] == '\r') continue;
        // Drops the line break but keeps the blank after it, so "Message-ID:" with "<a@b>" on the
        // next line becomes one line.
        if (headers[i] == '\n' && i + 1 < headers.size() && (headers[i + 1] == ' ' || headers[i + 1] == '\t')) continue;
        flat += headers[i];
    }
    for (size_t p = 0; p < flat.size();) {
        const size_t nl = flat.find('\n', p);
        const std::string line = flat.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        if (StartsWithNoCase(line, 0, "Message-ID:")) {
            const size_t lt = line.find('<');
            const size_t gt = lt == std::string::npos ? std::string::npos : line.find('>', lt);
            // Returned with its angle brackets. A line without a complete pair is passed over, and
            // if no line has one the result is empty.
            if (gt != std::string::npos) return line.substr(lt, gt - lt + 1);
        }
        if (nl == std::string::npos) break;
        p = nl + 1;
    }
    return {};
}

}  // namespace quillon::testkit
