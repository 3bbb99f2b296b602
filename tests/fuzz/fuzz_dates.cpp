// libFuzzer target: header dates.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "base/VbDate.h"
#include "store/maildir/Rfc5322Date.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t t = 0;
    // A refused date ends the run: t has a meaning only after a successful parse, so nothing below
    // may run without one.
    if (!maildir::Rfc5322Date::parse(fuzz::Bytes(data, size), t)) return 0;
    // Years 1900 to 9999, give or take a day of zone.
    static const int64_t lo = DaysFromCivil(1899, 12, 30) * 86400, hi = DaysFromCivil(10000, 1, 2) * 86400;
    fuzz::Check(t >= lo && t < hi, "a sound date lies between 1900 and 9999");
    const VbDate d = DateFromUnix(t);
    const std::string text = FormatDate(d);
    fuzz::RequireUtf8(text, "date text");
    VbDate back = 0;
    // The comparison drops the time of day from d, so the text need only carry the calendar date.
    fuzz::Check(ParseDate(text, back) && back == DateOnly(d), "the date text reads back");
    return 0;
}
