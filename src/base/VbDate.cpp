/*
 * Converts between calendar dates, Unix seconds and the day count from 1899-12-30, and formats and
 * parses dates. Calendar work goes through days from 1970-01-01, with kEpochOffset shifting
 * between the two counts. Whole days are taken with floor rather than truncation, so the time of
 * day stays a positive fraction before the epoch too. Today answers the date set by SetToday until
 * that is 0 again.
 */
#include "base/VbDate.h"

#include <cmath>
#include <cstdio>

namespace quillon {
// Howard Hinnant's algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, so the leap day comes last and January and February belong
    // to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, counted from March: April gives (153 * 1 + 2) / 5 = 31, May (153 * 2
    // + 2) / 5 = 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {
// The inverse of DaysFromCivil, by way of the same 400-year eras of 146097 days.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day of the era first, so that dividing by 365 gives the right
    // year even on a leap year's last day.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
constexpr int64_t kEpochOffset = 25569;  // 1899-12-30 .. 1970-01-01
VbDate g_today = 0;
}  // namespace

VbDate MakeDate(int year, int month, int day) {
    return static_cast<VbDate>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               kEpochOffset);
}

VbDate MakeDateTime(int year, int month, int day, int hour, int minute, int second) {
    return MakeDate(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

VbDate DateFromUnix(int64_t s) {
    int64_t days = s / 86400, rem = s % 86400;
    // Division truncates toward zero: -1 gives day 0, remainder -1, which becomes day -1 at 86399
    // seconds.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    return static_cast<VbDate>(days + kEpochOffset) + rem / 86400.0;
}

int64_t UnixFromDate(VbDate d) {
    const double days = std::floor(d);
    const double frac = d - days;
    // Rounds because a second is no exact fraction of a double; truncating could lose one. A
    // fraction rounded up to 86400 carries into the next day.
    return (static_cast<int64_t>(days) - kEpochOffset) * 86400 + static_cast<int64_t>(std::llround(frac * 86400.0));
}

VbDate DateOnly(VbDate d) { return std::floor(d); }

VbDate LocalFromUtc(VbDate utc) {
    // The markers for no date must not be shifted, or later comparisons with them would fail.
    if (utc == kNoDate || utc == 0) return utc;
    const std::time_t t = static_cast<std::time_t>(UnixFromDate(utc));
    std::tm lt{};
    if (!localtime_r(&t, &lt)) return utc;
    // The offset in force at that instant, summer time included, in seconds east of UTC.
    return utc + lt.tm_gmtoff / 86400.0;
}

void SplitDate(VbDate d, int& year, int& month, int& day) {
    CivilFromDays(static_cast<int64_t>(std::floor(d)) - kEpochOffset, year, month, day);
}

std::string FormatDate(VbDate d) {
    int y, m, dd;
    SplitDate(d, y, m, dd);
    char buf[32];
    // The fixed-width path below would drop digits or garble a sign.
    if (y < 0 || y > 9999 || m < 0 || m > 99 || dd < 0 || dd > 99) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, dd);
        return buf;
    }
    // Every grid row formats its date: by hand, not through printf.
    const auto digits = [&](char* at, int v, int n) {
        for (int i = n - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
    };
    digits(buf, y, 4);
    buf[4] = '-';
    digits(buf + 5, m, 2);
    buf[7] = '-';
    digits(buf + 8, dd, 2);
    // The length is given because buf has no terminating zero.
    return std::string(buf, 10);
}

bool ParseDate(const std::string& text, VbDate& out) {
    int y, m, d;
    char tail;
    // The extra %c catches trailing text: "2024-05-01x" fills four fields and is refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 100 || y > 9999) return false;
    int y2, m2, d2;
    out = MakeDate(y, m, d);
    SplitDate(out, y2, m2, d2);
    // A day the month lacks comes back changed: 2024-02-30 returns as 2024-03-01 and is refused,
    // though out has already been written.
    return y2 == y && m2 == m && d2 == d;
}

VbDate Today() {
    if (g_today != 0) return g_today;
    std::time_t t = std::time(nullptr);
    std::tm lt{};
    localtime_r(&t, &lt);
    return MakeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
}

void SetToday(VbDate d) { g_today = d; }

}  // namespace quillon
