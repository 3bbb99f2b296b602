#pragma once
// The event pump without a screen: counts pumps and runs the user actions
// that a scenario queued for a given pump.
#include <functional>
#include <map>

#include "ui/EventPump.h"

namespace quillon::ui {

class ScriptedEventPump : public EventPump {
public:
    void DoEvents() override;
    // Runs `action` at the n-th pump from now (1 = the next one).
    void at(long n, std::function<void()> action) { pending_.emplace(count_ + n, std::move(action)); }
    [[nodiscard]] long count() const { return count_; }
    [[nodiscard]] bool idle() const { return pending_.empty(); }
    void clear() { pending_.clear(); }

private:
    long count_ = 0;
    std::multimap<long, std::function<void()>> pending_;
};

}  // namespace quillon::ui
