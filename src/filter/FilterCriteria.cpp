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
size_t Decode(const std::string& s, size_t i, char32_t& cp) {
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

void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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

}  // namespace

std::string FilterCriteria::UpperCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = Decode(text, i, cp);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        i += n;
        if (cp < 0x80) {
            out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
        } else if (cp == 0xDF || cp == 0x1E9E) {
            // Sharp s has no one-letter upper case in common use: "straße" matches "STRASSE".
            out += "SS";
        } else {
            Encode(static_cast<char32_t>(Upper(static_cast<wint_t>(cp))), out);
        }
    }
    return out;
}

std::string FilterCriteria::SubjectKey(const std::string& typed, bool matchCase) {
    return matchCase ? RTrim(typed) : UpperCase(Trim(typed));
}

bool MatchesSubject(const FilterCriteria& c, const std::string& subject) {
    if (!c.BySubject) return true;
    const std::string s = FilterCriteria::SubjectKey(subject, c.MatchCase);
    const std::string& f = c.Subject;
    // Byte prefixes of valid UTF-8 agree with character prefixes.
    if (!c.MatchWord) return s.compare(0, f.size(), f) == 0;
    return s == f;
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
    const bool subject = MatchesSubject(c, item.Subject);
    const bool date = MatchesDate(c, item.ItemDate);
    const bool type = MatchesType(c, item.ItemClass);
    const bool unread = !item.Unread || c.Unread;
    return subject && date && type && unread;
}

}  // namespace quillon
