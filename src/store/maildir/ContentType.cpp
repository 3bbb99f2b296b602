/*
 * Splits a Content-Type or similar header value into its lower-case type, read once by the
 * constructor, and its parameters, which param finds by scanning the stored value again on each
 * call. RFC 2231 values are percent-decoded, joined and converted to UTF-8 through Charset; plain
 * ones come back as written.
 */
#include "store/maildir/ContentType.h"

#include <map>

#include "base/Text.h"
#include "store/maildir/Charset.h"

namespace quillon::maildir {
namespace {

// %E4 becomes the byte 14 * 16 + 4 = 0xE4. A percent sign without two hex digits after it stays as
// it is.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const int h = i + 2 < s.size() ? text::HexValue(s[i + 1]) : -1;
        const int l = i + 2 < s.size() ? text::HexValue(s[i + 2]) : -1;
        if (s[i] == '%' && h >= 0 && l >= 0) {
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// A blank value leaves the type empty.
ContentType::ContentType(std::string_view value) : value_(value) {
    size_t i = value.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos) return;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ';' || text::IsBlank(c) || c == '(') break;
        type_ += text::AsciiLower(c);
    }
    // "text" alone (old mail) means text/plain.
    if (type_ == "text") type_ = "text/plain";
}

// One pass over the parameters, comparing lower-cased names, so the wanted name must be lower
// case. The first plain value counts, but an RFC 2231 form wins over it wherever it stands. With
// filename*0*=utf-8''na%C3%AF and filename*1=ve.txt, the pieces join to naïve.txt.
std::string ContentType::param(std::string_view wanted) const {
    std::string plain;
    bool havePlain = false;
    std::map<int, std::string> pieces;  // RFC 2231 continuations by number
    bool extended = false;
    bool anyEncoded = false;
    std::string charset;  // of an RFC 2231 value: name*=charset'lang'bytes
    const std::string_view v = value_;
    size_t i = v.find(';');
    while (i != std::string_view::npos && i < v.size()) {
        ++i;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\r' || v[i] == '\n' || v[i] == ';')) ++i;
        const size_t eq = v.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string name;
        for (size_t k = i; k < eq; ++k)
            if (v[k] != ' ' && v[k] != '\t') name += text::AsciiLower(v[k]);
        size_t k = eq + 1;
        while (k < v.size() && (v[k] == ' ' || v[k] == '\t' || v[k] == '\r' || v[k] == '\n')) ++k;
        std::string val;
        if (k < v.size() && v[k] == '"') {
            // Quoted text is read by character so that a semicolon inside does not end the
            // parameter; a backslash makes the next character literal. A missing end quote takes
            // everything to the end.
            for (++k; k < v.size() && v[k] != '"'; ++k) {
                if (v[k] == '\\' && k + 1 < v.size()) ++k;
                val += v[k];
            }
            if (k < v.size()) ++k;
            i = v.find(';', k);
        } else {
            const size_t end = v.find(';', k);
            std::string_view raw = v.substr(k, end == std::string_view::npos ? std::string_view::npos : end - k);
            while (!raw.empty() &&
                   (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' || raw.back() == '\n'))
                raw.remove_suffix(1);
            val = raw;
            i = end;
        }
        if (name == wanted) {
            if (!havePlain) {
                plain = val;
                havePlain = true;
            }
            continue;
        }
        if (name.size() <= wanted.size() || name.compare(0, wanted.size(), wanted) != 0 || name[wanted.size()] != '*')
            continue;
        // name*=charset'lang'value, name*0=..., name*1*=...
        std::string_view rest = std::string_view(name).substr(wanted.size() + 1);
        // "name*" alone is one encoded value, like "name*0*".
        const bool encoded = rest.empty() || rest.back() == '*';
        if (!rest.empty() && encoded) rest.remove_suffix(1);
        int index = 0;
        if (!rest.empty()) {
            // At most three digits, so stoi can neither throw nor overflow; other suffixes are
            // skipped.
            if (rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
            index = std::stoi(std::string(rest));
        }
        // Only the first piece carries the charset and language; apostrophes in later pieces are
        // text.
        if (encoded && index == 0) {
            const size_t q1 = val.find('\'');
            const size_t q2 = q1 == std::string::npos ? std::string::npos : val.find('\'', q1 + 1);
            if (q2 != std::string::npos) {
                charset = val.substr(0, q1);
                val = val.substr(q2 + 1);
            }
        }
        if (encoded) anyEncoded = true;
        // The map orders pieces by number, whatever their order in the header; a repeated number
        // replaces the earlier piece.
        pieces[index] = encoded ? percentDecoded(val) : val;
        extended = true;
    }
    if (extended) {
        std::string joined;
        // Joined before conversion, since a multibyte character may be split between two pieces.
        for (const auto& [n, piece] : pieces) joined += piece;
        if (!anyEncoded) return joined;
        // The bytes of every piece are in the charset the first one names.
        std::string text;
        Charset::appendUtf8(charset, joined, text);
        return text;
    }
    return plain;
}

}  // namespace quillon::maildir
