#include "filter/FilterCriteria.h"
#include "base/Text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>


namespace quillon {
namespace {

// Case tables do not depend on the user's locale settings.
locale_t CaseLocale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

wint_t Upper(wint_t c) {
    if (locale_t loc = CaseLocale()) return towupper_l(c, loc);
    return std::towupper(c);
}

}  // namespace

std::string FilterCriteria::UpperCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = text::DecodeUtf8(text, i, cp);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        i += n;
        if (cp < 0x80) {
            out += text::AsciiUpper(static_cast<char>(cp));
        } else if (cp == 0xDF || cp == 0x1E9E) {
            // Sharp s has no one-letter upper case in common use: "straße" matches "STRASSE".
            out += "SS";
        } else {
            text::AppendUtf8(out, static_cast<char32_t>(Upper(static_cast<wint_t>(cp))));
        }
    }
    return out;
}

std::string FilterCriteria::SubjectKey(const std::string& typed, bool matchCase) {
    return matchCase ? text::TrimRightSpaces(typed) : UpperCase(text::TrimSpaces(typed));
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
