// libFuzzer target: iCalendar objects.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "store/maildir/CalendarObject.h"

using namespace quillon;

// Arbitrary bytes must still give an object whose texts are UTF-8 and whose dates can be
// formatted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const maildir::CalendarObject cal(fuzz::Bytes(data, size));
    fuzz::RequireUtf8(cal.summary(), "summary");
    fuzz::RequireUtf8(cal.description(), "description");
    for (VbDate d : {cal.end(), cal.due(), cal.completed(), cal.lastModified()}) {
        // NaN is the one value that differs from itself, so this fails just for NaN.
        fuzz::Check(d == d, "a date is a number");
        if (d != kNoDate) {
            const std::string text = FormatDate(d);
            fuzz::RequireUtf8(text, "date text");
        }
    }
    return 0;
}
