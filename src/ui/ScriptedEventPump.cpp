#include "ui/ScriptedEventPump.h"

namespace quillon::ui {

void ScriptedEventPump::DoEvents() {
    ++count_;
    // A queued action may pump again; take it out first so it runs once.
    while (true) {
        auto it = pending_.begin();
        if (it == pending_.end() || it->first > count_) break;
        auto action = std::move(it->second);
        pending_.erase(it);
        action();
    }
}

}  // namespace quillon::ui
