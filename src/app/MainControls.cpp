/*
 * Gathers the window's controls into flat lists, so that rules meant for many controls can loop
 * over them. AllControls builds on OptionBoxes, so a check box added there is in both lists. The
 * pointers lead to members of this object and hold only as long as it lives.
 */
#include "app/MainControls.h"

namespace quillon {

std::vector<ui::CheckBox*> MainControls::OptionBoxes() {
    std::vector<ui::CheckBox*> v{
        &chkMarkSubFolders, &chkCollapseFolders, &chkShowAllFolders,  &chkShowSelectedItems, &chkShowUnselectedItems,
        &chkSelectByRow,    &chkTurbo,           &chkPermanentDelete, &chkConfirmFolders,    &chkConfirmItems,
        &chkDeleteFolders,  &chkSelectUnread,    &chkSelectDate,      &chkSelectSubject,     &chkMatchCase,
        &chkMatchWord,      &chkSelectType};
    for (auto& b : chkTypeBoxes) v.push_back(&b);
    return v;
}

std::vector<ui::Control*> MainControls::AllControls() {
    // The form and the lines are not in this list, so disabling everything in it leaves the window
    // itself enabled.
    std::vector<ui::Control*> v{&trvFolders,           &grdItems,         &sbStatusBar,
                                &lblCurrentFolder,     &frmOptions,       &lblScreenOptions,
                                &lblProcessingOptions, &lblFilterOptions, &picSlider,
                                &picSlider2,           &cmdRun,           &dtpCutoffDate,
                                &txtSelectSubject};
    for (ui::CheckBox* b : OptionBoxes()) v.push_back(b);
    for (ui::MenuItem* m :
         {&mnuFile, &mnuOpenStore, &mnuRefreshCurrent, &mnuRefresh, &mnuResetOptions, &mnuUnmark, &mnuExportSelection,
          &mnuUndoLastClean, &mnuQuit, &mnuHelp, &mnuQuillonHelp, &mnuOnlineHelp, &mnuAbout, &mnuWhatsThis})
        v.push_back(m);
    return v;
}

}  // namespace quillon
