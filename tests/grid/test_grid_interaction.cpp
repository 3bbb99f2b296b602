/*
 * Drives the grid as a user would, with clicks, double clicks and keys, and checks the sort, the
 * row marks, the item opened, the column widths and the folder label that follow. A small fixture
 * starts the window, puts items into the fake inbox, copies them to the cache and adds their rows.
 * Within a test the steps build on each other: sort field, direction and anchor row stay in
 * gridState, so a step moved or dropped changes what later ones expect.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grid/GridTestWindow.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The base builds the fake folders before w binds to the started window; f stays 0 until fill()
// has put Inbox in the cache.
struct Sorted : GridTestWindow {
    frmRemoveItems& w;
    int32_t f;
    Sorted() : w(start()), f(0) {}
    void fill(const std::vector<std::pair<std::string, std::string>>& senderSubject) {
        for (const auto& [s, sub] : senderSubject) {
            FakeItemData d;
            d.sender = s;
            d.subject = sub;
            inbox->AddItem(d);
        }
        cache("Inbox");
        f = indexOf("Inbox");
        w.gridRows.Add_Folder_Rows(f, "NONE");
    }
};

TEST(GridInteraction, HeaderClicksChooseFieldAndDirection) {
    Sorted t;
    t.fill({{"b", "x"}, {"c", "z"}, {"a", "y"}});
    auto& g = t.w.grdItems;
    struct Step {
        int row, col;
        int field;
        bool asc;
        std::vector<std::string> subjects;
    };
    // Each step starts from the sort the one before left. Without the folder column, column 4
    // holds field 3, so a first click on Subject gives x, y, z and a second turns it round. Sender
    // then starts ascending, a, b, c, which puts the subjects at y, x, z.
    const Step steps[] = {
        {0, 4, 3, true, {"x", "y", "z"}},   // Subject
        {0, 4, 3, false, {"z", "y", "x"}},  // the same header again
        {0, 6, 3, false, {"z", "y", "x"}},  // the spacer never sorts
        {2, 3, 3, false, {"z", "y", "x"}},  // nor a data row
        {0, 3, 2, true, {"y", "x", "z"}},   // Sender
    };
    for (const auto& s : steps) {
        g.userClick(s.row, s.col);
        EXPECT_EQ(t.w.gridState.SortField, s.field);
        EXPECT_EQ(t.w.gridState.SortAscending, s.asc);
        EXPECT_EQ(t.column(4), s.subjects);
    }
    // The journal layout has no "Sender": the rows fall back to key order.
    t.w.treeState.FolderKind = 4;
    t.w.gridRows.Set_Grid_Columns();
    EXPECT_EQ(t.w.gridUi.Get_Sort_Column(2), 0);
    EXPECT_EQ(t.column(0), (std::vector<std::string>{GridRows::Get_Row_Key(t.f, 1), GridRows::Get_Row_Key(t.f, 2),
                                                     GridRows::Get_Row_Key(t.f, 3)}));
}

TEST(GridInteraction, SortFieldTableRoundTrips) {
    GridTestWindow t;
    auto& w = t.start();
    struct Case {
        int kind;
        int all;
        std::vector<int> columns;
    };  // fields 0..5
    // columns[field] is the grid column of a field, 0 where the layout lacks it. The all-folders
    // layout puts Folder in column 2 and moves the others one to the right: Subject goes from 4 to
    // 5.
    const Case cases[] = {{0, 0, {0, 2, 3, 4, 0, 5}},
                          {4, 0, {0, 2, 0, 3, 4, 5}},
                          {5, 0, {0, 2, 0, 3, 0, 4}},
                          {0, 1, {2, 3, 4, 5, 0, 6}}};
    for (const auto& c : cases) {
        w.treeState.FolderKind = c.kind;
        t.quiet(w.chkShowAllFolders, c.all);
        for (int field = 0; field <= 5; ++field) {
            EXPECT_EQ(w.gridUi.Get_Sort_Column(field), c.columns[static_cast<size_t>(field)]);
            // A field without a column has no way back, so only real columns are turned into
            // fields again.
            if (c.columns[static_cast<size_t>(field)] > 0) {
                EXPECT_EQ(w.gridUi.Get_Sort_Field(c.columns[static_cast<size_t>(field)]), field);
            }
        }
        // The hidden mark column answers with field 1 in each of these layouts, although no field
        // maps to column 1.
        EXPECT_EQ(w.gridUi.Get_Sort_Field(1), 1);
    }
}

TEST(GridInteraction, RowMarkingByMouseAndModifiers) {
    Sorted t;
    t.fill({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto& w = t.w;
    auto& g = w.grdItems;
    // Whatever marks the rows were added with, the expectations below start from three unmarked
    // rows.
    for (int r = 1; r < g.Rows(); ++r) g.setTextMatrix(r, 1, "0");
    w.chkSelectByRow.setValue(1);
    // The click handler can untick the box again, as the next test shows; the clicks below mean
    // nothing unless it stayed ticked.
    ASSERT_EQ(w.chkSelectByRow.Value(), 1);
    using Marks = std::vector<std::string>;
    // Shift with no anchor acts as a plain click: only this row is marked, and it is the anchor.
    g.userClick(2, 3, GridInteraction::kShift);
    EXPECT_EQ(t.column(1), (Marks{"0", "1", "0"}));
    EXPECT_EQ(w.gridState.AnchorRow, 2);
    // Ctrl toggles this row alone and moves the anchor.
    g.userClick(3, 3, GridInteraction::kCtrl);
    EXPECT_EQ(t.column(1), (Marks{"0", "1", "1"}));
    EXPECT_EQ(g.CellBackColorAt(3, 4), w.gridState.SelectedRowColour);
    EXPECT_EQ(w.gridState.AnchorRow, 3);
    g.userClick(3, 3, GridInteraction::kCtrl);
    EXPECT_EQ(t.column(1), (Marks{"0", "1", "0"}));
    EXPECT_EQ(g.CellBackColorAt(3, 4), 0xFFFFFFu);
    // Shift with an anchor marks the range to it and keeps it.
    g.userClick(1, 3, GridInteraction::kShift);
    EXPECT_EQ(t.column(1), (Marks{"1", "1", "1"}));
    EXPECT_EQ(w.gridState.AnchorRow, 3);
    // Ctrl+Shift does nothing at all (a plain click would leave row 2 alone marked).
    g.userClick(2, 3, GridInteraction::kShift | GridInteraction::kCtrl);
    EXPECT_EQ(w.gridState.AnchorRow, 3);
    EXPECT_EQ(t.column(1), (Marks{"1", "1", "1"}));
    EXPECT_TRUE(t.texts().empty());
    EXPECT_TRUE(g.Redraw());
}

TEST(GridInteraction, SelectByRowNeedsLoadedFolders) {
    Sorted t;
    t.fill({{"a", "1"}});
    auto& w = t.w;
    t.box.autoOk = true;
    // Only the flag changes; the handler then refuses by setting the box back to 0 and showing the
    // first message.
    w.cache.FolderData(t.f).Loaded = false;
    w.chkSelectByRow.setValue(1);
    EXPECT_EQ(w.chkSelectByRow.Value(), 0);
    w.cache.FolderData(t.f).Loaded = true;
    t.nodeOf("Notes").setChecked(true);  // checked and still unloaded
    t.nodeOf("Notes").setForeColor(w.cache.UnloadedFolderColour);
    w.chkShowAllFolders.setValue(1);
    // Set without its handler, so the refusal tested here is the one made by chkShowAllFolders;
    // that box goes off and on again to run its own check.
    t.quiet(w.chkSelectByRow, 1);
    w.chkShowAllFolders.setValue(0);
    w.chkShowAllFolders.setValue(1);
    EXPECT_EQ(w.chkShowAllFolders.Value(), 0);
    EXPECT_EQ(t.texts(), (std::vector<std::string>{
                             "Cannot use \"Select By Row\" until folder is completely loaded (appears black in the "
                             "Folder Tree).",
                             "Cannot select or use \"Show All Seleted Folders\" and \"Select By Row\" until all "
                             "selected folders have been loaded."}));
}

TEST(GridInteraction, DeletedItemsRowsRefusedWithoutPermanentDelete) {
    GridTestWindow t;
    t.store->subs[0]->AddMail(1);
    auto& w = t.start();
    t.cache("Deleted Items");
    w.trvFolders.setSelectedItem(&t.nodeOf("Deleted Items"));
    w.gridRows.Add_Folder_Rows(t.indexOf("Deleted Items"), "NONE");
    w.grdItems.setTextMatrix(1, 1, "0");
    t.box.autoOk = true;
    w.chkSelectByRow.setValue(1);
    // Ctrl would turn the mark from 0 to 1, so a 0 afterwards shows the click was refused.
    w.grdItems.userClick(1, 3, GridInteraction::kCtrl);
    EXPECT_EQ(w.grdItems.TextMatrix(1, 1), "0");
    EXPECT_EQ(t.texts().back(), "Cannot select \"Deleted Items\" items unless Permanent Delete is marked");
}

TEST(GridInteraction, OpensTheRowsOwnItemAfterTheFolderChanged) {
    Sorted t;
    t.fill({{"a", "first"}, {"b", "second"}, {"c", "third"}});
    auto& w = t.w;
    // Taken before the erase, after which items[1] is the third item.
    const std::string second = t.inbox->items[1]->entryId;
    // Another client removes the first item: positions in the folder shift.
    t.inbox->items.erase(t.inbox->items.begin());
    w.gridState.SortField = 3;
    w.gridUi.Set_Grid_Order();
    // Sorted by subject, row 2 is "second"; opening by position in the folder would now give
    // "third".
    w.grdItems.userDblClick(2, 4);
    ASSERT_EQ(w.grdItems.TextMatrix(2, 4), "second");
    EXPECT_EQ(t.world.log, std::vector<std::string>{"display " + second});
    // Enter opens the row pressed last.
    w.grdItems.userKeyPress(13);
    EXPECT_EQ(t.world.log.size(), 2u);
    // An item that is gone from the store.
    t.world.byId.erase(second);
    t.box.autoOk = true;
    w.grdItems.userDblClick(2, 4);
    EXPECT_EQ(t.texts(), std::vector<std::string>{"Item could not be retrieved"});
}

TEST(GridInteraction, OpensTheItemOfAKeyWithMoreThanFiveDigits) {
    Sorted t;
    t.fill({{"a", "first"}, {"b", "second"}});
    auto& w = t.w;
    auto& rec = w.cache.FolderData(t.f);
    // A folder of 123,456 items: the key's last five digits would name item 23456.
    rec.Items.ReDimPreserve(123456);
    // Both slots hold real items, so a shortened key would open "first" and fail the test rather
    // than find nothing.
    rec.Items(23456).EntryID = t.inbox->items[0]->entryId;
    rec.Items(123456).EntryID = t.inbox->items[1]->entryId;
    auto& g = w.grdItems;
    g.AddItem(GridRows::Get_Row_Key(t.f, 123456));
    const int row = g.Rows() - 1;
    g.setRowData(row, t.f);
    g.setRowItem(row, 123456);
    g.userDblClick(row, 4);
    EXPECT_EQ(t.world.log, std::vector<std::string>{"display " + t.inbox->items[1]->entryId});
}

TEST(GridInteraction, ColumnWidthsFillTheGridOrStayBelowTheMinimum) {
    GridTestWindow t;
    auto& w = t.start();
    auto& g = w.grdItems;
    // 7 columns need more than 2100 twips.
    g.setWidth(2100);
    // Marker widths: a column still at 111 was left alone by Set_Grid_Columns, as there is no room
    // to share out.
    for (int c = 2; c < 7; ++c) g.setColWidth(c, 111);
    w.gridRows.Set_Grid_Columns();
    EXPECT_EQ(g.ColWidth(0), 0);
    EXPECT_EQ(g.ColWidth(1), 0);
    EXPECT_EQ(g.ColWidth(2), 300);  // set by the columns themselves
    EXPECT_EQ(g.ColWidth(4), 111);
    EXPECT_EQ(g.ColWidth(6), 300);
    g.setWidth(8000);
    w.gridRows.Set_Grid_Columns();
    // Type 450, Sender 1500, Subject 1500, Date 900 scaled to 7700.
    const double f = 7700.0 / 4350.0;
    // The spacer's 300 comes off the 8000 first. The factor is about 1.77, giving 797, 2655, 2655
    // and 1593, which with the 300 make 8000.
    EXPECT_EQ(g.ColWidth(2), std::nearbyint(450 * f));
    EXPECT_EQ(g.ColWidth(3), std::nearbyint(1500 * f));
    EXPECT_EQ(g.ColWidth(5), std::nearbyint(900 * f));
    EXPECT_EQ(g.ColWidth(6), 300);
    double sum = 0;
    for (int c = 0; c < 7; ++c) sum += g.ColWidth(c);
    EXPECT_NEAR(sum, 8000, 2);
}

TEST(GridInteraction, PaintFollowsMarksAndLabelNamesTheFolder) {
    Sorted t;
    t.fill({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    auto& w = t.w;
    auto& g = w.grdItems;
    const char* marks[] = {"1", "0", "1", "0"};
    for (int r = 1; r <= 4; ++r) g.setTextMatrix(r, 1, marks[r - 1]);
    w.gridUi.Paint_Entire_Grid();
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(g.CellBackColorAt(r, 2), r % 2 ? w.gridState.SelectedRowColour : 0xFFFFFFu) << r;
    // The result is the last row of the run of equal marks from row 1: marks 1, 0 stop at row 1;
    // once row 2 is marked, 1, 1, 1, 0 reach row 3.
    int32_t last = 0;
    w.gridUi.Get_RowSel_Row(1, last, true);
    EXPECT_EQ(last, 1);
    g.setTextMatrix(2, 1, "1");
    w.gridUi.Get_RowSel_Row(1, last, true);
    EXPECT_EQ(last, 3);
    w.gridUi.Set_Folder_Label(t.f);
    EXPECT_EQ(w.lblCurrentFolder.Caption(), "Current Folder: Inbox");
    w.gridUi.Set_Folder_Label(1);  // the store's top has a folder; index 0 has none
    w.gridUi.Set_Folder_Label(0);
    EXPECT_EQ(w.lblCurrentFolder.Caption(), "Current Folder:");
}

}  // namespace
