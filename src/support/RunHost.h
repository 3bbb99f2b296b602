#pragma once
// What a run (loading, cleaning) and the procedures it calls ask of the
// window: a question answered by a message box, letting window events run,
// and a progress bar. A plain class over the two ui services: the loader
// lets events run after every item, so no extra virtual call goes there.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/EventPump.h"
#include "ui/MessageBox.h"

namespace quillon {

// How far the loading run or a cleaning run has got, for a progress bar
// beside the status texts: Done of Total; nothing to show while Total is 0.
struct RunProgress {
    int64_t Done = 0, Total = 0;
    std::function<void()> onChanged;
    void Set(int64_t done, int64_t total) {
        if (done == Done && total == Total) return;
        Done = done;
        Total = total;
        if (onChanged) onChanged();
    }
    void Step() { Set(Done + 1, Total); }
    void End() { Set(0, 0); }
};

class RunHost {
public:
    RunHost(ui::MessageBox& box, ui::EventPump& pump) : box(box), pump(pump) {}
    RunHost(const RunHost&) = delete;
    RunHost& operator=(const RunHost&) = delete;

    ui::MessageBox& box;
    ui::EventPump& pump;
    RunProgress progress;

    // The user's answer (ui::vbYes, ...).
    int MsgBox(const std::string& text, int style = ui::vbOKOnly) { return box.Show(text, style, ui::kAppTitle); }
    void DoEvents() { pump.DoEvents(); }
};

}  // namespace quillon
