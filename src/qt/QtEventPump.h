#pragma once
// Lets pending window events run. Called after every loaded item, so a call
// soon after the last one returns at once.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "ui/EventPump.h"

namespace quillon::ui::qt {

class QtEventPump : public QObject, public EventPump {
public:
    QtEventPump();
    ~QtEventPump() override;
    void DoEvents() override;
    // Calls closer together than this run no events.
    int intervalMs = 8;
    // Inside those calls windows are repainted at most this often: a long
    // run changes the grid every few milliseconds, and painting each change
    // would cost more than the run itself. What is held back is painted at
    // the next call after the interval, or by a timer once the run is over.
    int paintIntervalMs = 40;

    // Repaints held back so far (for tests).
    [[nodiscard]] long HeldBack() const { return heldBack_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintHeldBack();

    QElapsedTimer since_;
    QElapsedTimer painted_;
    bool pumping_ = false;    // inside DoEvents' processEvents
    bool paintNow_ = true;    // this call may paint
    bool filtering_ = false;  // installed on the application
    std::vector<QPointer<QWidget>> held_;
    QTimer late_;
    long heldBack_ = 0;
};

}  // namespace quillon::ui::qt
