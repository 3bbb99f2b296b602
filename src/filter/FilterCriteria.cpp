#include "filter/FilterCriteria.h"

#include <clocale>
#include <cwctype>
#include <locale.h>


namespace quillon {
namespace {

std::string RTrim(const std::string& s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Case tables do not depend on the user's locale settings.
locale_t CaseLocale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

wint_t Upper(wint_t c) {
    if (locale_t loc = CaseLocale()) return towupper_l(c, loc);
    return std::towupper(c);
}

// Length of a well-formed UTF-8 sequence at s[i] and its code point; 0 if not well-formed.
size_t Decode(std::string_view s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

size_t EncodeTo(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The upper case of text[i...] one character at a time, as UpperCase makes
// it: the bytes of the next one go to out (at most 4), i moves past it.
size_t NextUpper(std::string_view text, size_t& i, char* out) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        ++i;
        out[0] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return 1;
    }
    char32_t cp = 0;
    const size_t n = Decode(text, i, cp);
    if (n == 0) {
        out[0] = text[i++];
        return 1;
    }
    i += n;
    if (cp == 0xDF || cp == 0x1E9E) {
        // Sharp s has no one-letter upper case in common use: "straße" matches "STRASSE".
        out[0] = out[1] = 'S';
        return 2;
    }
    return EncodeTo(static_cast<char32_t>(Upper(static_cast<wint_t>(cp))), out);
}

// Whether key starts `text` (whole: is all of it but trailing spaces),
// `text` taken in upper case when upper. Byte by byte, stopping at the
// first difference: a filter change asks this of every cached subject.
bool KeyStarts(std::string_view text, std::string_view key, bool whole, bool upper) {
    size_t k = 0;
    char piece[4];
    for (size_t i = 0; i < text.size();) {
        size_t n;
        if (upper) {
            n = NextUpper(text, i, piece);
        } else {
            piece[0] = text[i++];
            n = 1;
        }
        for (size_t j = 0; j < n; ++j) {
            if (k == key.size()) {
                if (!whole) return true;
                if (piece[j] != ' ') return false;
            } else if (piece[j] != key[k]) {
                return false;
            } else {
                ++k;
            }
        }
    }
    return k == key.size();
}

}  // namespace

std::string FilterCriteria::UpperCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char piece[4];
    for (size_t i = 0; i < text.size();) out.append(piece, NextUpper(text, i, piece));
    return out;
}

std::string FilterCriteria::SubjectKey(const std::string& typed, bool matchCase) {
    return matchCase ? RTrim(typed) : UpperCase(Trim(typed));
}

bool MatchesSubject(const FilterCriteria& c, std::string_view subject) {
    if (!c.BySubject) return true;
    // As comparing SubjectKey(subject) with the key, without making it: a
    // space is never part of another character, so trimming before or after
    // the case change is the same, and a key never ends in one.
    if (!c.MatchCase) {
        const size_t b = subject.find_first_not_of(' ');
        subject.remove_prefix(b == std::string_view::npos ? subject.size() : b);
    }
    // Byte prefixes of valid UTF-8 agree with character prefixes.
    return KeyStarts(subject, c.Subject, c.MatchWord, !c.MatchCase);
}

bool MatchesDate(const FilterCriteria& c, VbDate itemDate) {
    if (!c.ByDate) return true;
    // The cut-off day is included whatever time of day the picker carries.
    return !(DateOnly(itemDate) > DateOnly(c.CutoffDate));
}

bool MatchesType(const FilterCriteria& c, int32_t classNumber) {
    if (!c.ByType) return true;
    for (size_t i = 0; i < kTypeClasses.size(); ++i)
        if (kTypeClasses[i] == classNumber && c.Types[i]) return true;
    return false;
}

bool Matches(const FilterCriteria& c, const ItemData& item) {
    const bool subject = MatchesSubject(c, item.Subject.view());
    const bool date = MatchesDate(c, item.ItemDate);
    const bool type = MatchesType(c, item.ItemClass);
    const bool unread = !item.Unread || c.Unread;
    return subject && date && type && unread;
}

}  // namespace quillon
