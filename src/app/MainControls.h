#pragma once
// The controls of the main window, as the window is designed. The window
// owns them (it is a MainControls); the options panel, whose rules reach
// every control, takes them as a whole, other parts take the few they use.
#include <array>
#include <vector>

#include "filter/FilterCriteria.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

struct MainControls {
    ui::Control form{"frmRemoveItems"};
    ui::TreeView trvFolders{"trvFolders"};
    ui::Grid grdItems{"grdItems"};
    ui::StatusBar sbStatusBar{"sbStatusBar"};
    ui::Label lblCurrentFolder{"lblCurrentFolder"};
    ui::Frame frmOptions{"frmOptions"};
    ui::Label lblScreenOptions{"lblScreenOptions"}, lblProcessingOptions{"lblProcessingOptions"},
        lblFilterOptions{"lblFilterOptions"};
    std::array<ui::Line, 2> Line1{};
    ui::PictureBox picSlider{"picSlider"}, picSlider2{"picSlider2"};
    ui::Button cmdRun{"cmdRun"};

    ui::CheckBox chkMarkSubFolders{"chkMarkSubFolders"}, chkCollapseFolders{"chkCollapseFolders"},
        chkShowAllFolders{"chkShowAllFolders"}, chkShowSelectedItems{"chkShowSelectedItems"},
        chkShowUnselectedItems{"chkShowUnselectedItems"}, chkSelectByRow{"chkSelectByRow"};
    ui::CheckBox chkTurbo{"chkTurbo"}, chkPermanentDelete{"chkPermanentDelete"}, chkConfirmFolders{"chkConfirmFolders"},
        chkConfirmItems{"chkConfirmItems"}, chkDeleteFolders{"chkDeleteFolders"};
    ui::CheckBox chkSelectUnread{"chkSelectUnread"}, chkSelectDate{"chkSelectDate"},
        chkSelectSubject{"chkSelectSubject"}, chkMatchCase{"chkMatchCase"}, chkMatchWord{"chkMatchWord"},
        chkSelectType{"chkSelectType"};
    ui::DatePicker dtpCutoffDate{"dtpCutoffDate"};
    ui::TextBox txtSelectSubject{"txtSelectSubject"};
    // chkType(n), n = item class number: 43 Mail, 26 Appointments, 40 Contacts,
    // 42 Journals, 48 Tasks, 44 Notes.
    static constexpr const std::array<int, 6>& kTypeClasses = quillon::kTypeClasses;
    [[nodiscard]] ui::CheckBox* chkType(int classNumber) { return chkTypeBoxes(classNumber); }
    TypeCheckBoxes chkTypeBoxes;

    ui::MenuItem mnuFile{"mnuFile"}, mnuRefreshCurrent{"mnuRefreshCurrent"}, mnuRefresh{"mnuRefresh"},
        mnuResetOptions{"mnuResetOptions"}, mnuUnmark{"mnuUnmark"}, mnuQuit{"mnuQuit"};
    ui::MenuItem mnuUndoLastClean{"mnuUndoLastClean"}, mnuExportSelection{"mnuExportSelection"},
        mnuOpenStore{"mnuOpenStore"};
    ui::MenuItem mnuHelp{"mnuHelp"}, mnuQuillonHelp{"mnuQuillonHelp"}, mnuOnlineHelp{"mnuOnlineHelp"},
        mnuAbout{"mnuAbout"}, mnuWhatsThis{"mnuWhatsThis"};

    // Every control with an enabled state (menus included), for the
    // cleaning-state switch and the bindings.
    [[nodiscard]] std::vector<ui::Control*> AllControls();
    [[nodiscard]] std::vector<ui::CheckBox*> OptionBoxes();
};

}  // namespace quillon
