#include "app/frmRemoveItems.h"

#include <cstdlib>

#include "support/HelpTopics.h"

namespace quillon {

frmRemoveItems::frmRemoveItems(WindowServices s)
    : box(s.box), pump(s.pump), connector(s.connector), supportContact(std::move(s.supportContact)), host(s.box, s.pump),
      startUp(*this), options(*this), tree(*this), marking(*this), loader(*this), packing(*this),
      gridRows(*this), gridUi(*this), filter(*this), rowMarking(*this), cleaning(*this), deletion(*this),
      processing(*this), status(*this) {
    helpHost = s.helpHost;
    // Design-time layout, in twips.
    form.Move(0, 0, 15360, 9600);
    trvFolders.Move(60, 420, 3600, 7900);
    picSlider.Move(3660, 420, 90, 7900);
    grdItems.Move(3750, 420, 7700, 7900);
    picSlider2.Move(11450, 420, 90, 7900);
    frmOptions.Move(11540, 420, 3700, 7400);
    cmdRun.Move(11540, 7900, 3700, 420);
    lblCurrentFolder.Move(3750, 60, 7700, 300);
    txtSelectSubject.Move(400, 0, 3000, 300);
    sbStatusBar.Move(0, 8900, 15360, 320);
    trvFolders.setBackColor(0xFFFFFF);
    options.Design();
    HelpTopics::AssignDesignTopics(AllControls());
    onInitializeHelp = [this] {
        help = std::make_unique<HTML_Help>(box, supportContact, helpHost);
        help->Set_Help_File(form);
        help->Initialize_WhatsThis_Help(AllControls());
    };
    BindHandlers();
}

frmRemoveItems::~frmRemoveItems() = default;

ErrorStack& frmRemoveItems::es() {
    if (!errStack) errStack = std::make_unique<ErrorStack>(box, Err, supportContact);
    return *errStack;
}

ui::CheckBox* frmRemoveItems::chkType(int classNumber) {
    for (size_t i = 0; i < kTypeClasses.size(); ++i)
        if (kTypeClasses[i] == classNumber) return &chkTypeBoxes[i];
    return nullptr;
}

std::vector<ui::CheckBox*> frmRemoveItems::OptionBoxes() {
    std::vector<ui::CheckBox*> v{&chkMarkSubFolders, &chkCollapseFolders, &chkShowAllFolders, &chkShowSelectedItems,
                                 &chkShowUnselectedItems, &chkSelectByRow, &chkTurbo, &chkPermanentDelete,
                                 &chkConfirmFolders, &chkConfirmItems, &chkDeleteFolders, &chkSelectUnread,
                                 &chkSelectDate, &chkSelectSubject, &chkMatchCase, &chkMatchWord, &chkSelectType};
    for (auto& b : chkTypeBoxes) v.push_back(&b);
    return v;
}

std::vector<ui::Control*> frmRemoveItems::AllControls() {
    std::vector<ui::Control*> v{&trvFolders, &grdItems, &sbStatusBar, &lblCurrentFolder, &frmOptions,
                                &lblScreenOptions, &lblProcessingOptions, &lblFilterOptions, &picSlider,
                                &picSlider2, &cmdRun, &dtpCutoffDate, &txtSelectSubject};
    for (ui::CheckBox* b : OptionBoxes()) v.push_back(b);
    for (ui::MenuItem* m : {&mnuFile, &mnuRefreshCurrent, &mnuRefresh, &mnuResetOptions, &mnuUnmark, &mnuQuit,
                            &mnuHelp, &mnuQuillonHelp, &mnuOnlineHelp, &mnuAbout, &mnuWhatsThis})
        v.push_back(m);
    return v;
}

void frmRemoveItems::BindHandlers() {
    mnuQuit.Click = [this] { startUp.mnuQuit_Click(); };
    mnuRefresh.Click = [this] { startUp.mnuRefresh_Click(); };
    mnuRefreshCurrent.Click = [this] { startUp.mnuRefreshCurrent_Click(); };
    mnuResetOptions.Click = [this] { options.mnuResetOptions_Click(); };
    mnuUnmark.Click = [this] { marking.mnuUnmark_Click(); };
    mnuQuillonHelp.Click = [this] {
        if (help) help->Show_Help();
        else MsgBox("Help file not found.", ui::vbCritical);
    };
    mnuWhatsThis.Click = [this] { if (help) help->Activate_WhatsThis_Help(AllControls()); };
    mnuOnlineHelp.Click = [this] { if (helpHost) helpHost->OpenBrowser(helpHost->Links().OnlineHelpUrl(), false); };
    mnuAbout.Click = [this] { if (helpHost) helpHost->ShowAbout(); };

    trvFolders.NodeClick = [this](ui::TreeNode& n) { marking.trvFolders_NodeClick(n); };
    trvFolders.NodeCheck = [this](ui::TreeNode& n) { marking.trvFolder_NodeCheck(n); };
    trvFolders.MouseUp = [this](int b, int s, double x, double y) { marking.trvFolders_MouseUp(b, s, x, y); };
    trvFolders.KeyUp = [this](int k, int s) { marking.trvFolders_KeyUp(k, s); };
    trvFolders.Expand = [this](ui::TreeNode& n) { marking.trvFolders_Expand(n); };
    trvFolders.Collapse = [this](ui::TreeNode& n) { marking.trvFolders_Collapse(n); };

    chkCollapseFolders.Click = [this] { marking.chkCollapseFolders_Click(); };
    chkTurbo.Click = [this] { processing.chkTurbo_Click(); };
    chkPermanentDelete.Click = [this] { processing.chkPermanentDelete_Click(); };
    chkDeleteFolders.Click = [this] { processing.chkDeleteFolders_Click(); };
    cmdRun.Click = [this] { cleaning.cmdRun_Click(); };

    // Each subsystem wires the rest of its own controls.
    marking.Bind();
    loader.Bind();
    packing.Bind();
    gridRows.Bind();
    gridUi.Bind();
    filter.Bind();
    rowMarking.Bind();
    cleaning.Bind();
    deletion.Bind();
    processing.Bind();
}

}  // namespace quillon
