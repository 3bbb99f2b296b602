/*
 * Turns header text into UTF-8 and undoes the two transfer encodings that bodies and encoded words
 * share. decode() goes from word to word, copies the literal text between them and collects the
 * bytes of neighbouring words in a pending buffer. That buffer is converted only when literal
 * text, another charset or the end of input breaks the run. Malformed input is not reported: it
 * stays as literal text or is skipped.
 */
#include "store/maildir/Rfc2047.h"

#include "base/Text.h"
#include "store/maildir/Charset.h"

namespace quillon::maildir {
namespace {

struct EncodedWord {
    std::string_view charset;
    char encoding = 0;
    std::string_view text;
    size_t end = 0;  // index just past "?="
};

// An encoded word starting at s[i] ("=?"), if one is there.
bool parseWord(std::string_view s, size_t i, EncodedWord& w) {
    size_t p = i + 2;
    const size_t q1 = s.find('?', p);
    if (q1 == std::string_view::npos || q1 == p) return false;
    for (size_t k = p; k < q1; ++k)
        if (text::IsBlank(s[k]) || s[k] == '=') return false;
    if (q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
    const char enc = s[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return false;
    const size_t textStart = q1 + 3;
    // The search starts after the '?' that follows the encoding letter, so in "=?utf-8?Q?=41?="
    // the "?=" before 41 is not taken for the end.
    const size_t close = s.find("?=", textStart);
    if (close == std::string_view::npos) return false;
    // Blanks inside the text are wrong but common; a line break is not.
    for (size_t k = textStart; k < close; ++k)
        if (s[k] == '\r' || s[k] == '\n') return false;
    w.charset = s.substr(p, q1 - p);
    w.encoding = static_cast<char>(enc | 0x20);
    w.text = s.substr(textStart, close - textStart);
    w.end = close + 2;
    return true;
}

}  // namespace

std::string Rfc2047::decodeBase64(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string Rfc2047::decodeQuotedPrintable(std::string_view in, bool header) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '_' && header) {
            out += ' ';
            continue;
        }
        if (c != '=') {
            out += c;
            continue;
        }
        // A digit missing at the end of input counts as no hex digit. "=E4" gives 14 * 16 + 4 =
        // 228.
        const int h = i + 1 < in.size() ? text::HexValue(in[i + 1]) : -1;
        const int l = i + 2 < in.size() ? text::HexValue(in[i + 2]) : -1;
        if (h >= 0 && l >= 0) {
            out += static_cast<char>(h * 16 + l);
            i += 2;
            continue;
        }
        if (!header) {
            // Soft line break: '=' then optional trailing blanks, then the line end.
            size_t k = i + 1;
            while (k < in.size() && (in[k] == ' ' || in[k] == '\t')) ++k;
            if (k < in.size() && (in[k] == '\n' || in[k] == '\r')) {
                if (in[k] == '\r' && k + 1 < in.size() && in[k + 1] == '\n') ++k;
                i = k;
                continue;
            }
            // MimeScan strips the line break before a delimiter, so a soft break on a part's last
            // line arrives as a bare '=' at the end.
            if (k == in.size()) {
                i = k;
                continue;
            }
        }
        // Not an escape: the '=' stays, and the characters after it are read as usual.
        out += '=';
    }
    return out;
}

std::string Rfc2047::decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::string pendingBytes;         // decoded bytes of adjacent words ...
    std::string_view pendingCharset;  // ... all of this charset
    bool havePending = false;
    const auto flush = [&] {
        if (havePending) Charset::appendUtf8(pendingCharset, pendingBytes, out);
        pendingBytes.clear();
        havePending = false;
    };
    const auto sameCharset = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
        return true;
    };

    size_t i = 0;
    bool lastWasWord = false;
    while (i < s.size()) {
        size_t next = s.find("=?", i);
        EncodedWord w;
        while (next != std::string_view::npos && !parseWord(s, next, w)) next = s.find("=?", next + 1);
        const std::string_view literal = s.substr(i,
                                                  next == std::string_view::npos ? std::string_view::npos : next - i);
        const bool onlySpace = !literal.empty() && literal.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (next == std::string_view::npos) {
            flush();
            Charset::appendRaw(literal, out);
            break;
        }
        // Blanks between two words are dropped even when their charsets differ; blanks before the
        // first word are kept, as lastWasWord is still false.
        const bool joins = lastWasWord && (literal.empty() || onlySpace);
        if (!joins) {
            flush();
            Charset::appendRaw(literal, out);
        }
        // Each word is decoded on its own and joined as bytes: "=?utf-8?Q?=C3?= =?utf-8?Q?=A4?="
        // leaves C3 A4 pending, which is one character in UTF-8.
        std::string bytes = w.encoding == 'b' ? decodeBase64(w.text) : decodeQuotedPrintable(w.text, true);
        if (havePending && !sameCharset(pendingCharset, w.charset)) flush();
        if (!havePending) {
            pendingCharset = w.charset;
            havePending = true;
        }
        pendingBytes += bytes;
        lastWasWord = true;
        i = w.end;
    }
    // Text that ends with a word leaves the loop with its bytes still pending.
    flush();
    return out;
}

}  // namespace quillon::maildir
