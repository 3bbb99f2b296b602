/*
 * Encodes, decodes and repairs UTF-8, and trims and compares text by ASCII rules. DecodeUtf8 is
 * the one judge of what is well formed: validation, repair and character counting walk the text by
 * the length it returns and treat 0 as a bad byte. The case functions work byte by byte through
 * AsciiLower and AsciiUpper, so multi-byte sequences pass through unchanged.
 */
#include "base/Text.h"

#include <algorithm>

namespace quillon::text {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the top bits go in the lead byte, the low six in the continuation
        // byte.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    if (i >= s.size()) return 0;
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and break
    // the range tests.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    char32_t v;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        v = c & 0x07;
    } else {
        return 0;
    }
    // Subtracting is safe from wrapping because i < s.size() was checked above; it also keeps the
    // loop below inside the text.
    if (n > s.size() - i) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
    // decodes to 0, below 0x80, so it is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    // Written only on success; after a return of 0 the caller's cp is untouched and may be
    // uninitialised.
    cp = v;
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        const size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendRepairedUtf8(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        const size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            out += kReplacementUtf8;
            // Skips one byte only, so a good character right after a broken sequence survives: E2
            // 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        out.append(s.data() + i, n);
        i += n;
    }
}

std::string RepairedUtf8(std::string_view s) {
    std::string out;
    // Enough for valid input; each replaced byte grows from one to three, so repairs may still
    // reallocate.
    out.reserve(s.size());
    AppendRepairedUtf8(out, s);
    return out;
}

std::string_view FirstChars(std::string_view s, size_t n) {
    size_t pos = 0;
    for (size_t count = 0; pos < s.size() && count < n; ++count) {
        char32_t cp;
        // A bad byte returns 0; counting it as 1 keeps the loop moving.
        pos += std::max<size_t>(1, DecodeUtf8(s, pos, cp));
    }
    // A view into the caller's text, valid only as long as that text is.
    return s.substr(0, pos);
}

namespace {

std::string Trimmed(std::string_view s, std::string_view blanks) {
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    // Some non-blank exists at b, so the search from the end must find one too.
    return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

}  // namespace

std::string TrimSpaces(std::string_view s) { return Trimmed(s, " "); }

std::string TrimRightSpaces(std::string_view s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string TrimBlanks(std::string_view s) { return Trimmed(s, " \t\r\n"); }

std::string AsciiLowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

std::string AsciiUppered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool LessNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so non-ASCII bytes sort after all ASCII. Letters count as lower
        // case, which puts "_" before "a".
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace quillon::text
