/*
 * Does the text work around IMAP: splits UID lists into command-sized sets, builds and reads entry
 * ids, finds folder roles by name, quotes strings and parses STATUS, NAMESPACE and FETCH replies.
 * It works on the bytes passed in and keeps nothing between calls. Two readers walk those bytes
 * with one position each. Reader serves the line-based replies, whose parsers step over lines they
 * do not know; FetchReader takes one response at a time, and when it fails ParseFetchReply gives
 * up the whole reply. MessageEntryId and ParseMessageEntryId are a pair and must be given the same
 * account URL.
 */
#include "store/imap/ImapPieces.h"

#include <algorithm>
#include <charconv>

#include "base/Text.h"
#include "base/VbDate.h"
#include "store/maildir/MaildirNames.h"

namespace quillon::imap {

namespace {

// Length of the range as UidSetText writes it: 7 alone takes 1 byte, 98:103 takes 2 + 1 + 3 = 6.
// ChunkUids can thus keep to its byte limit without building the text.
size_t RangeTextSize(const UidRange& r) {
    const auto digits = [](uint32_t v) {
        size_t n = 1;
        while (v >= 10) {
            v /= 10;
            ++n;
        }
        return n;
    };
    return r.first == r.last ? digits(r.first) : digits(r.first) + 1 + digits(r.last);
}

// Characters an IMAP URL carries as they are in a mailbox name.
bool UrlSafe(unsigned char c) {
    // ';' and '%' are not in this list. A mailbox name therefore cannot imitate the
    // ";UIDVALIDITY=" and "/;UID=" markers of an entry id, even though '/' and '=' pass as they
    // are.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '&' || c == '+' || c == ',' || c == '!' || c == '$' || c == '\'' || c == '(' ||
           c == ')' || c == '*' || c == '=' || c == ':' || c == '@' || c == '/';
}

std::string UrlEncode(std::string_view s) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (UrlSafe(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> UrlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // An escape that is cut short fails the whole text, so "a%4" is no name at all rather than
        // a name with a stray '%'.
        if (i + 2 >= s.size()) return std::nullopt;
        const int h = HexValue(s[i + 1]), l = HexValue(s[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out += char(h * 16 + l);
        i += 2;
    }
    return out;
}

bool ParseU32(std::string_view s, uint32_t& v) {
    // Ten digits are enough for 4294967295 and keep the sum well inside 64 bits. 4294967296 has
    // ten digits too and is caught by the range test below.
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    uint64_t x = 0;
    for (char c : s) x = x * 10 + uint64_t(c - '0');
    if (x > 0xFFFFFFFFu) return false;
    v = uint32_t(x);
    return true;
}

// A small reader of IMAP tokens over raw bytes.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    [[nodiscard]] bool AtEnd() const { return i_ >= s_.size(); }
    [[nodiscard]] size_t Pos() const { return i_; }
    void Seek(size_t p) { i_ = p; }
    // Ignores case and moves only on a match, so callers can try one literal after another from
    // the same place.
    bool Eat(std::string_view lit) {
        if (s_.substr(i_, lit.size()).size() != lit.size()) return false;
        if (!text::EqualsNoCase(s_.substr(i_, lit.size()), lit)) return false;
        i_ += lit.size();
        return true;
    }
    void Spaces() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }
    // astring: atom, "quoted" or {n}\r\n literal.
    std::optional<std::string> AString() {
        if (i_ >= s_.size()) return std::nullopt;
        if (s_[i_] == '"') {
            std::string out;
            for (++i_; i_ < s_.size(); ++i_) {
                const char c = s_[i_];
                if (c == '"') {
                    ++i_;
                    return out;
                }
                if (c == '\r' || c == '\n') return std::nullopt;
                // The byte after a backslash is taken as it is, so an escaped quote does not end
                // the string.
                if (c == '\\') {
                    if (++i_ >= s_.size()) return std::nullopt;
                    out += s_[i_];
                } else {
                    out += c;
                }
            }
            return std::nullopt;
        }
        if (s_[i_] == '{') {
            const size_t close = s_.find('}', i_);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view num = s_.substr(i_ + 1, close - i_ - 1);
            // {5+} is the non-synchronizing form of {5}; the count means the same.
            if (!num.empty() && num.back() == '+') num.remove_suffix(1);
            uint32_t n = 0;
            if (!ParseU32(num, n) || s_.substr(close + 1, 2) != "\r\n") return std::nullopt;
            // The bytes of a literal are taken by count, so they may hold line breaks, quotes or
            // parentheses. A literal that claims more than the text still has is refused.
            const size_t start = close + 3;
            if (start > s_.size() || s_.size() - start < n) return std::nullopt;
            i_ = start + n;
            return std::string(s_.substr(start, n));
        }
        const size_t b = i_;
        while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '(' && s_[i_] != ')' && s_[i_] != '\r' && s_[i_] != '\n' &&
               s_[i_] != '{' && s_[i_] != '"')
            ++i_;
        if (i_ == b) return std::nullopt;
        return std::string(s_.substr(b, i_ - b));
    }
    // Fails when there are no digits and also when the value does not fit 32 bits.
    std::optional<uint32_t> Number() {
        const size_t b = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        uint32_t v = 0;
        if (!ParseU32(s_.substr(b, i_ - b), v)) return std::nullopt;
        return v;
    }
    std::optional<std::string> Atom() {
        const size_t b = i_;
        while (i_ < s_.size() && ((s_[i_] >= 'A' && s_[i_] <= 'Z') || (s_[i_] >= 'a' && s_[i_] <= 'z') ||
                                  (s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '-'))
            ++i_;
        if (i_ == b) return std::nullopt;
        return std::string(s_.substr(b, i_ - b));
    }
    // To the start of the next line (past a literal's bytes only when read).
    void NextLine() {
        const size_t nl = s_.find('\n', i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

// Keeps the order of the list and joins consecutive UIDs: 1, 2, 3, 7 become the ranges 1:3 and 7,
// whose text "1:3,7" counts as 3 + 2 = 5 bytes. Each set holds at most maxUids UIDs; maxBytes can
// be exceeded only by a set of a single range.
std::vector<std::vector<UidRange>> ChunkUids(const std::vector<uint32_t>& uids, size_t maxBytes, size_t maxUids) {
    std::vector<std::vector<UidRange>> out;
    std::vector<UidRange> cur;
    size_t bytes = 0, count = 0;
    // With this, count is below maxUids at the start of every round, because a full set is flushed
    // at once, so maxUids - count below is at least 1.
    maxUids = std::max<size_t>(maxUids, 1);
    for (size_t i = 0; i < uids.size();) {
        // The longest run of consecutive UIDs from here, cut to what the set may still take.
        size_t j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1 && (j + 1 - i) < maxUids - count) ++j;
        UidRange r{uids[i], uids[j]};
        // The extra 1 is the comma in front of every range but the first.
        const size_t add = RangeTextSize(r) + (cur.empty() ? 0 : 1);
        // An empty set takes its first range whatever maxBytes says. Otherwise a limit shorter
        // than one range would loop here for good.
        if (!cur.empty() && bytes + add > maxBytes) {
            out.push_back(std::move(cur));
            // A moved-from vector has unspecified content, so it is cleared before it is filled
            // again.
            cur.clear();
            bytes = count = 0;
            continue;  // the run is measured again against an empty set
        }
        cur.push_back(r);
        bytes += add;
        count += j - i + 1;
        i = j + 1;
        if (count >= maxUids) {
            out.push_back(std::move(cur));
            cur.clear();
            bytes = count = 0;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Ranges 1 to 3, 7 to 7 and 9 to 0 give "1:3,7,9:*".
std::string UidSetText(const std::vector<UidRange>& set) {
    std::string s;
    for (const UidRange& r : set) {
        if (!s.empty()) s += ',';
        // 0 stands for '*' (the last message), as libetpan's sets have it.
        const auto text = [](uint32_t v) { return v == 0 ? std::string("*") : std::to_string(v); };
        s += text(r.first);
        if (r.last != r.first) s += ':' + text(r.last);
    }
    return s;
}

// All or nothing: a malformed piece, or more than `limit` UIDs in total, gives an empty list and
// not a partial one. '*' counts as malformed, since ParseU32 takes digits only. Duplicates are
// kept.
std::vector<uint32_t> UidsOfSetText(std::string_view text, size_t limit) {
    std::vector<uint32_t> out;
    size_t i = 0;
    // With <= the empty piece after a trailing comma is still looked at, and so is an empty text.
    // ParseU32 refuses both, so "3," gives nothing rather than 3.
    while (i <= text.size()) {
        size_t comma = text.find(',', i);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view part = text.substr(i, comma - i);
        const size_t colon = part.find(':');
        uint32_t a = 0, b = 0;
        if (colon == std::string_view::npos) {
            if (!ParseU32(part, a)) return {};
            b = a;
        } else if (!ParseU32(part.substr(0, colon), a) || !ParseU32(part.substr(colon + 1), b)) {
            return {};
        }
        if (a > b) std::swap(a, b);  // a:b means the same as b:a
        // Tested before anything is added, so a short text such as 1:4294967295 cannot fill the
        // memory. The sum is made in 64 bits, as 0:4294967295 would wrap to 0 in 32.
        if (uint64_t(b - a) + 1 + out.size() > limit) return {};
        // The counter is 64 bits wide because a 32-bit one could never exceed b = 4294967295 and
        // the loop would not end.
        for (uint64_t u = a; u <= b; ++u) out.push_back(uint32_t(u));
        i = comma + 1;
    }
    return out;
}

std::string ShownMailboxName(std::string_view onServer) {
    std::string decoded;
    // A name that is not valid modified UTF-7 is shown from its raw bytes, so there is a name to
    // show either way.
    if (!maildir::MaildirNames::DecodeModifiedUtf7(onServer, decoded)) decoded = std::string(onServer);
    return maildir::MaildirNames::Printable(decoded);
}

namespace {
struct RoleName {
    const char* name;
    Role role;
};
// In order of preference.
constexpr RoleName kRoleNames[] = {
    {"Trash", Role::Trash},
    {"Deleted Items", Role::Trash},
    {"Deleted Messages", Role::Trash},
    {"Bin", Role::Trash},
    {"[Gmail]/Trash", Role::Trash},
    {"[Gmail]/Bin", Role::Trash},
    {"[Google Mail]/Trash", Role::Trash},
    {"[Google Mail]/Bin", Role::Trash},
    {"Sent", Role::Sent},
    {"Sent Items", Role::Sent},
    {"Sent Messages", Role::Sent},
    {"[Gmail]/Sent Mail", Role::Sent},
    {"[Google Mail]/Sent Mail", Role::Sent},
};

// The name with the server's delimiter written as '/', for the table.
std::string Slashed(std::string_view name, char delimiter) {
    // With '.' as the delimiter "[Gmail].Trash" becomes "[Gmail]/Trash" and matches the table. A
    // delimiter of 0 means there is no hierarchy and leaves the name alone.
    std::string s(name);
    if (delimiter && delimiter != '/')
        for (char& c : s)
            if (c == delimiter) c = '/';
    return s;
}
}  // namespace

// The whole name must match, in any case: "sent items" is Role::Sent, but "INBOX.Trash" becomes
// "INBOX/Trash" and has no role.
Role RoleByName(std::string_view name, char delimiter) {
    if (text::EqualsNoCase(name, "INBOX")) return Role::Inbox;
    const std::string s = Slashed(name, delimiter);
    for (const RoleName& r : kRoleNames)
        if (text::EqualsNoCase(s, r.name)) return r.role;
    return Role::None;
}

// The place in kRoleNames, where lower is preferred among names of the same role: "Sent" gives 8
// and "Sent Items" 9. A name not in the table, INBOX included, gets 13, the size of the table, and
// so sorts after all listed ones. Reordering the table changes the result.
int RoleRank(std::string_view name, char delimiter) {
    const std::string s = Slashed(name, delimiter);
    int rank = 0;
    for (const RoleName& r : kRoleNames) {
        if (text::EqualsNoCase(s, r.name)) return rank;
        ++rank;
    }
    return rank;
}

std::string FolderEntryId(const std::string& accountUrl, std::string_view mailbox) {
    return accountUrl + "/" + UrlEncode(mailbox);
}

// For mailbox "A;B", validity 5 and UID 7 the account URL is followed by
// "/A%3BB;UIDVALIDITY=5/;UID=7". The validity is part of the id because a server that changes it
// may give the same UID to another message.
std::string MessageEntryId(const std::string& accountUrl, const MessageRef& ref) {
    return accountUrl + "/" + UrlEncode(ref.mailbox) + ";UIDVALIDITY=" + std::to_string(ref.uidValidity) +
           "/;UID=" + std::to_string(ref.uid);
}

std::optional<MessageRef> ParseMessageEntryId(const std::string& accountUrl, std::string_view id) {
    const std::string head = accountUrl + "/";
    // The account URL must match byte for byte, so an id of another account, or one with a
    // differently spelled URL, is refused.
    if (id.substr(0, head.size()) != head) return std::nullopt;
    id.remove_prefix(head.size());
    const size_t v = id.rfind(";UIDVALIDITY=");
    const size_t u = id.rfind("/;UID=");
    if (v == std::string_view::npos || u == std::string_view::npos || u < v) return std::nullopt;
    MessageRef ref;
    const auto box = UrlDecode(id.substr(0, v));
    if (!box) return std::nullopt;
    ref.mailbox = *box;
    // 13 is the length of ";UIDVALIDITY=", and the 6 below that of "/;UID=". ParseU32 refuses an
    // empty or non-numeric piece, so nothing may follow the UID.
    const size_t vStart = v + 13;
    if (!ParseU32(id.substr(vStart, u - vStart), ref.uidValidity) || !ParseU32(id.substr(u + 6), ref.uid))
        return std::nullopt;
    // IMAP numbers both from 1, so a 0 cannot name a message.
    if (ref.uid == 0 || ref.uidValidity == 0) return std::nullopt;
    return ref;
}

// Picks the STATUS lines out of whatever else the server sent. The key is the mailbox name with
// quotes or literal framing removed but still in the server's own encoding; ShownMailboxName makes
// it readable.
std::map<std::string, MailboxStatus> ParseStatusReplies(std::string_view bytes) {
    std::map<std::string, MailboxStatus> out;
    Reader r(bytes);
    while (!r.AtEnd()) {
        const size_t start = r.Pos();
        if (!r.Eat("* STATUS ")) {
            r.NextLine();
            continue;
        }
        std::optional<std::string> box = r.AString();
        MailboxStatus st;
        bool ok = box.has_value();
        r.Spaces();
        ok = ok && r.Eat("(");
        while (ok) {
            r.Spaces();
            if (r.Eat(")")) break;
            const auto name = r.Atom();
            r.Spaces();
            const auto value = r.Number();
            // Each item must be a name and a 32-bit number. Anything else drops this mailbox from
            // the result, while the lines after it are still read.
            if (!name || !value) {
                ok = false;
                break;
            }
            // Items come in any order, and a name not listed here is passed over with its number.
            // A value the server left out stays unset.
            if (text::EqualsNoCase(*name, "messages")) st.messages = value;
            else if (text::EqualsNoCase(*name, "unseen")) st.unseen = value;
            else if (text::EqualsNoCase(*name, "uidvalidity")) st.uidValidity = value;
            else if (text::EqualsNoCase(*name, "uidnext")) st.uidNext = value;
        }
        // When a mailbox is reported twice the later reply replaces the earlier one as a whole;
        // the two are not merged.
        if (ok) out[*box] = st;
        if (r.Pos() == start) r.Seek(start + 1);
        r.NextLine();
    }
    return out;
}

// From `* NAMESPACE (("INBOX." ".")) NIL NIL` this returns "INBOX." and '.'. Only the first entry
// of the first list is read, and the first NAMESPACE line decides, whether it can be read or not.
std::optional<std::pair<std::string, char>> ParsePersonalNamespace(std::string_view bytes) {
    Reader r(bytes);
    while (!r.AtEnd()) {
        if (!r.Eat("* NAMESPACE ")) {
            r.NextLine();
            continue;
        }
        if (!r.Eat("((")) return std::nullopt;  // NIL: no personal namespace
        const auto prefix = r.AString();
        r.Spaces();
        if (!prefix) return std::nullopt;
        char delimiter = 0;
        // NIL is tried first because AString would take it for a three-letter atom, which the
        // length test below refuses. A delimiter of 0 in the result stands for a flat namespace.
        if (r.Eat("NIL")) {
            delimiter = 0;
        } else {
            const auto d = r.AString();
            if (!d || d->size() != 1) return std::nullopt;
            delimiter = (*d)[0];
        }
        return std::make_pair(*prefix, delimiter);
    }
    return std::nullopt;
}

std::optional<std::string> Quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // An IMAP quoted string cannot carry these three, and a line break would end the command
        // early. The caller gets no value and must send the text in another way.
        if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// Reads the FETCH responses we ask for; other items are stepped over as
// IMAP values. Never recurses more than kMaxDepth deep whatever it is sent.
class FetchReader {
public:
    explicit FetchReader(std::string_view s) : s_(s) {}

    // One untagged response: false when it cannot be read.
    bool Response(bool headerSection, std::vector<FetchedMessage>& out) {
        if (!Lit("* ")) return false;
        uint64_t n = 0;
        // A response without a number carries no message data. One atom character is enough to
        // accept it, and the rest of its bytes is not looked at.
        if (!Number(n)) {
            // "* OK", "* FLAGS", "* SEARCH"...: passed over.
            return i_ < s_.size() && IsAtomChar(s_[i_]);
        }
        if (!Lit(" ")) return false;
        if (!Word("FETCH")) return true;  // "* 3 EXISTS", "* 2 EXPUNGE"
        if (!Lit(" (")) return false;
        FetchedMessage m;
        bool haveSection = false;
        for (bool first = true;; first = false) {
            Spaces();
            if (Lit(")")) break;
            // Spaces has already run, so looking back one byte tells whether at least one blank
            // parted this item from the one before.
            if (!first && s_[i_ - 1] != ' ') return false;
            const std::string_view name = ItemName();
            if (name.empty() || !Lit(" ")) return false;
            if (Is(name, "UID")) {
                if (!Number(n) || n > UINT32_MAX) return false;
                m.uid = uint32_t(n);
            } else if (Is(name, "RFC822.SIZE")) {
                if (!Number(n)) return false;
                // A size beyond 32 bits is capped, not refused: 5000000000 is stored as
                // 4294967295.
                m.size = uint32_t(std::min<uint64_t>(n, UINT32_MAX));
            } else if (Is(name, "FLAGS")) {
                if (!Flags(m)) return false;
            } else if (Is(name, "INTERNALDATE")) {
                std::string d;
                bool nil = false;
                if (!String(d, nil)) return false;
                // A date that is NIL or cannot be read becomes 0 and does not fail the response.
                m.internalDate = nil ? 0 : InternalDate(d);
            } else if (Is(name, "BODYSTRUCTURE")) {
                if (!Body(0, m.specialPart)) return false;
            } else if (name.size() > 5 && Is(name.substr(0, 5), "BODY[")) {
                // The caller says which kind of section it asked for, and the text goes to the
                // header or to the bytes accordingly; the section named in the reply is not
                // compared.
                std::string& into = headerSection ? m.header : m.bytes;
                bool nil = false;
                if (!String(into, nil)) return false;
                // Set for NIL too, so a message whose section is empty is still reported.
                haveSection = true;
            } else if (!Skip()) {
                return false;
            }
        }
        Spaces();
        // The slice holds one response, so anything left over but a line end means that it was
        // misread.
        if (!AtLineEnd()) return false;
        // Another client's flag change arrives as a FETCH without our items.
        if (m.uid != 0 && haveSection) out.push_back(std::move(m));
        return true;
    }

private:
    static constexpr int kMaxDepth = 32;

    // ']' is left out but '[' is not, which is why ItemName tests for '[' itself.
    static bool IsAtomChar(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > ' ' && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '"' && c != '%' && c != '*' && c != ']';
    }
    static bool Is(std::string_view a, std::string_view b) { return text::EqualsNoCase(a, b); }

    bool Lit(std::string_view t) {
        if (s_.substr(i_, t.size()) != t) return false;
        i_ += t.size();
        return true;
    }
    bool Word(std::string_view w) {
        if (!Is(s_.substr(i_, w.size()), w)) return false;
        i_ += w.size();
        return true;
    }
    void Spaces() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }
    bool AtLineEnd() const {
        const std::string_view rest = s_.substr(i_);
        return rest == "\r\n" || rest == "\n" || rest.empty();
    }
    bool Number(uint64_t& v) {
        const size_t from = i_;
        v = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            // The bound is tested before each multiplication, so v stays near 10 times 2^40 at
            // most and cannot overflow 64 bits.
            if (v > (uint64_t(1) << 40)) return false;
            v = v * 10 + uint64_t(s_[i_++] - '0');
        }
        return i_ > from;
    }
    // "BODY[HEADER.FIELDS (FROM SUBJECT)]<0>", "UID", "RFC822.SIZE"...
    std::string_view ItemName() {
        const size_t from = i_;
        while (i_ < s_.size() && IsAtomChar(s_[i_]) && s_[i_] != '[') ++i_;
        if (i_ < s_.size() && s_[i_] == '[') {
            // A section name may hold blanks and parentheses, so it is read up to its ']', which
            // must come on the same line. In "BODY[]<0>" the origin in angle brackets belongs to
            // the name as well.
            const size_t close = s_.find(']', i_);
            const size_t eol = s_.find('\n', i_);
            if (close == std::string_view::npos || close > eol) return {};
            i_ = close + 1;
            if (i_ < s_.size() && s_[i_] == '<') {
                while (i_ < s_.size() && s_[i_] != '>' && s_[i_] != '\n') ++i_;
                if (i_ >= s_.size() || s_[i_] != '>') return {};
                ++i_;
            }
        }
        return s_.substr(from, i_ - from);
    }
    // A quoted string, a literal or NIL.
    bool String(std::string& out, bool& nil) {
        nil = false;
        out.clear();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == '"') {
            for (++i_; i_ < s_.size(); ++i_) {
                char c = s_[i_];
                if (c == '"') {
                    ++i_;
                    return true;
                }
                if (c == '\r' || c == '\n') return false;
                if (c == '\\') {
                    if (++i_ >= s_.size()) return false;
                    c = s_[i_];
                }
                out += c;
            }
            return false;
        }
        if (s_[i_] == '{') {
            ++i_;
            uint64_t n = 0;
            if (!Number(n)) return false;
            (void)Lit("+");
            if (!Lit("}")) return false;
            if (!Lit("\r\n") && !Lit("\n")) return false;
            // Compared with what is left in the slice before any byte is copied, so a false count
            // cannot read past the end.
            if (n > s_.size() - i_) return false;
            out.assign(s_.data() + i_, size_t(n));
            i_ += size_t(n);
            return true;
        }
        if (Word("NIL")) {
            nil = true;
            return true;
        }
        return false;
    }
    // A string, NIL or an atom, for the types in a body structure.
    bool Scalar(std::string& out) {
        bool nil = false;
        if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '{')) return String(out, nil);
        const size_t from = i_;
        while (i_ < s_.size() && (IsAtomChar(s_[i_]) || s_[i_] == ']' || s_[i_] == '%' || s_[i_] == '*')) ++i_;
        out.assign(s_.substr(from, i_ - from));
        return i_ > from;
    }
    // Any value, lists included (without recursion).
    bool Skip() {
        int depth = 0;
        std::string scratch;
        // A `continue` jumps to the test at the bottom, so the loop ends as soon as the bracket
        // that opened the value is closed. For "(a (b) c)" the depth goes 1, 2, 1, 0; a plain
        // value leaves after one round with depth 0.
        do {
            Spaces();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '(') {
                ++depth;
                ++i_;
                continue;
            }
            if (s_[i_] == ')') {
                // A ')' at depth 0 closes the list around the missing value and is not ours to
                // consume.
                if (depth == 0) return false;
                --depth;
                ++i_;
                continue;
            }
            if (!Scalar(scratch)) return false;
        } while (depth > 0);
        return true;
    }
    bool Flags(FetchedMessage& m) {
        if (!Lit("(")) return false;
        for (;;) {
            Spaces();
            if (Lit(")")) return true;
            const size_t from = i_;
            if (i_ < s_.size() && s_[i_] == '\\') ++i_;
            while (i_ < s_.size() && (IsAtomChar(s_[i_]) || s_[i_] == '*') && s_[i_] != '\\') ++i_;
            const std::string_view f = s_.substr(from, i_ - from);
            // An empty flag means that no character was consumed; without this return the loop
            // would spin in place.
            if (f.empty() || (f.size() == 1 && f[0] == '\\')) return false;
            // Other flags and keywords are read and dropped.
            if (Is(f, "\\Seen")) m.seen = true;
            else if (Is(f, "\\Deleted")) m.deleted = true;
        }
    }
    // A body structure: whether a text/calendar part is in it, not counting
    // parts of an attached message. Lenient: a part whose type is missing or
    // odd is no calendar, and deeper than kMaxDepth is not looked into.
    bool Body(int depth, bool& calendar) {
        Spaces();
        // Past the limit the part is stepped over by Skip, which counts brackets instead of
        // recursing, so nested input cannot exhaust the stack.
        if (depth > kMaxDepth) return Skip();
        if (Word("NIL")) return true;
        if (!Lit("(")) return false;
        Spaces();
        if (i_ < s_.size() && s_[i_] == '(') {
            // A list that opens with another list is a multipart, whose children come first, then
            // its subtype. `calendar` is shared by all levels and is only ever set, so one
            // matching child is enough.
            while (i_ < s_.size() && s_[i_] == '(') {
                if (!Body(depth + 1, calendar)) return false;
                Spaces();
            }
        } else if (i_ < s_.size() && s_[i_] != ')') {
            std::string type, subtype;
            if (!Scalar(type)) return false;
            Spaces();
            if (i_ < s_.size() && s_[i_] != '(' && s_[i_] != ')' && !Scalar(subtype)) return false;
            if (Is(type, "text") && Is(subtype, "calendar")) calendar = true;
        }
        // Steps over the remaining fields of the part. The structure of an attached message is
        // among them, which is why its parts do not count.
        for (;;) {
            Spaces();
            if (Lit(")")) return true;
            if (!Skip()) return false;
        }
    }
    // "17-Jul-1996 02:44:25 -0700" (the day may have a leading space);
    // 0 when it is not a date.
    static int64_t InternalDate(std::string_view d) {
        static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
        size_t i = 0;
        while (i < d.size() && d[i] == ' ') ++i;
        // Reads up to maxDigits digits and fails with fewer than minDigits; both it and `ch` move
        // i forward, so the calls below must follow the order of the text.
        const auto num = [&](size_t minDigits, size_t maxDigits, int& v) {
            const size_t from = i;
            v = 0;
            while (i < d.size() && i - from < maxDigits && d[i] >= '0' && d[i] <= '9') v = v * 10 + (d[i++] - '0');
            return i - from >= minDigits;
        };
        const auto ch = [&](char c) { return i < d.size() && d[i++] == c; };
        int day = 0, year = 0, h = 0, mi = 0, sec = 0, zone = 0;
        // The length is tested here because the month is compared as three characters at once.
        if (!num(1, 2, day) || !ch('-') || i + 3 > d.size()) return 0;
        int month = 0;
        for (int k = 0; k < 12; ++k)
            if (Is(d.substr(i, 3), kMonths[k])) month = k + 1;
        i += 3;
        if (!month || !ch('-') || !num(4, 4, year) || !ch(' ') || !num(2, 2, h) || !ch(':') || !num(2, 2, mi) ||
            !ch(':') || !num(2, 2, sec) || !ch(' ') || i >= d.size())
            return 0;
        // The size test just above makes this read valid. After it a sign and four digits are
        // required.
        const char sign = d[i++];
        if ((sign != '+' && sign != '-') || !num(4, 4, zone) || day < 1 || day > 31) return 0;
        // Subtracting the offset gives UTC: -0700 is -25200 seconds, so 02:44:25 becomes 09:44:25.
        // The zone is hours and minutes, not a plain number: +0530 is 5 * 3600 + 30 * 60 = 19800.
        const int64_t offset = (sign == '-' ? -1 : 1) * int64_t((zone / 100) * 3600 + (zone % 100) * 60);
        return DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + h * 3600 + mi * 60 + sec - offset;
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

// Cuts the bytes at the offsets in `ends` and reads each slice with a fresh FetchReader. Line
// breaks could not serve as borders, since a message body sent as a literal is full of them.
// `headerSection` must fit the command that was sent.
std::optional<std::vector<FetchedMessage>> ParseFetchReply(const FetchReply& reply, bool headerSection) {
    std::vector<FetchedMessage> out;
    size_t from = 0;
    for (const size_t end : reply.ends) {
        // The offsets must not go backwards or past the end; otherwise end - from would wrap.
        if (end < from || end > reply.bytes.size()) return std::nullopt;
        FetchReader r(std::string_view(reply.bytes).substr(from, end - from));
        // One unreadable response voids the whole reply, so the caller never takes a partial list
        // for a complete one.
        if (!r.Response(headerSection, out)) return std::nullopt;
        from = end;
    }
    return out;
}

}  // namespace quillon::imap
