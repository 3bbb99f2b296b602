#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <thread>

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

// Remembers the value it last painted.
class Counter : public QWidget {
public:
    int value = 0, painted = -1, paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        painted = value;
        ++paints;
    }
};

// A long run changes a window every millisecond: events still run at every
// call, repaints come at the bounded rate, and the last state is painted
// once the run is over.
TEST(QtEventPump, RepaintsAtABoundedRateAndPaintsTheLastStateAfterTheRun) {
    quillon::ui::qt::QtEventPump pump;
    Counter w;
    w.resize(60, 20);
    w.show();
    for (int i = 0; i < 50 && w.paints == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(w.paints, 0);
    const int before = w.paints;

    int timers = 0, calls = 0;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 400) {
        ++w.value;
        w.update();
        if (calls++ % 10 == 0) QTimer::singleShot(0, [&] { ++timers; });
        pump.DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int during = w.paints - before;
    const double ms = double(run.elapsed());
    EXPECT_GE(during, 2);
    EXPECT_LE(during, int(ms / pump.paintIntervalMs) + 2);
    EXPECT_GT(pump.HeldBack(), 0);
    // Every queued handler ran although most calls painted nothing (the
    // last ones may still be queued: one more call runs them).
    std::this_thread::sleep_for(std::chrono::milliseconds(pump.intervalMs + 1));
    pump.DoEvents();
    EXPECT_EQ(timers, (calls + 9) / 10);

    // The run is over: the held-back repaint comes from the event loop.
    QElapsedTimer after;
    after.start();
    while (w.painted != w.value && after.elapsed() < 2000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(w.painted, w.value);
}

}  // namespace
