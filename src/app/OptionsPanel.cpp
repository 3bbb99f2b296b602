/*
 * Sets up the options frame and keeps its controls enabled or disabled in step with the chosen
 * options. Design and Load_Tooltips fill in texts and starting values, mostly from one table. The
 * three Enable methods then work out what may be used from the check box values, the marked
 * folders or rows, and the plan's CleaningInProgress flag. That flag decides first: while it is
 * set, the run button serves as Cancel and the other listed controls stay disabled.
 */
#include "app/OptionsPanel.h"

#include "clean/CleanUndo.h"

#include "app/MainControls.h"
#include "cache/FolderCache.h"
#include "clean/CleaningPlan.h"
#include "grid/RowMarking.h"
#include "support/ErrorStack.h"
#include "tree/FolderMarking.h"

namespace quillon {
namespace {
// One row per option box. The box is a pointer to member, so the table can be constant and is
// applied to whichever MainControls the panel was given.
struct BoxDesign {
    ui::CheckBox MainControls::*box;
    const char* caption;
    int initial;
    const char* tip;
};
// Design takes caption and initial value from here, Load_Tooltips the tip. Set_Checkbox_Values has
// its own list of the same starting values, so a changed initial value must be changed there too.
const BoxDesign kBoxes[] = {
    {&MainControls::chkMarkSubFolders, "&Mark Sub Folders", 0, "Mark all sub folders."},
    {&MainControls::chkCollapseFolders, "C&ollapse Marked Folders", 0,
     "Allow marked sub folders to be collapsed and hidden."},
    {&MainControls::chkShowAllFolders, "Sho&w All Selected Folders", 0, "Show items from all selected folders"},
    {&MainControls::chkShowSelectedItems, "Show S&elected Items", 1, "Show selected items"},
    {&MainControls::chkShowUnselectedItems, "Show U&nselected Items", 1, "Show unselected items"},
    {&MainControls::chkSelectByRow, "Select By &Row", 0, "Enable select by row"},
    {&MainControls::chkTurbo, "&Turbo", 0, "Specify maximum processing speed."},
    {&MainControls::chkPermanentDelete, "&Permanent Delete ", 0, "Permanently remove items."},
    {&MainControls::chkConfirmFolders, "Confirm &Folders", 0, "Confirm each folder before processing."},
    {&MainControls::chkConfirmItems, "Confirm &Items", 0, "Confirm each item before removal."},
    {&MainControls::chkDeleteFolders, "De&lete Folders", 0, "Permanently delete selected folders."},
    {&MainControls::chkSelectUnread, "Include &Unread Items", 1, "Remove unread items."},
    {&MainControls::chkSelectDate, "Select &Date:", 0, "Remove only items as old or older than the indicated date."},
    {&MainControls::chkSelectSubject, "Select &Subject:", 0, "Remove only items matching indicated subject line."},
    {&MainControls::chkMatchCase, "Match Case", 0, "Case must match to select item."},
    {&MainControls::chkMatchWord, "Match Word", 0, "Entire subject line must be entered to select item."},
    {&MainControls::chkSelectType, "Select T&ype:", 0, "Remove only items of selected type(s)."},
};
// An unknown class number gives an empty caption, never a null pointer.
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
        ui::CheckBox& b = c.*(d.box);
        b.setCaption(d.caption);
        // The handler is moved out and put back after the value is set, so a handler bound before
        // Design is kept but does not run.
        auto click = std::move(b.Click);
        b.Click = nullptr;
        b.setValue(d.initial);
        b.Click = std::move(click);
    }
    for (int cls : kTypeClasses) c.chkType(cls)->setCaption(TypeCaption(cls));
    c.lblScreenOptions.setCaption("Screen Options");
    c.lblProcessingOptions.setCaption("Processing Options");
    c.lblFilterOptions.setCaption("Filter Options");
    c.cmdRun.setCaption("&Clean");
    c.lblCurrentFolder.setCaption("Current Folder:");
    c.form.setCaption("Quillon");
    c.mnuFile.setCaption("&File");
    c.mnuRefreshCurrent.setCaption("Refresh Current Folder");
    c.mnuRefresh.setCaption("Refresh All Folders");
    c.mnuResetOptions.setCaption("Reset Options");
    c.mnuUnmark.setCaption("Unmark Folders");
    c.mnuQuit.setCaption("Quit");
    c.mnuUndoLastClean.setCaption("Undo Last Clean");
    c.mnuExportSelection.setCaption("Export Selection...");
    c.mnuOpenStore.setCaption("Open Store...");
    c.mnuHelp.setCaption("&Help");
    c.mnuQuillonHelp.setCaption("Quillon Help");
    c.mnuOnlineHelp.setCaption("On-line Help");
    c.mnuAbout.setCaption("About Quillon");
    c.mnuWhatsThis.setCaption("What's This");
    // The detail controls start as the rules have them for the initial values.
    Enable_Check_Boxes();
}

// Needs nothing from Design; tips and captions are set independently.
void OptionsPanel::Load_Tooltips() {
    ProcGuard g(u.es, "Load_Tooltips");
    for (const BoxDesign& d : kBoxes) (c.*(d.box)).setToolTipText(d.tip);
    c.dtpCutoffDate.setToolTipText(std::string("Click drop down box to pick date or ") + ui::CRLF +
                                   "use arrow keys to change date then press <Tab> or <Enter> to change filter.");
    c.txtSelectSubject.setToolTipText("Enter text then press <Tab> or <Enter> to change filter.");
    c.cmdRun.setToolTipText("Start cleaning.");
    c.lblScreenOptions.setToolTipText("Options controlling screen behaviour");
    c.lblProcessingOptions.setToolTipText("Options controlling how records are processed");
    c.lblFilterOptions.setToolTipText("Options controlling which records are deleted.");
    c.trvFolders.setToolTipText("Folder Tree - Click on check boxes to select folders");
    c.grdItems.setToolTipText("Items List - check Select By Row to enable");
    c.picSlider.setToolTipText("Re-sizing bar - click, hold and drag");
    c.picSlider2.setToolTipText("Re-sizing bar - click, hold and drag");
    c.lblCurrentFolder.setToolTipText("Current Folder");
}

void OptionsPanel::Enable_Check_Boxes() {
    ProcGuard g(u.es, "Enable_Check_Boxes");
    // During a cleaning run only the Cancel button may react; option handlers
    // that run meanwhile must not enable anything again.
    if (u.plan.CleaningInProgress) return;
    // The values are read once, so all the rules below judge the same state.
    const int SelectByRow = c.chkSelectByRow.Value(), ShowAllFolders = c.chkShowAllFolders.Value(),
              DeleteFolders = c.chkDeleteFolders.Value(), Turbo = c.chkTurbo.Value(),
              SelectDate = c.chkSelectDate.Value(), SelectSubject = c.chkSelectSubject.Value(),
              SelectType = c.chkSelectType.Value();
    // With Select By Row on, marking sub folders needs Show All Selected Folders as well: 1 and 0
    // disable the box, 1 and 1 enable it. Delete Folders disables it in either case.
    c.chkMarkSubFolders.setEnabled((SelectByRow == 0 || ShowAllFolders == 1) && DeleteFolders == 0);
    c.chkCollapseFolders.setEnabled(DeleteFolders == 0);
    c.chkShowSelectedItems.setEnabled(SelectByRow == 0);
    c.chkShowUnselectedItems.setEnabled(SelectByRow == 0);
    // Select By Row, Turbo and Delete Folders exclude one another: each is enabled only while the
    // other two are off. The one that is on does not look at its own value, so it stays enabled
    // and can be switched off again. With Turbo at 1 and the others at 0, chkTurbo is enabled and
    // the other two are not.
    c.chkSelectByRow.setEnabled(DeleteFolders == 0 && Turbo == 0);
    c.chkTurbo.setEnabled(SelectByRow == 0 && DeleteFolders == 0);
    c.chkPermanentDelete.setEnabled(Turbo == 0 && DeleteFolders == 0);
    // Disabled in just one case: Select By Row on and Show All Selected Folders off.
    c.chkConfirmFolders.setEnabled(ShowAllFolders == 1 || SelectByRow == 0);
    c.chkConfirmItems.setEnabled(Turbo == 0 && DeleteFolders == 0);
    c.chkDeleteFolders.setEnabled(SelectByRow == 0 && Turbo == 0);
    for (ui::CheckBox* b : {&c.chkSelectUnread, &c.chkSelectDate, &c.chkSelectSubject, &c.chkSelectType})
        b->setEnabled(Turbo == 0 && DeleteFolders == 0);
    c.dtpCutoffDate.setEnabled(SelectDate == 1);
    c.txtSelectSubject.setEnabled(SelectSubject == 1);
    // While subject selection is off the text box takes the form's colour, so that it looks
    // disabled as well.
    c.txtSelectSubject.setBackColor(SelectSubject == 1 ? ui::kWindowBackground : c.form.BackColor());
    c.chkMatchCase.setEnabled(SelectSubject == 1);
    c.chkMatchWord.setEnabled(SelectSubject == 1);
    for (int cls : kTypeClasses) c.chkType(cls)->setEnabled(SelectType == 1);
}

// CleaningInProgress must already have its new value when this is called, since everything here
// follows from it.
void OptionsPanel::Enable_All_Controls() {
    ProcGuard g(u.es, "Enable_All_Controls");
    // The loop variable hides the member c inside this statement only; after it, c is the window's
    // controls again.
    for (ui::Control* c : c.AllControls()) c->setEnabled(!u.plan.CleaningInProgress);
    if (u.plan.CleaningInProgress) {
        // The loop has just disabled the run button too, so it must be enabled after it, or a run
        // could not be cancelled.
        c.cmdRun.setEnabled(true);
        c.cmdRun.setCaption("&Cancel");
    } else {
        c.cmdRun.setCaption("&Clean");
        // The loop enabled everything, including controls the options rule out. These two calls
        // narrow that down again and so have to come last.
        Enable_Command_Buttons();
        Enable_Check_Boxes();
    }
}

void OptionsPanel::Enable_Command_Buttons() {
    ProcGuard g(u.es, "Enable_Command_Buttons");
    // Nor may they disable the Cancel button or enable Unmark Folders.
    if (u.plan.CleaningInProgress) return;
    const bool anyMarked = u.marking.Count_Selected_Nodes() > 0;
    c.mnuUnmark.setEnabled(anyMarked);
    c.mnuUndoLastClean.setEnabled(CleanUndo::Available());
    // What the run button needs depends on the mode: a marked folder normally, a selected row with
    // Select By Row. With no folder marked and three rows selected, Clean is enabled in row mode
    // while Unmark Folders is not.
    if (c.chkSelectByRow.Value() == 0) c.cmdRun.setEnabled(anyMarked);
    else c.cmdRun.setEnabled(u.rowMarking.Get_Rows_Selected_Count(0) > 0);
}

// Restores the starting values from kBoxes and also clears the subject text and the type boxes.
// Unlike in Design, the click handlers stay attached while the values are set.
void OptionsPanel::Set_Checkbox_Values() {
    ProcGuard g(u.es, "Set_Checkbox_Values");
    c.chkMarkSubFolders.setValue(0);
    c.chkCollapseFolders.setValue(0);
    c.chkShowAllFolders.setValue(0);
    c.chkShowSelectedItems.setValue(1);
    c.chkShowUnselectedItems.setValue(1);
    c.chkSelectByRow.setValue(0);
    c.chkTurbo.setValue(0);
    c.chkPermanentDelete.setValue(0);
    c.chkConfirmFolders.setValue(0);
    c.chkConfirmItems.setValue(0);
    c.chkDeleteFolders.setValue(0);
    c.chkSelectUnread.setValue(1);
    c.chkSelectDate.setValue(0);
    c.chkSelectSubject.setValue(0);
    c.chkSelectType.setValue(0);
    c.txtSelectSubject.setText("");
    c.chkMatchCase.setValue(0);
    c.chkMatchWord.setValue(0);
    for (int cls : kTypeClasses) c.chkType(cls)->setValue(0);
    // Called once more at the end, so that the rules are applied to the complete set of values
    // whatever ran in between.
    Enable_Check_Boxes();
}

void OptionsPanel::mnuResetOptions_Click() {
    ProcGuard g(u.es, "mnuResetOptions_Click");
    try {
        // The grid is not redrawn while the options change one by one. Both the normal path and
        // the catch block switch drawing on again; without that the grid would stay frozen.
        c.grdItems.setRedraw(false);
        Set_Checkbox_Values();
        c.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        g.Trap(e, "mnuResetOptions_Click");
        c.grdItems.setRedraw(true);
    }
}

}  // namespace quillon
