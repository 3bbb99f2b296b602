#include "app/StartUp.h"

#include <cmath>

#include "app/frmRemoveItems.h"

namespace quillon {

void StartUp::Form_Load() {
    w.waitWindow.Show();
    // A new trail for this window's life.
    w.es().Reset();
    ErrorStack& es = w.es();
    ProcGuard g(es, "Form_Load");
    try {
        // The grid's own highlight stays invisible: marked rows get their own colour.
        w.grdItems.FillStyle = ui::flexFillRepeat;
        w.grdItems.BackColorSel = w.grdItems.BackColor;
        w.grdItems.ForeColorSel = w.grdItems.ForeColor;

        g.step("Form_Load - Set HTML URLs");
        // The maker's name and addresses live in the services (settings).

        if (!Start_Outlook()) {
            UnloadMain();
            w.aboutLoaded = false;
            w.waitWindow.Unload();
            g.clearAll();
            return;
        }

        g.step("Form_Load - Set Variables");
        w.dtpCutoffDate.setValue(Today());
        w.plan.CleaningInProgress = false;
        w.options.Load_Tooltips();

        g.step("Form_Load - Initialize Help");
        if (w.onInitializeHelp) w.onInitializeHelp();

        g.step("Form_Load - Set Initialize Slide Bars");
        w.splitters.Setup_Sliders();

        g.step("Form_Load - Align Lines");
        for (int i : {1, 0}) {
            w.Line1[static_cast<size_t>(i)].X1 = 75;
            w.Line1[static_cast<size_t>(i)].X2 = w.frmOptions.Width() - 75;
        }

        g.step("Form_Load - Align Options Box");
        w.frmOptions.setTop(w.frmOptions.Top() - 85);
        w.frmOptions.setHeight(w.frmOptions.Height() + 85);

        g.step("Form_Load - Align Folder Box");
        w.lblCurrentFolder.setLeft(w.grdItems.Left() + 75);
        w.lblCurrentFolder.setWidth(w.grdItems.Width() - 75);

        g.step("Form_Load - Align Command Button");
        w.cmdRun.setLeft(w.frmOptions.Left());
        w.cmdRun.setWidth(w.frmOptions.Width());

        g.step("Form_Load - Align Subject Box");
        w.txtSelectSubject.setWidth(w.frmOptions.Width() - (w.txtSelectSubject.Left() + 100));

        g.step("Form_Load - Align Current Folder Label");
        const double lw = std::nearbyint(w.grdItems.Width() + w.picSlider2.Width() + w.frmOptions.Width() - 75);
        w.lblCurrentFolder.setWidth(lw > 0 ? lw : 0);

        g.step("Form_Load - Set Color Values");
        w.gridState.SelectedRowColour = 0xFFFF00;
        w.cache.UnloadedFolderColour = ui::RGB(150, 150, 255);
        w.cache.LoadedFolderColour = 0;
        g.clearAll();

        g.step("Form_Load - Load Interface");
        Load_Interface();
        g.clearAll();
    } catch (const std::exception& e) {
        w.Err.Set(e);
        es.Display("Form_Load");
        g.clearAll();
        int cancel = 0;
        Form_Unload(cancel);
    }
}

bool StartUp::Start_Outlook() {
    ProcGuard g(w.es(), "Start_Outlook");
    w.waitWindow.SetText(frmMessageBox::kInitializing);
    try {
        w.OutlookApp = w.connector.GetObject("", "Outlook.Application");
    } catch (const AppError&) {
        w.OutlookApp.reset();
    }
    if (!w.OutlookApp) {
        try {
            w.OutlookApp = w.connector.CreateObject("Outlook.Application");
        } catch (const AppError&) {
            w.OutlookApp.reset();
        }
    }
    if (!w.OutlookApp) {
        w.MsgBox("Unable to initialize Outlook.  Please try again.", ui::vbOKOnly);
        return false;
    }
    try {
        w.OutlookNamespace = w.OutlookApp->GetNamespace("MAPI");
    } catch (const AppError&) {
        w.OutlookNamespace.reset();
    }
    if (!w.OutlookNamespace) {
        w.MsgBox("Unable to initialize Outlook Namespace.  Please try again.", ui::vbOKOnly);
        w.waitWindow.Unload();
        return false;
    }
    return true;
}

void StartUp::Load_Interface() {
    ErrorStack& es = w.es();
    ProcGuard g(es, "Load_Interface");
    struct Pass {
        int& n;
        explicit Pass(int& n) : n(n) { ++n; }
        ~Pass() { --n; }
    } pass{passes_};
    try {
        w.grdItems.setRows(1);
        w.gridState.StopAddingRows = false;
        do {
            w.tree.Build_Folder_Tree();
            if (w.trvFolders.Count() < 2) {
                w.MsgBox("No folders were loaded.", ui::vbOKOnly | ui::vbCritical);
                int cancel = 0;
                Form_Unload(cancel);
                g.clearAll();
                return;
            }
            w.tree.Assigne_Deleted_Items_Folders();
            w.tree.Set_Start_Folder();
            w.options.Enable_All_Controls();
            w.gridRows.Set_Grid_Columns();

            w.trvFolders.setVisible(true);
            w.waitWindow.Hide();
            w.form.setVisible(true);
            w.DoEvents();
            if (!w.Loaded) { g.clearAll(); return; }

            w.loader.Cache_Folder_Items();
            if (!w.Loaded) { g.clearAll(); return; }

            if (w.cache.AllFoldersLoaded) {
                w.splitters.Finish_Slider_Drag();
                w.MsgBox("All Folders Loaded", ui::vbOKOnly);
            }
        } while (w.cache.RefreshPending && w.Loaded);
        g.clearAll();
    } catch (const std::exception& e) {
        w.Err.Set(e);
        // The window stays as far as it got.
        es.Display("Load_Interface");
        g.clearAll();
    }
}

void StartUp::UnloadMain() {
    if (!w.Loaded) return;
    int cancel = 0;
    Form_Unload(cancel);
}

void StartUp::Form_Unload(int& cancel) {
    if (!w.Loaded) return;
    ProcGuard g(w.es(), "Form_Unload");
    try {
        w.cache.InterruptLoading = true;
        w.cache.StopLoading = true;
        w.DoEvents();
        w.waitWindow.Unload();
        w.aboutLoaded = false;
        w.Loaded = false;
        w.form.setVisible(false);
        if (w.onUnloaded) w.onUnloaded();
    } catch (const std::exception& e) {
        g.Trap(e, "Form_Unload");
    }
}

void StartUp::mnuQuit_Click() {
    ProcGuard g(w.es(), "mnuQuit_Click");
    try {
        if (w.MsgBox("Quit Quillon?", ui::vbYesNo) != ui::vbYes) return;
        w.cache.InterruptLoading = true;
        w.cache.StopLoading = true;
        w.DoEvents();
        int cancel = 0;
        Form_Unload(cancel);
        w.waitWindow.Unload();
        w.aboutLoaded = false;
    } catch (const std::exception& e) {
        g.Trap(e, "mnuQuit_Click");
    }
}

void StartUp::mnuRefresh_Click() {
    ProcGuard g(w.es(), "mnuRefresh_Click");
    try {
        if (!LoadingActive()) {
            Load_Interface();
        } else {
            w.cache.InterruptLoading = true;
            w.cache.StopLoading = true;
            w.cache.RefreshPending = true;
        }
    } catch (const std::exception& e) {
        g.Trap(e, "mnuRefresh_Click");
    }
}

void StartUp::mnuRefreshCurrent_Click() {
    ProcGuard g(w.es(), "mnuRefreshCurrent_Click");
    try {
        ui::TreeNode* node = w.trvFolders.SelectedItem();
        if (!node) return;
        const int32_t fi = FolderCache::TagIndex(*node);
        FolderRecord& rec = w.cache.FolderData(fi);
        if (!rec.Folder) return;
        rec.ReloadPending = true;
        w.grdItems.setRedraw(false);
        w.marking.Reload_Marked_Folders();
        w.grdItems.setRedraw(true);
        if (!LoadingActive()) Start_Loading_Run();
        else w.cache.InterruptLoading = true;
    } catch (const std::exception& e) {
        g.Trap(e, "mnuRefreshCurrent_Click");
        w.grdItems.setRedraw(true);
    }
}

bool StartUp::LoadingActive() const { return passes_ > 0 || w.loader.RunActive(); }

void StartUp::Start_Loading_Run() {
    w.loader.Cache_Folder_Items();
    // Only Load_Interface turns RefreshPending into a rebuild: without this
    // the window would stay half loaded until the next start.
    if (w.cache.RefreshPending && w.Loaded) Load_Interface();
}

}  // namespace quillon
