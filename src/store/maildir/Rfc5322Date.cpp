/*
 * Reads the date forms found in mail into Unix seconds, in three stages. The text is cut into at
 * most 16 tokens; one loop then gives each token a role by its shape and by what is already known;
 * last, the fields are completed, checked and converted. A zone counts only after a time, and the
 * first month name, time and zone win. Words without a role are ignored, and a date without a
 * known zone is taken as UTC. On failure unixSeconds stays untouched.
 */
#include "store/maildir/Rfc5322Date.h"

#include "base/Text.h"
#include "base/VbDate.h"

#include <array>
#include <string>

namespace quillon::maildir {
namespace {

// `m` indexes the table and must be 1 to 12, which parse() ensures before the call. February has
// 28 days in 1900 and 29 in 2000.
int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Returns 1 to 12, or 0 for no month. A longer word must be a prefix of the full name, so "Janu"
// passes too.
int monthOf(std::string_view w) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (w.size() < 3) return 0;
    for (size_t m = 0; m < kMonths.size(); ++m)
        if (text::EqualsNoCase(w.substr(0, 3), kMonths[m])) {
            // "Mar" and "March" are months; "Marble" is not.
            static constexpr std::array<std::string_view, 12> kFull = {"january",   "february", "march",    "april",
                                                                       "may",       "june",     "july",     "august",
                                                                       "september", "october",  "november", "december"};
            if (w.size() == 3 || (w.size() == 4 && text::EqualsNoCase(w, "sept")) ||
                (w.size() <= kFull[m].size() && text::EqualsNoCase(w, kFull[m].substr(0, w.size()))))
                return static_cast<int>(m) + 1;
        }
    return 0;
}

// Only the first three letters count, so "Thurs" and "Thursday" pass alike.
bool isWeekday(std::string_view w) {
    static constexpr std::array<std::string_view, 7> kDays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (w.size() < 3) return false;
    for (auto d : kDays)
        if (text::EqualsNoCase(w.substr(0, 3), d)) return true;
    return false;
}

// Zone names real mail carries, in minutes east of UTC.
bool zoneOf(std::string_view w, int& minutes) {
    static constexpr struct {
        std::string_view name;
        int minutes;
    } kZones[] = {
        {"ut", 0},      {"utc", 0},    {"gmt", 0},    {"z", 0},      {"wet", 0},    {"est", -300}, {"edt", -240},
        {"cst", -360},  {"cdt", -300}, {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420}, {"akst", -540},
        {"akdt", -480}, {"hst", -600}, {"ast", -240}, {"adt", -180}, {"bst", 60},   {"cet", 60},   {"met", 60},
        {"mez", 60},    {"west", 60},  {"cest", 120}, {"mest", 120}, {"mesz", 120}, {"eet", 120},  {"eest", 180},
        {"msk", 180},   {"ist", 330},  {"hkt", 480},  {"sgt", 480},  {"awst", 480}, {"jst", 540},  {"kst", 540},
        {"acst", 570},  {"aest", 600}, {"aedt", 660}, {"nzst", 720}, {"nzdt", 780},
    };
    for (const auto& z : kZones)
        if (text::EqualsNoCase(w, z.name)) {
            minutes = z.minutes;
            return true;
        }
    // Military letters other than Z carry no reliable meaning (RFC 5322 4.3).
    if (w.size() == 1 && isAlpha(w[0]) && text::AsciiLower(w[0]) != 'j') {
        minutes = 0;
        return true;
    }
    return false;
}

// parse() stores no empty token, so it may look at text[0] unchecked. In "17-Jul-2003" the year's
// token carries the '-', which is a mere separator there.
struct Token {
    std::string_view text;
    char sign = 0;  // '+' or '-' directly before a number
};

}  // namespace

bool Rfc5322Date::parse(std::string_view s, int64_t& unixSeconds) {
    // Tokens: runs of letters or digits (digits may hold ':' for times);
    // comments and punctuation separate them.
    Token tokens[16];
    size_t count = 0;
    for (size_t i = 0; i < s.size() && count < 16;) {
        const char c = s[i];
        if (c == '(') {
            // Comments may nest, and a backslash hides the next character from the count. An
            // unclosed comment swallows the rest of the text.
            int depth = 0;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    ++i;
                    continue;
                }
                if (s[i] == '(') ++depth;
                else if (s[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            continue;
        }
        if (isAlpha(c)) {
            size_t j = i;
            while (j < s.size() && isAlpha(s[j])) ++j;
            tokens[count++] = {s.substr(i, j - i), 0};
            i = j;
            continue;
        }
        if (isDigit(c) || ((c == '+' || c == '-') && i + 1 < s.size() && isDigit(s[i + 1]))) {
            const char sign = isDigit(c) ? 0 : c;
            size_t j = sign ? i + 1 : i;
            const size_t start = j;
            while (j < s.size() && (isDigit(s[j]) || (s[j] == ':' && j + 1 < s.size() && isDigit(s[j + 1])))) ++j;
            // A time may carry fractional seconds: drop them.
            tokens[count++] = {s.substr(start, j - start), sign};
            // Only a time loses its fraction: "10:20:30.25" becomes "10:20:30", while "17.07"
            // stays two numbers.
            if (j < s.size() && s[j] == '.' && s.substr(start, j - start).find(':') != std::string_view::npos) {
                ++j;
                while (j < s.size() && isDigit(s[j])) ++j;
            }
            i = j;
            continue;
        }
        ++i;
    }

    int day = -1, month = 0, year = -1, hour = -1, minute = 0, second = 0;
    int zone = 0;
    bool haveZone = false;
    bool pm = false, am = false;
    for (size_t t = 0; t < count; ++t) {
        const std::string_view w = tokens[t].text;
        if (isAlpha(w[0])) {
            int z;
            // Zone names are looked up only once an hour is known, so the T of "2020-01-31T10:20"
            // is ignored and not read as a military zone.
            if (month == 0 && monthOf(w)) month = monthOf(w);
            else if (isWeekday(w) && hour < 0) continue;
            else if (text::EqualsNoCase(w, "pm")) pm = true;
            else if (text::EqualsNoCase(w, "am")) am = true;
            else if (!haveZone && hour >= 0 && zoneOf(w, z)) {
                zone = z;
                haveZone = true;
                // "MET DST": the zone's summer time.
                if (t + 1 < count && text::EqualsNoCase(tokens[t + 1].text, "dst")) {
                    // MET is 60, so the zone becomes 120, and the DST token is used up.
                    zone += 60;
                    ++t;
                }
            }
            continue;
        }
        if (w.find(':') != std::string_view::npos) {
            if (tokens[t].sign && hour >= 0 && !haveZone && w.size() == 5 && w[2] == ':') {
                // "+01:00"
                const int hh = (w[0] - '0') * 10 + (w[1] - '0'), mm = (w[3] - '0') * 10 + (w[4] - '0');
                // An offset out of range leaves the zone at 0 but still counts as the zone.
                // "-05:30" gives -(5 * 60 + 30) = -330.
                if (mm < 60 && hh < 24) zone = (hh * 60 + mm) * (tokens[t].sign == '-' ? -1 : 1);
                haveZone = true;
                continue;
            }
            if (hour >= 0) continue;
            int parts[3] = {-1, 0, 0};
            int n = 0;
            size_t k = 0;
            while (k < w.size() && n < 3) {
                int v = 0, digits = 0;
                while (k < w.size() && isDigit(w[k])) {
                    v = v * 10 + (w[k] - '0');
                    ++k;
                    if (++digits > 2) return false;
                }
                if (digits == 0) return false;
                parts[n++] = v;
                if (k < w.size() && w[k] == ':') ++k;
            }
            // A time needs two or three fields of at most two digits; otherwise the whole date
            // fails.
            if (n < 2 || k < w.size()) return false;
            hour = parts[0];
            minute = parts[1];
            second = n == 3 ? parts[2] : 0;
            continue;
        }
        // Nine digits fit an int; ten could overflow the sum below.
        if (w.size() > 9) return false;
        int v = 0;
        for (char c : w) v = v * 10 + (c - '0');
        // ISO 8601 "2020-01-31", which some mailers write.
        if (!tokens[t].sign && w.size() == 4 && year < 0 && month == 0 && t + 2 < count && tokens[t + 1].sign == '-' &&
            tokens[t + 1].text.size() <= 2 && tokens[t + 1].text.find(':') == std::string_view::npos &&
            tokens[t + 2].sign == '-' && tokens[t + 2].text.size() <= 2 &&
            tokens[t + 2].text.find(':') == std::string_view::npos) {
            year = v;
            // std::stoi cannot throw here, since both texts are one or two digits. The day's upper
            // limit waits for daysInMonth().
            month = std::stoi(std::string(tokens[t + 1].text));
            day = std::stoi(std::string(tokens[t + 2].text));
            if (month < 1 || month > 12 || day < 1) return false;
            t += 2;
            continue;
        }
        if (tokens[t].sign) {
            // "+0200", or the "-" of a numeric form like "2003-07-17" we do not read.
            if (hour >= 0 && !haveZone && w.size() == 4) {
                // "+0200" gives v = 200, so hh = 2, mm = 0 and the zone is 120. Before the time a
                // signed number falls through instead, which lets the "-2003" of "17-Jul-2003"
                // become the year.
                const int hh = v / 100, mm = v % 100;
                if (mm < 60 && hh < 24) zone = (hh * 60 + mm) * (tokens[t].sign == '-' ? -1 : 1);
                haveZone = true;
                continue;
            }
            if (hour >= 0) continue;
        }
        // The year may follow the zone, as in "Thu Jul 17 10:20:30 EST 2003", so numbers are
        // ignored only once it is known too.
        if (hour >= 0 && haveZone && year >= 0) continue;
        if (day < 0 && w.size() <= 2 && v >= 1 && v <= 31 && (year < 0 || month)) {
            day = v;
            continue;
        }
        // Takes what cannot be the day: 03 in "17 Jul 03", where the day is already set, or 99 in
        // "99 Jul 5", which is out of range.
        if (year < 0 && (w.size() >= 2)) {
            year = v;
            continue;
        }
        if (day < 0 && v >= 1 && v <= 31) {
            day = v;
            continue;
        }
    }
    if (day < 0 || month == 0 || year < 0) return false;
    // No time means midnight UTC, as no zone can have been read either.
    if (hour < 0) {
        hour = 0;
        minute = 0;
        second = 0;
    }

    // Obsolete years: two digits 00-49 are 20xx, 50-99 19xx; three digits add 1900.
    if (year < 50 && year >= 0 && year < 100) year += 2000;
    else if (year < 1000) year += 1900;
    // By now 99 has become 1999 and 103 has become 2003; 1000 to 1899 are refused. The day check
    // next needs this full year for 29 February.
    if (year < 1900 || year > 9999) return false;
    if (day > daysInMonth(year, month)) return false;
    // 3 pm gives 15 and 12 pm stays 12; 12 am gives 0.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    // Second 60 is a leap second and comes out as the first second of the next minute.
    if (hour > 23 || minute > 59 || second > 60) return false;

    // The zone counts minutes east of UTC, so it is subtracted: 10:20:30 +0200 loses 7200 seconds
    // and gives 08:20:30 UTC.
    unixSeconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                  minute * 60 + second - static_cast<int64_t>(zone) * 60;
    return true;
}

}  // namespace quillon::maildir
