#pragma once
// "Let pending window events run": nested handlers run inside the caller.

namespace quillon::ui {

class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void DoEvents() = 0;
};

}  // namespace quillon::ui
