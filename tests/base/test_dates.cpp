// The date text as the grid shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/VbDate.h"

namespace quillon {
namespace {

// yyyy-mm-dd, zero-padded, for every third day from 100 to 9999 and for the
// serials on either side of that range; it reads back as the same day.
TEST(FormatDate, IsYearMonthDayZeroPaddedAndReadsBack) {
    for (VbDate d = MakeDate(100, 1, 1) - 3; d <= MakeDate(9999, 12, 31) + 3; d += 3) {
        int y = 0, m = 0, dd = 0;
        SplitDate(d, y, m, dd);
        char want[32];
        std::snprintf(want, sizeof want, "%04d-%02d-%02d", y, m, dd);
        const std::string text = FormatDate(d);
        ASSERT_EQ(text, want) << d;
        VbDate back = 0;
        if (y >= 100 && y <= 9999) {
            ASSERT_TRUE(ParseDate(text, back)) << text;
            ASSERT_EQ(back, DateOnly(d)) << text;
        }
    }
    EXPECT_EQ(FormatDate(MakeDate(2024, 3, 9) + 0.75), "2024-03-09");  // the time of day is not shown
}

}  // namespace
}  // namespace quillon
