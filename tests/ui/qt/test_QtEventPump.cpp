#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

// Shown, and painted once (within about 100 ms).
void ShowAndPaint(Counter& w) {
    w.resize(60, 20);
    w.show();
    for (int i = 0; i < 50 && w.paints == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A long run changes a window every millisecond: events still run at every
// call, repaints come at the bounded rate, and the last state is painted
// once the run is over.
TEST(QtEventPump, RepaintsAtABoundedRateAndPaintsTheLastStateAfterTheRun) {
    quillon::ui::qt::QtEventPump pump;
    Counter w;
    ShowAndPaint(w);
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

namespace {

// A handler run by the pump may start a run of its own (a button pressed
// while loading) or open a modal box: both go on inside the pump's call.
// Their windows still repaint, whether or not the call they came from was
// due to paint: the inner run at the bounded rate, the box's loop (the
// user's, no run) freely once a repaint is due.
TEST(QtEventPump, RunsAndBoxesInsideAPumpCallStillRepaint) {
    struct Case {
        const char* what;
        bool pumps;  // the inner run pumps; else a modal loop of its own
    };
    for (const Case c : {Case{"inner run", true}, Case{"modal loop", false}}) {
        SCOPED_TRACE(c.what);
        quillon::ui::qt::QtEventPump pump;
        Counter w;
        ShowAndPaint(w);
        ASSERT_GT(w.paints, 0);
        // The outer call paints first, the next one is not due to paint:
        // the handler runs inside that one.
        pump.DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(pump.intervalMs + 1));
        int during = -1;
        QTimer::singleShot(0, [&] {
            const int before = w.paints;
            QElapsedTimer inner;
            inner.start();
            if (c.pumps) {
                while (inner.elapsed() < 300) {
                    ++w.value;
                    w.update();
                    pump.DoEvents();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } else {
                QTimer tick;
                QObject::connect(&tick, &QTimer::timeout, [&] {
                    ++w.value;
                    w.update();
                });
                tick.start(5);
                QEventLoop loop;
                QTimer::singleShot(300, &loop, &QEventLoop::quit);
                loop.exec();
            }
            during = w.paints - before;
        });
        pump.DoEvents();
        EXPECT_GE(during, 2);
        if (c.pumps) {
            EXPECT_LE(during, 300 / pump.paintIntervalMs + 2);
        }
    }
}

}  // namespace
