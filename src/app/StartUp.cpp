#include "app/StartUp.h"
#include "support/Registry_Routines.h"

#include <cmath>

#include "app/MainControls.h"
#include "app/OptionsPanel.h"
#include "app/Splitters.h"
#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "clean/CleaningPlan.h"
#include "grid/GridRows.h"
#include "grid/GridState.h"
#include "store/MailStore.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "support/frmMessageBox.h"
#include "tree/FolderMarking.h"
#include "tree/FolderTree.h"

namespace quillon {

void StartUp::Form_Load() {
    u.waitWindow.Show();
    // A new trail for this window's life.
    u.es.Reset();
    ErrorStack& es = u.es;
    ProcGuard g(es, "Form_Load");
    try {
        // The grid's own highlight stays invisible: marked rows get their own colour.
        c.grdItems.FillStyle = ui::flexFillRepeat;
        c.grdItems.BackColorSel = c.grdItems.BackColor;
        c.grdItems.ForeColorSel = c.grdItems.ForeColor;

        g.step("Form_Load - Set HTML URLs");
        // The maker's name and addresses live in the services (settings).

        if (!Start_Outlook()) {
            UnloadMain();
            u.aboutLoaded = false;
            u.waitWindow.Unload();
            g.clearAll();
            return;
        }

        g.step("Form_Load - Set Variables");
        c.dtpCutoffDate.setValue(Today());
        u.plan.CleaningInProgress = false;
        u.options.Load_Tooltips();

        g.step("Form_Load - Initialize Help");
        if (u.onInitializeHelp) u.onInitializeHelp();

        g.step("Form_Load - Set Initialize Slide Bars");
        u.splitters.Setup_Sliders();

        g.step("Form_Load - Align Lines");
        for (int i : {1, 0}) {
            c.Line1[static_cast<size_t>(i)].X1 = 75;
            c.Line1[static_cast<size_t>(i)].X2 = c.frmOptions.Width() - 75;
        }

        g.step("Form_Load - Align Options Box");
        c.frmOptions.setTop(c.frmOptions.Top() - 85);
        c.frmOptions.setHeight(c.frmOptions.Height() + 85);

        g.step("Form_Load - Align Folder Box");
        c.lblCurrentFolder.setLeft(c.grdItems.Left() + 75);
        c.lblCurrentFolder.setWidth(c.grdItems.Width() - 75);

        g.step("Form_Load - Align Command Button");
        c.cmdRun.setLeft(c.frmOptions.Left());
        c.cmdRun.setWidth(c.frmOptions.Width());

        g.step("Form_Load - Align Subject Box");
        c.txtSelectSubject.setWidth(c.frmOptions.Width() - (c.txtSelectSubject.Left() + 100));

        g.step("Form_Load - Align Current Folder Label");
        const double lw = std::nearbyint(c.grdItems.Width() + c.picSlider2.Width() + c.frmOptions.Width() - 75);
        c.lblCurrentFolder.setWidth(lw > 0 ? lw : 0);

        g.step("Form_Load - Set Color Values");
        u.gridState.SelectedRowColour = 0xFFFF00;
        u.cache.UnloadedFolderColour = ui::RGB(150, 150, 255);
        u.cache.LoadedFolderColour = 0;
        g.clearAll();

        g.step("Form_Load - Load Interface");
        Load_Interface();
        g.clearAll();
    } catch (const std::exception& e) {
        u.Err.Set(e);
        es.Display("Form_Load");
        g.clearAll();
        int cancel = 0;
        Form_Unload(cancel);
    }
}

bool StartUp::Start_Outlook() {
    ProcGuard g(u.es, "Start_Outlook");
    u.waitWindow.SetText(frmMessageBox::kInitializing);
    try {
        u.OutlookApp = u.connector.GetObject("", "Outlook.Application");
    } catch (const AppError&) {
        u.OutlookApp.reset();
    }
    if (!u.OutlookApp) {
        try {
            u.OutlookApp = u.connector.CreateObject("Outlook.Application");
        } catch (const AppError&) {
            u.OutlookApp.reset();
        }
    }
    if (!u.OutlookApp) {
        u.host.MsgBox("Unable to initialize Outlook.  Please try again.", ui::vbOKOnly);
        return false;
    }
    try {
        u.OutlookNamespace = u.OutlookApp->GetNamespace("MAPI");
    } catch (const AppError&) {
        u.OutlookNamespace.reset();
    }
    if (!u.OutlookNamespace) {
        u.host.MsgBox("Unable to initialize Outlook Namespace.  Please try again.", ui::vbOKOnly);
        u.waitWindow.Unload();
        return false;
    }
    return true;
}

void StartUp::Load_Interface() {
    ErrorStack& es = u.es;
    ProcGuard g(es, "Load_Interface");
    struct Pass {
        int& n;
        explicit Pass(int& n) : n(n) { ++n; }
        ~Pass() { --n; }
    } pass{passes_};
    try {
        c.grdItems.setRows(1);
        u.gridState.StopAddingRows = false;
        do {
            u.tree.Build_Folder_Tree();
            if (c.trvFolders.Count() < 2) {
                u.host.MsgBox("No folders were loaded.", ui::vbOKOnly | ui::vbCritical);
                int cancel = 0;
                Form_Unload(cancel);
                g.clearAll();
                return;
            }
            u.tree.Assigne_Deleted_Items_Folders();
            u.tree.Set_Start_Folder();
            u.options.Enable_All_Controls();
            u.gridRows.Set_Grid_Columns();

            c.trvFolders.setVisible(true);
            u.waitWindow.Hide();
            c.form.setVisible(true);
            u.host.DoEvents();
            if (!u.Loaded) {
                g.clearAll();
                return;
            }

            u.loader.Cache_Folder_Items();
            if (!u.Loaded) {
                g.clearAll();
                return;
            }

            if (u.cache.AllFoldersLoaded) {
                u.splitters.Finish_Slider_Drag();
                u.host.MsgBox("All Folders Loaded", ui::vbOKOnly);
            }
        } while (u.cache.RefreshPending && u.Loaded);
        g.clearAll();
    } catch (const std::exception& e) {
        u.Err.Set(e);
        // The window stays as far as it got.
        es.Display("Load_Interface");
        g.clearAll();
    }
}

void StartUp::UnloadMain() {
    if (!u.Loaded) return;
    int cancel = 0;
    Form_Unload(cancel);
}

void StartUp::Form_Unload(int& cancel) {
    if (!u.Loaded) return;
    ProcGuard g(u.es, "Form_Unload");
    try {
        u.cache.InterruptLoading = true;
        u.cache.StopLoading = true;
        u.host.DoEvents();
        u.waitWindow.Unload();
        u.aboutLoaded = false;
        u.Loaded = false;
        c.form.setVisible(false);
        if (u.onUnloaded) u.onUnloaded();
    } catch (const std::exception& e) {
        g.Trap(e, "Form_Unload");
    }
}

void StartUp::mnuQuit_Click() {
    ProcGuard g(u.es, "mnuQuit_Click");
    try {
        if (u.host.MsgBox("Quit Quillon?", ui::vbYesNo) != ui::vbYes) return;
        u.cache.InterruptLoading = true;
        u.cache.StopLoading = true;
        u.host.DoEvents();
        int cancel = 0;
        Form_Unload(cancel);
        u.waitWindow.Unload();
        u.aboutLoaded = false;
    } catch (const std::exception& e) {
        g.Trap(e, "mnuQuit_Click");
    }
}

void StartUp::mnuRefresh_Click() {
    ProcGuard g(u.es, "mnuRefresh_Click");
    try {
        if (!LoadingActive()) {
            Load_Interface();
        } else {
            u.cache.InterruptLoading = true;
            u.cache.StopLoading = true;
            u.cache.RefreshPending = true;
        }
    } catch (const std::exception& e) {
        g.Trap(e, "mnuRefresh_Click");
    }
}

void StartUp::mnuRefreshCurrent_Click() {
    ProcGuard g(u.es, "mnuRefreshCurrent_Click");
    try {
        ui::TreeNode* node = c.trvFolders.SelectedItem();
        if (!node) return;
        const int32_t fi = FolderCache::TagIndex(*node);
        FolderRecord& rec = u.cache.FolderData(fi);
        if (!rec.Folder) return;
        rec.ReloadPending = true;
        c.grdItems.setRedraw(false);
        u.marking.Reload_Marked_Folders();
        c.grdItems.setRedraw(true);
        if (!LoadingActive()) Start_Loading_Run();
        else u.cache.InterruptLoading = true;
    } catch (const std::exception& e) {
        g.Trap(e, "mnuRefreshCurrent_Click");
        c.grdItems.setRedraw(true);
    }
}

bool StartUp::LoadingActive() const { return passes_ > 0 || u.loader.RunActive(); }

void StartUp::Start_Loading_Run() {
    u.loader.Cache_Folder_Items();
    // Only Load_Interface turns RefreshPending into a rebuild: without this
    // the window would stay half loaded until the next start.
    if (u.cache.RefreshPending && u.Loaded) Load_Interface();
}

}  // namespace quillon

namespace quillon {

void StartUp::mnuOpenStore_Click() {
    ProcGuard g(u.es, "mnuOpenStore_Click");
    if (!u.chooseStoreFolder) return;
    const std::string path = u.chooseStoreFolder();
    if (!path.empty()) Open_Store(path);
}

void StartUp::Open_Store(const std::string& path) {
    ProcGuard g(u.es, "Open_Store");
    try {
        if (LoadingActive()) {
            u.host.MsgBox("Folders are being loaded: open the store when they are.", ui::vbOKOnly | ui::vbInformation);
            return;
        }
        try {
            u.connector.OpenStore(path);
        } catch (const AppError& e) {
            u.host.MsgBox("The mail store cannot be opened:" + std::string(ui::CRLF) + ui::CRLF + e.Description,
                          ui::vbOKOnly | ui::vbCritical);
            return;
        }
        Registry_Routines settings;
        settings.RememberStores(u.connector.StorePaths());
        // The stores again, the new one among them, and the tree built anew.
        if (!Start_Outlook()) return;
        Load_Interface();
    } catch (const std::exception& e) {
        g.Trap(e, "Open_Store");
    }
}

}  // namespace quillon
