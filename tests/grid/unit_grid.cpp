// The grid over its library alone: the tree and the filter below it are the
// real ones, the options panel above is a fake, and the test connects the
// calls upwards the way the window does.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "cache/LoadingView.h"
#include "filter/FilterPanel.h"
#include "grid/GridInteraction.h"
#include "grid/GridRows.h"
#include "grid/GridState.h"
#include "grid/RowMarking.h"
#include "support/ControlEnabling.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "support/StatusDisplay.h"
#include "support/frmMessageBox.h"
#include "testkit/FakeStore.h"
#include "tree/FolderGrid.h"
#include "tree/FolderMarking.h"
#include "tree/FolderTree.h"
#include "tree/TreeState.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

namespace quillon {
namespace {

// Stands in for the options panel. Only requests to enable the command buttons are counted, which
// lets a test see that a filter change reached the panel; the other two calls do nothing.
struct CountingOptions : ControlEnabling {
    int commandButtons = 0;
    void Enable_All_Controls() override {}
    void Enable_Check_Boxes() override {}
    void Enable_Command_Buttons() override { ++commandButtons; }
};

// Wires the grid's parts together without the window. It implements LoadingView and FolderGrid
// itself, so calls the loader, the tree and the folder marking make upwards arrive here and are
// passed on to the part that does the work. Members are constructed in the order they are
// declared, so that order matters when one is added or moved.
struct GridParts : LoadingView, FolderGrid {
    testkit::FakeWorld world;
    ui::ScriptedMessageBox box;
    ui::ScriptedEventPump pump;
    PendingError err;
    ErrorStack es{box, err, "support"};
    RunHost host{box, pump};
    FolderCache cache;
    TreeState treeState;
    GridState gridState;
    // Null until the constructor body creates the fake namespace, so the parts that are given it
    // cannot use it while they are being constructed.
    std::shared_ptr<MailNamespace> ns;
    // The controls stand ahead of the parts that work on them. They are therefore constructed
    // before those parts and destroyed after them.
    ui::Control form{"form"};
    ui::TreeView trvFolders{"trvFolders"};
    ui::Grid grdItems{"grdItems"};
    ui::Label lblCurrentFolder{"lblCurrentFolder"};
    ui::StatusBar sbStatusBar{"sbStatusBar"};
    ui::CheckBox chkMarkSubFolders{"chkMarkSubFolders"}, chkCollapseFolders{"chkCollapseFolders"},
        chkShowAllFolders{"chkShowAllFolders"}, chkShowSelectedItems{"chkShowSelectedItems"},
        chkShowUnselectedItems{"chkShowUnselectedItems"}, chkSelectByRow{"chkSelectByRow"}, chkTurbo{"chkTurbo"},
        chkPermanentDelete{"chkPermanentDelete"}, chkDeleteFolders{"chkDeleteFolders"},
        chkConfirmFolders{"chkConfirmFolders"}, chkSelectUnread{"chkSelectUnread"}, chkSelectDate{"chkSelectDate"},
        chkSelectSubject{"chkSelectSubject"}, chkMatchCase{"chkMatchCase"}, chkMatchWord{"chkMatchWord"},
        chkSelectType{"chkSelectType"};
    ui::DatePicker dtpCutoffDate{"dtpCutoffDate"};
    ui::TextBox txtSelectSubject{"txtSelectSubject"};
    TypeCheckBoxes chkType;
    ui::MenuItem mnuUnmark{"mnuUnmark"};
    frmMessageBox waitWindow;
    CountingOptions options;

    StatusDisplay status{{.es = es, .host = host, .sbStatusBar = sbStatusBar}};
    // The loader is given no tree and no grid rows object. It reaches both through view, which is
    // this struct, by way of the overrides further down.
    ItemLoader loader{{.es = es,
                       .host = host,
                       .cache = cache,
                       .status = status,
                       .trvFolders = trvFolders,
                       .grdItems = grdItems,
                       .sbStatusBar = sbStatusBar,
                       .chkShowAllFolders = chkShowAllFolders,
                       .view = *this}};
    // The tree names marking, which is declared after it, and marking names the tree. Binding a
    // reference to a member that is not yet constructed is allowed, but calling it is not, so
    // neither may use the other before the constructor body runs.
    FolderTree tree{{.es = es,
                     .Err = err,
                     .host = host,
                     .cache = cache,
                     .treeState = treeState,
                     .OutlookNamespace = ns,
                     .trvFolders = trvFolders,
                     .grdItems = grdItems,
                     .lblCurrentFolder = lblCurrentFolder,
                     .waitWindow = waitWindow,
                     .marking = marking,
                     .grid = *this}};
    FolderMarking marking{{.es = es,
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
                           .options = options}};
    // The callback is the filter's way up to the grid. It captures this and reaches gridRows,
    // which is constructed later, so it must not fire until all members exist.
    FilterPanel filter{{.es = es,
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
                        .chkType = chkType,
                        .options = options,
                        .Change_Filtered_Rows = [this] { gridRows.Change_Filtered_Rows(); }}};
    // gridRows, gridUi and rowMarking each refer to the other two, so no declaration order would
    // have them all ready in time. As with the tree and its marking, calls among them have to wait
    // for the constructor body.
    GridRows gridRows{{.es = es,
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
                       .rowMarking = rowMarking}};
    GridInteraction gridUi{{.es = es,
                            .host = host,
                            .cache = cache,
                            .gridState = gridState,
                            .OutlookNamespace = ns,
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
                            .options = options}};
    RowMarking rowMarking{{.es = es,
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
                           .gridUi = gridUi}};

    // The calls up from the loader and the tree, as the window connects them.
    void Set_Node_Text(ui::TreeNode& n) override { tree.Set_Node_Text(n); }
    ui::TreeNode* Get_Next_Unloaded_Checked_Node() override { return tree.Get_Next_Unloaded_Checked_Node(); }
    void Add_Folder_Rows(int32_t f, const std::string& mode) override { gridRows.Add_Folder_Rows(f, mode); }
    void Set_Folder_Label(int32_t f) override { gridUi.Set_Folder_Label(f); }
    void Set_Grid_Columns() override { gridRows.Set_Grid_Columns(); }
    void Remove_Folder_Rows(int32_t f) override { gridRows.Remove_Folder_Rows(f); }
    void Remove_All_Rows() override { gridRows.Remove_All_Rows(); }
    void Change_Folder_Rows(ui::TreeNode& n) override { gridRows.Change_Folder_Rows(n); }
    void Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t f) override {
        rowMarking.Mark_Or_Unmark_Filtered_Rows(byFolder, f);
    }
    // Sets only the sort state; rows already in the grid are not sorted again by this call.
    void Reset_Sort_Order() override {
        gridState.SortAscending = true;
        gridState.SortField = 5;
    }

    // The Inbox's index in the folder cache, taken from its tree node at the end of construction.
    // The test passes it to Add_Folder_Rows.
    int32_t inbox = 0;

    // Runs once all parts exist, so calls between them are allowed from here on. The order counts:
    // the store and namespace come before the tree that is built from them, and the start folder
    // is set before SelectedItem() is dereferenced, which would be null with nothing selected.
    GridParts() {
        auto store = testkit::AddStore(world, "Postfach");
        auto in = store->AddFolder("Inbox");
        world.defaultInbox = in;
        box.autoOk = true;
        ns = std::make_shared<testkit::FakeNamespace>(world);
        // Tells the grid which column holds the mark, so that RowMark() in Marks() and the text in
        // column 1 speak of the same thing.
        grdItems.setMarkColumn(1);
        // Both boxes are on because the test expects marked and unmarked rows side by side, as in
        // "101".
        chkShowSelectedItems.setValue(1);
        chkShowUnselectedItems.setValue(1);
        // Connects the panel to its controls. The test depends on this, since it only changes a
        // check box and sends a key and expects the panel to react.
        filter.Bind();
        tree.Build_Folder_Tree();
        tree.Assigne_Deleted_Items_Folders();
        tree.Set_Start_Folder();
        gridRows.Set_Grid_Columns();
        ui::TreeNode& node = *trvFolders.SelectedItem();
        inbox = FolderCache::TagIndex(node);
        FolderRecord& rec = cache.FolderData(inbox);
        // The array is sized before its slots are written, and they count from 1. The dates rise
        // with the index, so date order and slot order agree and grid row n shows item n.
        rec.Items.ReDim(3);
        rec.Items(1) = testkit::Slot(43, "Ann", "Report", MakeDate(2003, 1, 1), false, "a");
        rec.Items(2) = testkit::Slot(43, "Bob", "Lunch", MakeDate(2003, 1, 2), false, "b");
        rec.Items(3) = testkit::Slot(43, "Cy", "Reply", MakeDate(2003, 1, 3), false, "c");
        // The count and the loaded flag are set by hand because the loader never fills this
        // folder. They must agree with the three slots written above.
        rec.ItemCount = 3;
        rec.Loaded = true;
        // Rows of an unchecked folder are not marked by the filter, so without this the expected
        // marks would all be 0.
        node.setChecked(true);
    }
    // Asks the grid for each row's mark state instead of reading the cell text, and passes over
    // the header in row 0.
    std::string Marks() const {
        std::string s;
        for (int r = 1; r < grdItems.Rows(); ++r) s += grdItems.RowMark(r) ? '1' : '0';
        return s;
    }
};

// Follows a criterion both ways: first rows are added under a filter that is already set, then the
// filter changes under rows that are already there.
TEST(GridAlone, RowsCarryTheFiltersMarksAndACriterionChangeRemarksThem) {
    GridParts t;
    t.txtSelectSubject.setText("re");
    t.chkSelectSubject.setValue(1);  // its handler re-marks the (empty) grid and asks for the buttons
    // Taken after the check box has made its own request, so a higher count at the end can only
    // come from what follows.
    const int buttons = t.options.commandButtons;
    EXPECT_GT(buttons, 0);

    t.gridRows.Add_Folder_Rows(t.inbox, "NONE");
    // One header row plus three items. ASSERT ends the test if rows are missing, because the
    // checks below read cells by row number.
    ASSERT_EQ(t.grdItems.Rows(), 4);
    EXPECT_EQ(t.grdItems.TextMatrix(0, 3), "Sender");  // the mail layout
    EXPECT_EQ(t.Marks(), "101");                       // rows in date order: Report, Lunch, Reply
    EXPECT_EQ(t.grdItems.TextMatrix(2, 3), "Bob");
    // The row item is the index into the folder's cached items, so row 2 leads back to Bob's
    // "Lunch".
    EXPECT_EQ(t.grdItems.RowItem(2), 2);

    // Enter in the subject box: the filter panel calls the grid back, the
    // rows stay and their marks follow the new text.
    t.txtSelectSubject.setText("lu");
    int enter = 13;
    // The key press goes to the filter panel, from there through its callback to gridRows, and
    // ends in new marks on the same rows.
    t.txtSelectSubject.KeyPress(enter);
    EXPECT_EQ(t.grdItems.Rows(), 4);
    // Only "Lunch" contains "lu". The result is the exact reverse of "101", so each row must have
    // been judged again: two marks removed and one set.
    EXPECT_EQ(t.Marks(), "010");
    // Checks the cell text as well, since Marks() reads the mark through RowMark(); the two must
    // agree after the change.
    EXPECT_EQ(t.grdItems.TextMatrix(2, 1), "1");
    EXPECT_GT(t.options.commandButtons, buttons);
}

}  // namespace
}  // namespace quillon
