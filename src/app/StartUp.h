#pragma once
// Start-up, the mail-store connection, shutdown and the File menu commands
// that end or rebuild the connection.
#include <cstdint>

#include "clean/LoadingRuns.h"

namespace quillon {

class frmRemoveItems;

class StartUp : public LoadingRuns {
public:
    explicit StartUp(frmRemoveItems& w) : w(w) {}

    void Form_Load();
    [[nodiscard]] bool Start_Outlook();
    void Load_Interface();
    void Form_Unload(int& cancel);
    void mnuQuit_Click();
    void mnuRefresh_Click();
    void mnuRefreshCurrent_Click();
    // A loading run started outside Load_Interface (Refresh Current Folder,
    // the end of a cleaning run). A Refresh All chosen while it runs stops
    // it; the rebuild is done here, once it has returned.
    void Start_Loading_Run() override;
    // A pass of Load_Interface or a loading run is under way: a refresh
    // or a cleaning run leaves the reloading to it. Otherwise a run has to
    // be started, also when the last one ended on an error.
    [[nodiscard]] bool LoadingActive() const override;

private:
    frmRemoveItems& w;
    int passes_ = 0;  // Load_Interface calls under way
    void UnloadMain();
};

}  // namespace quillon
