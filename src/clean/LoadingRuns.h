#pragma once
// What the end of a cleaning run asks of the window's start-up code: is a
// loading pass under way, and start one to reload what the run changed.
namespace quillon {

class LoadingRuns {
public:
    virtual ~LoadingRuns() = default;
    [[nodiscard]] virtual bool LoadingActive() const = 0;
    virtual void Start_Loading_Run() = 0;
    // The folder tree built again from the stores and loaded (Refresh All
    // Folders): after an undo that may have made folders again.
    virtual void Refresh_All_Folders() = 0;
};

}  // namespace quillon
