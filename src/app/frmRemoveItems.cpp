#include "app/frmRemoveItems.h"

#include <cstdlib>

#include "support/HelpTopics.h"

namespace quillon {

frmRemoveItems::frmRemoveItems(WindowServices s)
    : box(s.box), pump(s.pump), connector(s.connector), supportContact(std::move(s.supportContact)),
      errStack(s.box, Err, supportContact), host(s.box, s.pump),
      status({.es = errStack, .host = host, .sbStatusBar = sbStatusBar}),
      startUp({.es = errStack,
               .Err = Err,
               .host = host,
               .connector = connector,
               .OutlookApp = OutlookApp,
               .OutlookNamespace = OutlookNamespace,
               .Loaded = Loaded,
               .aboutLoaded = aboutLoaded,
               .waitWindow = waitWindow,
               .controls = *this,
               .cache = cache,
               .gridState = gridState,
               .plan = plan,
               .tree = tree,
               .marking = marking,
               .loader = loader,
               .gridRows = gridRows,
               .options = options,
               .splitters = splitters,
               .onInitializeHelp = onInitializeHelp,
               .onUnloaded = onUnloaded,
               .chooseStoreFolder = chooseStoreFolder}),
      options({.es = errStack, .plan = plan, .controls = *this, .rowMarking = rowMarking, .marking = marking}),
      tree({.es = errStack,
            .Err = Err,
            .host = host,
            .cache = cache,
            .treeState = treeState,
            .OutlookNamespace = OutlookNamespace,
            .trvFolders = trvFolders,
            .grdItems = grdItems,
            .lblCurrentFolder = lblCurrentFolder,
            .waitWindow = waitWindow,
            .marking = marking,
            .grid = *this}),
      marking({.es = errStack,
               .host = host,
               .cache = cache,
               .treeState = treeState,
               .trvFolders = trvFolders,
               .grdItems = grdItems,
               .chkMarkSubFolders = chkMarkSubFolders,
               .chkCollapseFolders = chkCollapseFolders,
               .chkShowAllFolders = chkShowAllFolders,
               .chkSelectByRow = chkSelectByRow,
               .chkPermanentDelete = chkPermanentDelete,
               .chkDeleteFolders = chkDeleteFolders,
               .mnuUnmark = mnuUnmark,
               .tree = tree,
               .loader = loader,
               .grid = *this,
               .options = options}),
      loader({.es = errStack,
              .host = host,
              .cache = cache,
              .status = status,
              .trvFolders = trvFolders,
              .grdItems = grdItems,
              .sbStatusBar = sbStatusBar,
              .chkShowAllFolders = chkShowAllFolders,
              .view = *this}),
      packing({.es = errStack, .cache = cache}), gridRows({.es = errStack,
                                                           .host = host,
                                                           .cache = cache,
                                                           .treeState = treeState,
                                                           .gridState = gridState,
                                                           .status = status,
                                                           .form = form,
                                                           .trvFolders = trvFolders,
                                                           .grdItems = grdItems,
                                                           .sbStatusBar = sbStatusBar,
                                                           .chkShowAllFolders = chkShowAllFolders,
                                                           .chkShowSelectedItems = chkShowSelectedItems,
                                                           .chkShowUnselectedItems = chkShowUnselectedItems,
                                                           .tree = tree,
                                                           .filter = filter,
                                                           .gridUi = gridUi,
                                                           .rowMarking = rowMarking}),
      gridUi({.es = errStack,
              .host = host,
              .cache = cache,
              .gridState = gridState,
              .OutlookNamespace = OutlookNamespace,
              .trvFolders = trvFolders,
              .grdItems = grdItems,
              .lblCurrentFolder = lblCurrentFolder,
              .chkShowAllFolders = chkShowAllFolders,
              .chkShowSelectedItems = chkShowSelectedItems,
              .chkShowUnselectedItems = chkShowUnselectedItems,
              .chkSelectByRow = chkSelectByRow,
              .chkMarkSubFolders = chkMarkSubFolders,
              .chkTurbo = chkTurbo,
              .chkPermanentDelete = chkPermanentDelete,
              .chkDeleteFolders = chkDeleteFolders,
              .chkConfirmFolders = chkConfirmFolders,
              .tree = tree,
              .marking = marking,
              .gridRows = gridRows,
              .rowMarking = rowMarking,
              .options = options}),
      filter({.es = errStack,
              .cache = cache,
              .form = form,
              .trvFolders = trvFolders,
              .grdItems = grdItems,
              .chkSelectUnread = chkSelectUnread,
              .chkSelectDate = chkSelectDate,
              .chkSelectSubject = chkSelectSubject,
              .chkMatchCase = chkMatchCase,
              .chkMatchWord = chkMatchWord,
              .chkSelectType = chkSelectType,
              .dtpCutoffDate = dtpCutoffDate,
              .txtSelectSubject = txtSelectSubject,
              .chkType = chkTypeBoxes,
              .options = options,
              .Change_Filtered_Rows = [this] { gridRows.Change_Filtered_Rows(); }}),
      rowMarking({.es = errStack,
                  .host = host,
                  .cache = cache,
                  .gridState = gridState,
                  .form = form,
                  .grdItems = grdItems,
                  .sbStatusBar = sbStatusBar,
                  .chkPermanentDelete = chkPermanentDelete,
                  .tree = tree,
                  .filter = filter,
                  .gridRows = gridRows,
                  .gridUi = gridUi}),
      cleaning({.es = errStack,
                .Err = Err,
                .host = host,
                .cache = cache,
                .gridState = gridState,
                .plan = plan,
                .trvFolders = trvFolders,
                .grdItems = grdItems,
                .sbStatusBar = sbStatusBar,
                .cmdRun = cmdRun,
                .chkConfirmFolders = chkConfirmFolders,
                .chkConfirmItems = chkConfirmItems,
                .chkDeleteFolders = chkDeleteFolders,
                .chkPermanentDelete = chkPermanentDelete,
                .chkTurbo = chkTurbo,
                .chkSelectByRow = chkSelectByRow,
                .chkShowAllFolders = chkShowAllFolders,
                .chkSelectDate = chkSelectDate,
                .chkSelectSubject = chkSelectSubject,
                .chkSelectType = chkSelectType,
                .chkType = chkTypeBoxes,
                .dtpCutoffDate = dtpCutoffDate,
                .txtSelectSubject = txtSelectSubject,
                .tree = tree,
                .marking = marking,
                .packing = packing,
                .filter = filter,
                .gridRows = gridRows,
                .gridUi = gridUi,
                .rowMarking = rowMarking,
                .deletion = deletion,
                .options = options,
                .loading = startUp}),
      deletion({.es = errStack,
                .Err = Err,
                .host = host,
                .cache = cache,
                .treeState = treeState,
                .gridState = gridState,
                .plan = plan,
                .status = status,
                .OutlookNamespace = OutlookNamespace,
                .Loaded = Loaded,
                .trvFolders = trvFolders,
                .grdItems = grdItems,
                .sbStatusBar = sbStatusBar,
                .chkPermanentDelete = chkPermanentDelete,
                .chkSelectByRow = chkSelectByRow,
                .chkSelectUnread = chkSelectUnread,
                .chkShowAllFolders = chkShowAllFolders,
                .chkConfirmItems = chkConfirmItems,
                .tree = tree,
                .loader = loader,
                .filter = filter,
                .gridRows = gridRows,
                .gridUi = gridUi,
                .rowMarking = rowMarking,
                .cleaning = cleaning}),
      processing({.es = errStack,
                  .host = host,
                  .cache = cache,
                  .trvFolders = trvFolders,
                  .grdItems = grdItems,
                  .chkTurbo = chkTurbo,
                  .chkPermanentDelete = chkPermanentDelete,
                  .chkDeleteFolders = chkDeleteFolders,
                  .chkConfirmItems = chkConfirmItems,
                  .chkMarkSubFolders = chkMarkSubFolders,
                  .chkCollapseFolders = chkCollapseFolders,
                  .chkSelectByRow = chkSelectByRow,
                  .chkSelectUnread = chkSelectUnread,
                  .chkSelectDate = chkSelectDate,
                  .chkSelectSubject = chkSelectSubject,
                  .chkSelectType = chkSelectType,
                  .tree = tree,
                  .marking = marking,
                  .gridUi = gridUi,
                  .options = options}),
      undo({.es = errStack,
            .host = host,
            .plan = plan,
            .OutlookNamespace = OutlookNamespace,
            .mnuUndoLastClean = mnuUndoLastClean,
            .loading = startUp}),
      exporter({.es = errStack,
                .host = host,
                .cache = cache,
                .chkSelectByRow = chkSelectByRow,
                .chkDeleteFolders = chkDeleteFolders,
                .loader = loader,
                .cleaning = cleaning,
                .mnuExportSelection = mnuExportSelection,
                .chooseExportFile = chooseExportFile}),
      splitters({.es = errStack,
                 .form = form,
                 .trvFolders = trvFolders,
                 .grdItems = grdItems,
                 .frmOptions = frmOptions,
                 .picSlider = picSlider,
                 .picSlider2 = picSlider2,
                 .cmdRun = cmdRun,
                 .lblCurrentFolder = lblCurrentFolder,
                 .gridUi = gridUi}) {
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
    // Column 1 of the grid shows each row's mark.
    grdItems.setMarkColumn(1);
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

void frmRemoveItems::BindHandlers() {
    // The window's own menus; each subsystem wires its own controls.
    mnuQuit.Click = [this] { startUp.mnuQuit_Click(); };
    mnuRefresh.Click = [this] { startUp.mnuRefresh_Click(); };
    mnuOpenStore.Click = [this] { startUp.mnuOpenStore_Click(); };
    mnuRefreshCurrent.Click = [this] { startUp.mnuRefreshCurrent_Click(); };
    mnuResetOptions.Click = [this] { options.mnuResetOptions_Click(); };
    mnuQuillonHelp.Click = [this] {
        if (help) help->Show_Help();
        else MsgBox("Help file not found.", ui::vbCritical);
    };
    mnuWhatsThis.Click = [this] {
        if (help) help->Activate_WhatsThis_Help(AllControls());
    };
    mnuOnlineHelp.Click = [this] {
        if (helpHost) helpHost->OpenBrowser(helpHost->Links().OnlineHelpUrl(), false);
    };
    mnuAbout.Click = [this] {
        if (helpHost) helpHost->ShowAbout();
    };

    marking.Bind();
    gridUi.Bind();
    filter.Bind();
    cleaning.Bind();
    processing.Bind();
    undo.Bind();
    exporter.Bind();
    splitters.Bind();
}

}  // namespace quillon
