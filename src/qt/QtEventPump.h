#pragma once
// Lets pending window events run. Called after every loaded item, so a call
// soon after the last one returns at once.
#include <QElapsedTimer>

#include "ui/EventPump.h"

namespace quillon::ui::qt {

class QtEventPump : public EventPump {
public:
    void DoEvents() override;
    // Calls closer together than this run no events.
    int intervalMs = 8;

private:
    QElapsedTimer since_;
};

}  // namespace quillon::ui::qt
