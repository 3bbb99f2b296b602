#include "app/OptionsPanel.h"

#include "app/frmRemoveItems.h"

namespace quillon {
namespace {
struct BoxDesign {
    ui::CheckBox frmRemoveItems::*box;
    const char* caption;
    int initial;
    const char* tip;
};
const BoxDesign kBoxes[] = {
    {&frmRemoveItems::chkMarkSubFolders, "&Mark Sub Folders", 0, "Mark all sub folders."},
    {&frmRemoveItems::chkCollapseFolders, "C&ollapse Marked Folders", 0, "Allow marked sub folders to be collapsed and hidden."},
    {&frmRemoveItems::chkShowAllFolders, "Sho&w All Selected Folders", 0, "Show items from all selected folders"},
    {&frmRemoveItems::chkShowSelectedItems, "Show S&elected Items", 1, "Show selected items"},
    {&frmRemoveItems::chkShowUnselectedItems, "Show U&nselected Items", 1, "Show unselected items"},
    {&frmRemoveItems::chkSelectByRow, "Select By &Row", 0, "Enable select by row"},
    {&frmRemoveItems::chkTurbo, "&Turbo", 0, "Specify maximum processing speed."},
    {&frmRemoveItems::chkPermanentDelete, "&Permanent Delete ", 0, "Permanently remove items."},
    {&frmRemoveItems::chkConfirmFolders, "Confirm &Folders", 0, "Confirm each folder before processing."},
    {&frmRemoveItems::chkConfirmItems, "Confirm &Items", 0, "Confirm each item before removal."},
    {&frmRemoveItems::chkDeleteFolders, "De&lete Folders", 0, "Permanently delete selected folders."},
    {&frmRemoveItems::chkSelectUnread, "Include &Unread Items", 1, "Remove unread items."},
    {&frmRemoveItems::chkSelectDate, "Select &Date:", 0, "Remove only items as old or older than the indicated date."},
    {&frmRemoveItems::chkSelectSubject, "Select &Subject:", 0, "Remove only items matching indicated subject line."},
    {&frmRemoveItems::chkMatchCase, "Match Case", 0, "Case must match to select item."},
    {&frmRemoveItems::chkMatchWord, "Match Word", 0, "Entire subject line must be entered to select item."},
    {&frmRemoveItems::chkSelectType, "Select T&ype:", 0, "Remove only items of selected type(s)."},
};
const char* TypeCaption(int cls) {
    switch (cls) {
        case 43: return "Mail";
        case 26: return "Appointments";
        case 40: return "Contacts";
        case 42: return "Journals";
        case 48: return "Tasks";
        case 44: return "Notes";
        default: return "";
    }
}
}  // namespace

void OptionsPanel::Design() {
    // Initial values are design-time values: no click handler runs for them.
    for (const BoxDesign& d : kBoxes) {
        ui::CheckBox& b = w.*(d.box);
        b.setCaption(d.caption);
        auto click = std::move(b.Click);
        b.Click = nullptr;
        b.setValue(d.initial);
        b.Click = std::move(click);
    }
    for (int cls : frmRemoveItems::kTypeClasses) w.chkType(cls)->setCaption(TypeCaption(cls));
    w.lblScreenOptions.setCaption("Screen Options");
    w.lblProcessingOptions.setCaption("Processing Options");
    w.lblFilterOptions.setCaption("Filter Options");
    w.cmdRun.setCaption("&Clean");
    w.lblCurrentFolder.setCaption("Current Folder:");
    w.form.setCaption("Quillon");
    w.mnuFile.setCaption("&File");
    w.mnuRefreshCurrent.setCaption("Refresh Current Folder");
    w.mnuRefresh.setCaption("Refresh All Folders");
    w.mnuResetOptions.setCaption("Reset Options");
    w.mnuUnmark.setCaption("Unmark Folders");
    w.mnuQuit.setCaption("Quit");
    w.mnuHelp.setCaption("&Help");
    w.mnuQuillonHelp.setCaption("Quillon Help");
    w.mnuOnlineHelp.setCaption("On-line Help");
    w.mnuAbout.setCaption("About Quillon");
    w.mnuWhatsThis.setCaption("What's This");
    // The detail controls start as the rules have them for the initial values.
    Enable_Check_Boxes();
}

void OptionsPanel::Load_Tooltips() {
    ProcGuard g(w.es(), "Load_Tooltips");
    for (const BoxDesign& d : kBoxes) (w.*(d.box)).setToolTipText(d.tip);
    w.dtpCutoffDate.setToolTipText(std::string("Click drop down box to pick date or ") + ui::CRLF +
                                   "use arrow keys to change date then press <Tab> or <Enter> to change filter.");
    w.txtSelectSubject.setToolTipText("Enter text then press <Tab> or <Enter> to change filter.");
    w.cmdRun.setToolTipText("Start cleaning.");
    w.lblScreenOptions.setToolTipText("Options controlling screen behaviour");
    w.lblProcessingOptions.setToolTipText("Options controlling how records are processed");
    w.lblFilterOptions.setToolTipText("Options controlling which records are deleted.");
    w.trvFolders.setToolTipText("Folder Tree - Click on check boxes to select folders");
    w.grdItems.setToolTipText("Items List - check Select By Row to enable");
    w.picSlider.setToolTipText("Re-sizing bar - click, hold and drag");
    w.picSlider2.setToolTipText("Re-sizing bar - click, hold and drag");
    w.lblCurrentFolder.setToolTipText("Current Folder");
}

void OptionsPanel::Enable_Check_Boxes() {
    ProcGuard g(w.es(), "Enable_Check_Boxes");
    // During a cleaning run only the Cancel button may react; option handlers
    // that run meanwhile must not enable anything again.
    if (w.plan.CleaningInProgress) return;
    const int SelectByRow = w.chkSelectByRow.Value(), ShowAllFolders = w.chkShowAllFolders.Value(),
              DeleteFolders = w.chkDeleteFolders.Value(), Turbo = w.chkTurbo.Value(),
              SelectDate = w.chkSelectDate.Value(), SelectSubject = w.chkSelectSubject.Value(),
              SelectType = w.chkSelectType.Value();
    w.chkMarkSubFolders.setEnabled((SelectByRow == 0 || ShowAllFolders == 1) && DeleteFolders == 0);
    w.chkCollapseFolders.setEnabled(DeleteFolders == 0);
    w.chkShowSelectedItems.setEnabled(SelectByRow == 0);
    w.chkShowUnselectedItems.setEnabled(SelectByRow == 0);
    w.chkSelectByRow.setEnabled(DeleteFolders == 0 && Turbo == 0);
    w.chkTurbo.setEnabled(SelectByRow == 0 && DeleteFolders == 0);
    w.chkPermanentDelete.setEnabled(Turbo == 0 && DeleteFolders == 0);
    w.chkConfirmFolders.setEnabled(ShowAllFolders == 1 || SelectByRow == 0);
    w.chkConfirmItems.setEnabled(Turbo == 0 && DeleteFolders == 0);
    w.chkDeleteFolders.setEnabled(SelectByRow == 0 && Turbo == 0);
    for (ui::CheckBox* b : {&w.chkSelectUnread, &w.chkSelectDate, &w.chkSelectSubject, &w.chkSelectType})
        b->setEnabled(Turbo == 0 && DeleteFolders == 0);
    w.dtpCutoffDate.setEnabled(SelectDate == 1);
    w.txtSelectSubject.setEnabled(SelectSubject == 1);
    w.txtSelectSubject.setBackColor(SelectSubject == 1 ? ui::kWindowBackground : w.form.BackColor());
    w.chkMatchCase.setEnabled(SelectSubject == 1);
    w.chkMatchWord.setEnabled(SelectSubject == 1);
    for (int cls : frmRemoveItems::kTypeClasses) w.chkType(cls)->setEnabled(SelectType == 1);
}

void OptionsPanel::Enable_All_Controls() {
    ProcGuard g(w.es(), "Enable_All_Controls");
    for (ui::Control* c : w.AllControls()) c->setEnabled(!w.plan.CleaningInProgress);
    if (w.plan.CleaningInProgress) {
        w.cmdRun.setEnabled(true);
        w.cmdRun.setCaption("&Cancel");
    } else {
        w.cmdRun.setCaption("&Clean");
        Enable_Command_Buttons();
        Enable_Check_Boxes();
    }
}

void OptionsPanel::Enable_Command_Buttons() {
    ProcGuard g(w.es(), "Enable_Command_Buttons");
    // Nor may they disable the Cancel button or enable Unmark Folders.
    if (w.plan.CleaningInProgress) return;
    const bool anyMarked = w.marking.Count_Selected_Nodes() > 0;
    w.mnuUnmark.setEnabled(anyMarked);
    if (w.chkSelectByRow.Value() == 0) w.cmdRun.setEnabled(anyMarked);
    else w.cmdRun.setEnabled(w.rowMarking.Get_Rows_Selected_Count(0) > 0);
}

void OptionsPanel::Set_Checkbox_Values() {
    ProcGuard g(w.es(), "Set_Checkbox_Values");
    w.chkMarkSubFolders.setValue(0);
    w.chkCollapseFolders.setValue(0);
    w.chkShowAllFolders.setValue(0);
    w.chkShowSelectedItems.setValue(1);
    w.chkShowUnselectedItems.setValue(1);
    w.chkSelectByRow.setValue(0);
    w.chkTurbo.setValue(0);
    w.chkPermanentDelete.setValue(0);
    w.chkConfirmFolders.setValue(0);
    w.chkConfirmItems.setValue(0);
    w.chkDeleteFolders.setValue(0);
    w.chkSelectUnread.setValue(1);
    w.chkSelectDate.setValue(0);
    w.chkSelectSubject.setValue(0);
    w.chkSelectType.setValue(0);
    w.txtSelectSubject.setText("");
    w.chkMatchCase.setValue(0);
    w.chkMatchWord.setValue(0);
    for (int cls : frmRemoveItems::kTypeClasses) w.chkType(cls)->setValue(0);
    Enable_Check_Boxes();
}

void OptionsPanel::mnuResetOptions_Click() {
    ProcGuard g(w.es(), "mnuResetOptions_Click");
    try {
        w.grdItems.setRedraw(false);
        Set_Checkbox_Values();
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        g.Trap(e, "mnuResetOptions_Click");
        w.grdItems.setRedraw(true);
    }
}

}  // namespace quillon
