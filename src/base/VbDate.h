#pragma once
// Dates as the window logic keeps them: days since 30 December 1899 as a
// double, the fraction being the time of day.
#include <cstdint>
#include <ctime>
#include <string>

namespace quillon {

using VbDate = double;

// 1 January 4501: what the store answers for a date that is not set.
constexpr VbDate kNoDate = 949998.0;

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
[[nodiscard]] int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
[[nodiscard]] VbDate MakeDate(int year, int month, int day);
[[nodiscard]] VbDate MakeDateTime(int year, int month, int day, int hour, int minute, int second);
[[nodiscard]] VbDate DateFromUnix(int64_t secondsUtc);  // kept in UTC
[[nodiscard]] int64_t UnixFromDate(VbDate d);
[[nodiscard]] VbDate DateOnly(VbDate d);
// A UTC instant as the local wall-clock time the user reads; the not-set
// date stays as it is.
[[nodiscard]] VbDate LocalFromUtc(VbDate utc);  // drops the time of day
void SplitDate(VbDate d, int& year, int& month, int& day);
[[nodiscard]] std::string FormatDate(VbDate d);                      // yyyy-mm-dd
[[nodiscard]] bool ParseDate(const std::string& text, VbDate& out);  // yyyy-mm-dd
[[nodiscard]] VbDate Today();                                        // honours SetToday()
void SetToday(VbDate d);                                             // 0 = the real clock

}  // namespace quillon
