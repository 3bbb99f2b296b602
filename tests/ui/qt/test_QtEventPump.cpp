#include <gtest/gtest.h>

#include <QTimer>

#include "qt/QtEventPump.h"

namespace {

TEST(QtEventPump, FirstCallRunsPendingEventsAndHandlersMayPumpAgain) {
    quillon::ui::qt::QtEventPump pump;
    int ran = 0, nested = 0;
    QTimer::singleShot(0, [&] {
        ++ran;
        pump.DoEvents();  // a handler pumping inside the pump returns
        ++nested;
    });
    pump.DoEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(nested, 1);
}

}  // namespace
