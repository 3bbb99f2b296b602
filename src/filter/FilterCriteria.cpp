#include "filter/FilterCriteria.h"
#include "base/Text.h"

#include <locale.h>
#include <clocale>
#include <cwctype>

namespace quillon {
namespace {

// Case tables do not depend on the user's locale settings.
locale_t CaseLocale() {
    // Created on first use and kept for the life of the program. newlocale returns null where
    // C.UTF-8 is not available, and Upper then falls back on the current locale.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

wint_t Upper(wint_t c) {
    if (locale_t loc = CaseLocale()) return towupper_l(c, loc);
    return std::towupper(c);
}

// The upper case of the character at text[i], as UpperCase makes it, in
// `piece` (replaced; short enough never to leave the string's own buffer);
// i moves past it.
void NextUpper(std::string_view text, size_t& i, std::string& piece) {
    piece.clear();
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
        ++i;
        piece += text::AsciiUpper(c);
        return;
    }
    char32_t cp = 0;
    const size_t n = text::DecodeUtf8(text, i, cp);
    if (n == 0) {
        piece += text[i++];
        return;
    }
    i += n;
    if (cp == 0xDF || cp == 0x1E9E) {
        // Sharp s has no one-letter upper case in common use: "straße" matches "STRASSE".
        piece += "SS";
    } else {
        text::AppendUtf8(piece, static_cast<char32_t>(Upper(static_cast<wint_t>(cp))));
    }
}

// Whether key starts `text` (whole: is all of it but trailing spaces),
// `text` taken in upper case when upper. Byte by byte, stopping at the
// first difference: a filter change asks this of every cached subject.
bool KeyStarts(std::string_view text, std::string_view key, bool whole, bool upper) {
    size_t k = 0;
    // One byte of the text: -1 no match, 1 a match decided, 0 go on.
    const auto step = [&](char c) {
        if (k == key.size()) return !whole ? 1 : c == ' ' ? 0 : -1;
        if (c != key[k]) return -1;
        ++k;
        return 0;
    };
    std::string upperPiece;
    for (size_t i = 0; i < text.size();) {
        int r = 0;
        if (upper && static_cast<unsigned char>(text[i]) >= 0x80) {
            NextUpper(text, i, upperPiece);
            for (size_t j = 0; j < upperPiece.size() && r == 0; ++j) r = step(upperPiece[j]);
        } else {
            // ASCII: one byte, no string.
            r = step(upper ? text::AsciiUpper(text[i]) : text[i]);
            ++i;
        }
        if (r != 0) return r > 0;
    }
    return k == key.size();
}

}  // namespace

std::string FilterCriteria::UpperCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        NextUpper(text, i, piece);
        out += piece;
    }
    return out;
}

std::string FilterCriteria::SubjectKey(const std::string& typed, bool matchCase) {
    return matchCase ? text::TrimRightSpaces(typed) : UpperCase(text::TrimSpaces(typed));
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
