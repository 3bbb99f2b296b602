#include "store/maildir/SenderName.h"

#include <vector>

#include "base/Text.h"
#include "store/maildir/Charset.h"
#include "store/maildir/Rfc2047.h"

namespace quillon::maildir {
namespace {

// Appends a word of a phrase with one space before it, unless it is the first.
void appendWord(std::string& phrase, std::string_view word, bool spaceBefore) {
    if (!phrase.empty() && spaceBefore) phrase += ' ';
    phrase += word;
}

// Raw bytes of an address: UTF-8 when they are, else read as Windows-1252.
std::string addressText(std::string_view raw) {
    std::string out;
    Charset::appendRaw(raw, out);
    return out;
}

// One word of a mailbox written without <...>, as it stands (a quoted
// string with its quotes).
struct Token {
    std::string_view raw;
    bool quoted = false;
    bool spaceBefore = false;
};

bool hasAt(const Token& t) { return !t.quoted && t.raw.find('@') != std::string_view::npos; }

// The addr-spec among the words: the run of words around the first '@'
// that dots and '@' hold together ("a . b @ c" is "a.b@c"); what follows it
// is junk. Empty when no word holds an '@'.
std::string bareAddress(const std::vector<Token>& tokens) {
    std::string current;
    bool at = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool joins = i > 0 && (!t.spaceBefore || current.back() == '.' || current.back() == '@' ||
                                     t.raw.front() == '.' || t.raw.front() == '@');
        if (!joins) {
            if (at) break;    // the address is complete: the rest is junk
            current.clear();  // words before the address
        }
        current += t.raw;
        at = at || hasAt(t);
    }
    return at ? current : std::string();
}

}  // namespace

std::string SenderName::of(std::string_view s) {
    std::string phrase;         // display-name words, quotes removed
    std::string address;        // inside <...>
    std::string comment;        // first comment: "a@b (Name)"
    std::vector<Token> tokens;  // the words before any <...>, as written
    bool angle = false;         // an <address> was seen
    bool pendingSpace = false;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (text::IsBlank(c)) {
            pendingSpace = true;
            ++i;
            continue;
        }
        if (c == ',') {
            if (!phrase.empty() || angle) break;  // the first mailbox ends
            ++i;                                  // empty list member
            continue;
        }
        if (c == ';') break;
        if (c == ':' && !angle) {
            // A group: its name is what the user sees.
            if (!phrase.empty()) return Rfc2047::decode(text::TrimBlanks(phrase));
            ++i;
            continue;
        }
        if (c == '(') {
            int depth = 0;
            std::string text;
            for (; i < s.size(); ++i) {
                const char d = s[i];
                if (d == '\\' && i + 1 < s.size()) {
                    if (depth > 0) text += s[i + 1];
                    ++i;
                    continue;
                }
                if (d == '(') {
                    if (depth++ > 0) text += d;
                    continue;
                }
                if (d == ')') {
                    if (--depth == 0) {
                        ++i;
                        break;
                    }
                    text += d;
                    continue;
                }
                text += d;
            }
            if (comment.empty()) comment = text::TrimBlanks(text);
            pendingSpace = true;
            continue;
        }
        if (c == '"') {
            const size_t start = i;
            std::string text;
            ++i;
            for (; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                text += s[i];
            }
            if (i < s.size()) ++i;  // the closing quote
            if (!angle) {
                appendWord(phrase, text, pendingSpace);
                tokens.push_back({s.substr(start, i - start), true, pendingSpace});
            }
            pendingSpace = false;
            continue;
        }
        if (c == '<') {
            const size_t close = s.find('>', i + 1);
            std::string_view inner = s.substr(i + 1,
                                              close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            // Drop an obsolete route: <@a,@b:user@host>.
            if (!inner.empty() && inner[0] == '@') {
                const size_t colon = inner.find(':');
                inner = colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1);
            }
            address = text::TrimBlanks(inner);
            angle = true;
            i = close == std::string_view::npos ? s.size() : close + 1;
            pendingSpace = false;
            continue;
        }
        // An atom (or a run of dot-atom and '@' text).
        size_t j = i;
        while (j < s.size() && !text::IsBlank(s[j]) && s[j] != '"' && s[j] != '(' && s[j] != '<' && s[j] != ',' &&
               s[j] != ';' && (s[j] != ':' || angle))
            ++j;
        if (j == i) {
            ++i;
            continue;
        }
        if (!angle) {
            appendWord(phrase, s.substr(i, j - i), pendingSpace);
            tokens.push_back({s.substr(i, j - i), false, pendingSpace});
        }
        pendingSpace = false;
        i = j;
    }

    if (angle) {
        std::string name = Rfc2047::decode(text::TrimBlanks(phrase));
        if (text::TrimBlanks(name).empty() && !comment.empty()) name = Rfc2047::decode(comment);
        name = text::TrimBlanks(name);
        return name.empty() ? addressText(address) : name;
    }
    // No <...>: the words are the address itself; a comment may name it.
    if (!comment.empty()) {
        std::string name = text::TrimBlanks(Rfc2047::decode(comment));
        if (!name.empty()) return name;
    }
    const std::string addr = bareAddress(tokens);
    if (!addr.empty()) return addressText(addr);
    // No address at all: what is there is a name.
    return text::TrimBlanks(Rfc2047::decode(phrase));
}

}  // namespace quillon::maildir
