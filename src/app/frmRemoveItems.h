#pragma once
// The main window: owns the control models, the mail-store references and
// the owners of the window's state (folder cache, tree and grid state, the
// cleaning plan, the run host), builds each subsystem over the parts it
// uses, and connects the subsystems that call upwards.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/MainControls.h"
#include "app/OptionsPanel.h"
#include "app/Splitters.h"
#include "app/StartUp.h"
#include "base/AppError.h"
#include "cache/FolderCache.h"
#include "cache/FolderRecords.h"
#include "cache/ItemLoader.h"
#include "cache/ItemPacking.h"
#include "cache/LoadingView.h"
#include "clean/CleanUndo.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "clean/ItemDeletion.h"
#include "clean/ProcessingOptions.h"
#include "clean/SelectionExport.h"
#include "filter/FilterPanel.h"
#include "grid/GridInteraction.h"
#include "grid/GridRows.h"
#include "grid/GridState.h"
#include "grid/RowMarking.h"
#include "store/MailStore.h"
#include "support/ErrorStack.h"
#include "support/HTML_Help.h"
#include "support/HelpHost.h"
#include "support/RunHost.h"
#include "support/StatusDisplay.h"
#include "support/frmMessageBox.h"
#include "tree/FolderGrid.h"
#include "tree/FolderMarking.h"
#include "tree/FolderTree.h"
#include "tree/TreeState.h"
#include "ui/Control.h"
#include "ui/EventPump.h"
#include "ui/Grid.h"
#include "ui/MessageBox.h"
#include "ui/TreeView.h"

namespace quillon {

// What the window needs from its surroundings.
struct WindowServices {
    ui::MessageBox& box;
    ui::EventPump& pump;
    MailConnector& connector;
    // Maker's name and support line of the error report; web addresses.
    std::string supportContact = "the Quillon support team <support@quillon.example>";
    // Help viewer, on-line help and About windows; none without a screen.
    HelpHost* helpHost = nullptr;
};

class frmRemoveItems : public MainControls, private LoadingView, private FolderGrid {
public:
    explicit frmRemoveItems(WindowServices services);
    ~frmRemoveItems();
    frmRemoveItems(const frmRemoveItems&) = delete;
    frmRemoveItems& operator=(const frmRemoveItems&) = delete;

    ui::MessageBox& box;
    ui::EventPump& pump;
    MailConnector& connector;
    std::string supportContact;
    void DoEvents() { host.DoEvents(); }
    int MsgBox(const std::string& text, int style = ui::vbOKOnly) { return host.MsgBox(text, style); }

    // --- the window itself (its controls are the MainControls base)
    bool Loaded = true;  // false once unloaded
    frmMessageBox waitWindow;
    bool aboutLoaded = false;

    // --- mail store
    std::shared_ptr<MailApplication> OutlookApp;
    std::shared_ptr<MailNamespace> OutlookNamespace;

    // --- the window's state, by owner
    PendingError Err;
    ErrorStack errStack;  // a new trail at Form_Load
    ErrorStack& es() { return errStack; }
    RunHost host;
    FolderCache cache;
    TreeState treeState;
    GridState gridState;
    CleaningPlan plan;

    // Services of the support subsystem, set by whoever provides them.
    std::function<void()> onInitializeHelp;  // Set_Help_File, Initialize_WhatsThis_Help
    HelpHost* helpHost = nullptr;
    std::unique_ptr<HTML_Help> help;   // created by Form_Load's "Initialize Help"
    std::function<void()> onUnloaded;  // the main window is gone
    // The file Export Selection writes, the Maildir folder Open Store opens:
    // asked of the user by the binding (a file chooser); empty: cancelled.
    std::function<std::string()> chooseExportFile, chooseStoreFolder;

    // --- subsystems
    StatusDisplay status;
    StartUp startUp;
    OptionsPanel options;
    FolderTree tree;
    FolderMarking marking;
    ItemLoader loader;
    ItemPacking packing;
    GridRows gridRows;
    GridInteraction gridUi;
    FilterPanel filter;
    RowMarking rowMarking;
    CleaningRun cleaning;
    ItemDeletion deletion;
    ProcessingOptions processing;
    CleanUndo undo;
    SelectionExport exporter;
    Splitters splitters;

    // Entry points the bindings call.
    void Form_Load() { startUp.Form_Load(); }
    // The user closes the window.
    void Close() {
        if (Loaded) {
            int cancel = 0;
            startUp.Form_Unload(cancel);
        }
    }
    // A window is left on screen.
    [[nodiscard]] bool AnyWindowLoaded() const { return Loaded || waitWindow.Loaded || aboutLoaded; }

private:
    void BindHandlers();

    // The loading run's and the folder tree's calls up to the grid.
    void Set_Node_Text(ui::TreeNode& node) override { tree.Set_Node_Text(node); }
    [[nodiscard]] ui::TreeNode* Get_Next_Unloaded_Checked_Node() override {
        return tree.Get_Next_Unloaded_Checked_Node();
    }
    void Add_Folder_Rows(int32_t folderIndex, const std::string& mode) override {
        gridRows.Add_Folder_Rows(folderIndex, mode);
    }
    void Set_Folder_Label(int32_t folderIndex) override { gridUi.Set_Folder_Label(folderIndex); }
    void Set_Grid_Columns() override { gridRows.Set_Grid_Columns(); }
    void Remove_Folder_Rows(int32_t folderIndex) override { gridRows.Remove_Folder_Rows(folderIndex); }
    void Remove_All_Rows() override { gridRows.Remove_All_Rows(); }
    void Change_Folder_Rows(ui::TreeNode& node) override { gridRows.Change_Folder_Rows(node); }
    void Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t folderIndex) override {
        rowMarking.Mark_Or_Unmark_Filtered_Rows(byFolder, folderIndex);
    }
    void Reset_Sort_Order() override {
        gridState.SortAscending = true;
        gridState.SortField = 5;
    }
};

}  // namespace quillon
