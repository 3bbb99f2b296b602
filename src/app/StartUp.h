#pragma once
// Start-up, the mail-store connection, shutdown and the File menu commands
// that end or rebuild the connection.
#include <cstdint>
#include <functional>
#include <memory>

#include "clean/LoadingRuns.h"

namespace quillon {

class ErrorStack;
class FolderMarking;
class FolderTree;
class GridRows;
class ItemLoader;
class MailApplication;
class MailConnector;
class MailNamespace;
class OptionsPanel;
class RunHost;
class Splitters;
class frmMessageBox;
struct CleaningPlan;
struct FolderCache;
struct GridState;
struct MainControls;
struct PendingError;

class StartUp : public LoadingRuns {
public:
    // Start-up and shutdown build and tear down the window's state: they
    // take the parts they start, connect and reset.
    struct Uses {
        ErrorStack& es;
        PendingError& Err;
        RunHost& host;
        MailConnector& connector;
        std::shared_ptr<MailApplication>& OutlookApp;
        std::shared_ptr<MailNamespace>& OutlookNamespace;
        bool& Loaded;
        bool& aboutLoaded;
        frmMessageBox& waitWindow;
        MainControls& controls;
        FolderCache& cache;
        GridState& gridState;
        CleaningPlan& plan;
        FolderTree& tree;
        FolderMarking& marking;
        ItemLoader& loader;
        GridRows& gridRows;
        OptionsPanel& options;
        Splitters& splitters;
        std::function<void()>& onInitializeHelp;
        std::function<void()>& onUnloaded;
        std::function<std::string()>& chooseStoreFolder;
    };
    explicit StartUp(Uses uses) : u(uses), c(uses.controls) {}

    void Form_Load();
    // Open Store...: a Maildir folder the user picks, checked as a store
    // named on the command line, opened beside the others and remembered.
    void mnuOpenStore_Click();
    void Open_Store(const std::string& path);
    [[nodiscard]] bool Start_Outlook();
    void Refresh_All_Folders() override { mnuRefresh_Click(); }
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
    Uses u;
    MainControls& c;
    int passes_ = 0;  // Load_Interface calls under way
    void UnloadMain();
};

}  // namespace quillon
