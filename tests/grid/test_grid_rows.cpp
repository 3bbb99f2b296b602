/*
 * Checks how cached items become grid rows: keys and type names, the columns of each layout, which
 * items are shown, and how rows are found, removed, limited and sorted. The tests fill the cache,
 * mostly through the fixture, have the grid code add rows, and read the cells back. LastGridItem
 * in a folder's record ties the calls together: it marks how far the folder's items have been
 * taken into the grid, so adding goes on from there and removing the folder's rows sets it to 0.
 * Row 0 is the header, so an empty grid still has one row.
 */
#include <gtest/gtest.h>

#include <map>

#include "grid/GridTestWindow.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The folder is padded to three digits and the item to five, and longer numbers are kept whole. An
// item of -1 gives the folder part alone, which serves as a search prefix. Zeros go in front of a
// minus sign: -3 becomes 0-3.
TEST(GridRows, RowKeysAndTypeNames) {
    const std::pair<std::pair<int, int>, const char*> keys[] = {
        {{7, 42}, "007-00042"}, {{1000, 123456}, "1000-123456"}, {{100, -1}, "100"},
        {{5, 0}, "005-00000"},  {{-3, 12}, "0-3-00012"},         {{2147483647, 2147483647}, "2147483647-2147483647"}};
    for (const auto& [in, want] : keys) {
        EXPECT_EQ(GridRows::Get_Row_Key(in.first, in.second), want);
        // The row builder's own form of the key.
        char buf[32];
        // buf must hold the longest key: two ten-digit numbers and the dash take 21 characters.
        EXPECT_EQ(GridRows::RowKey(buf, in.first, in.second), want);
    }
    const std::pair<int, const char*> names[] = {{43, "Mail"},
                                                 {26, "Appointment"},
                                                 {40, "Contact"},
                                                 {48, "Task"},
                                                 {69, "Distribution List"},
                                                 {42, "Journal Entry"},
                                                 {44, "Note"},
                                                 {49, "Task Request"},
                                                 {52, "Task Request"},
                                                 {53, "Meeting Notice"},
                                                 {54, "Meeting Notice"},
                                                 {55, "Meeting Response"},
                                                 {57, "Meeting Response"},
                                                 {45, "Undefined - 45"},
                                                 {-1, "Undefined - -1"}};
    for (const auto& [cls, want] : names) EXPECT_EQ(GridRows::Get_Type_Name(static_cast<int16_t>(cls)), want);
}

TEST(GridRows, LayoutsHaveTheirColumnsAndCells) {
    GridTestWindow t;
    FakeItemData mail;
    mail.subject = "Hello";
    mail.sender = "Ann";
    mail.received = MakeDateTime(2021, 3, 4, 10, 0, 0);
    mail.unread = true;
    t.inbox->AddItem(mail);
    FakeItemData entry;
    entry.cls = 42;
    entry.subject = "Call";
    entry.body = "Spoke about the plan for a while";
    t.journal->AddItem(entry);
    auto& w = t.start();
    t.cache("Inbox");
    t.cache("Journal");
    EXPECT_EQ(t.header(), (std::vector<std::string>{"TYPE", "", "Type", "Sender", "Subject", "Date", ""}));
    t.nodeOf("Inbox").setChecked(true);  // the filter selects items of marked folders only
    w.gridRows.Add_Folder_Rows(t.indexOf("Inbox"), "NONE");
    ASSERT_EQ(w.grdItems.Rows(), 2);
    const std::string key = GridRows::Get_Row_Key(t.indexOf("Inbox"), 1);
    EXPECT_EQ(t.column(0), std::vector<std::string>{key});
    EXPECT_EQ(t.column(1), std::vector<std::string>{"1"});
    EXPECT_EQ(t.column(3), std::vector<std::string>{"Ann"});
    EXPECT_EQ(t.column(5), std::vector<std::string>{"2021-03-04"});
    EXPECT_EQ(w.grdItems.RowData(1), t.indexOf("Inbox"));
    EXPECT_TRUE(w.grdItems.CellFontBoldAt(1, 1));  // unread: bold from column 1 on
    EXPECT_FALSE(w.grdItems.CellFontBoldAt(1, 0));
    EXPECT_EQ(w.grdItems.CellBackColorAt(1, 3), w.gridState.SelectedRowColour);

    // All folders: the journal entry's subject under "Sender", its excerpt under "Subject".
    t.nodeOf("Journal").setChecked(true);
    // Here the click handler is wanted: it switches the layout and brings in the rows of both
    // checked folders.
    w.chkShowAllFolders.setValue(1);
    EXPECT_EQ(t.header(), (std::vector<std::string>{"TYPE", "", "Folder", "Type", "Sender", "Subject", "Date", ""}));
    ASSERT_EQ(w.grdItems.Rows(), 3);
    // The test does not fix which folder comes first: jr is 1 or 2, and 3 - jr is the other row.
    int jr = w.grdItems.TextMatrix(1, 2) == "Journal" ? 1 : 2;
    EXPECT_EQ(w.grdItems.TextMatrix(jr, 3), "Journal Entry");
    EXPECT_EQ(w.grdItems.TextMatrix(jr, 4), "Call");
    // The excerpt is the first 20 characters of the body, which end just after "plan".
    EXPECT_EQ(w.grdItems.TextMatrix(jr, 5), "Spoke about the plan");
    EXPECT_EQ(w.grdItems.TextMatrix(3 - jr, 4), "Ann");
    EXPECT_EQ(w.grdItems.TextMatrix(3 - jr, 5), "Hello");

    // Single-folder journal and other layouts.
    const std::pair<int, std::vector<std::string>> layouts[] = {
        {4, {"TYPE", "", "Type", "Subject", "Entry", "Date", ""}},
        {5, {"TYPE", "", "Type", "Subject", "Date", ""}},
    };
    GridTestWindow::quiet(w.chkShowAllFolders, 0);
    for (const auto& [kind, want] : layouts) {
        w.treeState.FolderKind = kind;
        w.gridRows.Set_Grid_Columns();
        EXPECT_EQ(t.header(), want);
        EXPECT_EQ(w.grdItems.ColWidth(static_cast<int>(want.size()) - 1), 300);
        EXPECT_EQ(w.grdItems.ColWidth(0), 0);
        EXPECT_EQ(w.grdItems.ColWidth(1), 0);
    }
}

TEST(GridRows, EmptyOrUnreadableSlotsNeverBecomeRows) {
    GridTestWindow t;
    t.inbox->AddMail(4);
    auto& w = t.start();
    t.cache("Inbox");
    const int32_t f = t.indexOf("Inbox");
    // Slots 2 and 3 of 4 are changed in the cache, one to class -1 and one to 0; both are passed
    // over, leaving keys 1 and 4.
    w.cache.FolderData(f).Items(2).ItemClass = -1;
    w.cache.FolderData(f).Items(3).ItemClass = 0;
    w.gridRows.Add_Folder_Rows(f, "NONE");
    w.gridState.SortField = 1;  // by type: ties keep key order
    w.gridUi.Set_Grid_Order();
    EXPECT_EQ(t.column(0), (std::vector<std::string>{GridRows::Get_Row_Key(f, 1), GridRows::Get_Row_Key(f, 4)}));
    // LastGridItem counts slots looked at, not rows made: 4, with two rows in the grid.
    EXPECT_EQ(w.cache.FolderData(f).LastGridItem, 4);
}

TEST(GridRows, RemovingFolder100LeavesFolder1000) {
    GridTestWindow t;
    auto& w = t.start();
    w.cache.FolderData.ReDimPreserve(1000);
    // 100 is a prefix of 1000 as text, so removal by the bare folder key could also take
    // "1000-00001"; the test holds that it does not.
    for (int32_t f : {100, 1000}) {
        auto& rec = w.cache.FolderData(f);
        rec.Folder = t.inbox;
        rec.Items.ReDim(3);
        for (int i = 1; i <= 3; ++i) rec.Items(i).ItemClass = 43;
        rec.ItemCount = 3;
        // Every record has its tree node, found by the folder index in its Tag.
        ui::TreeNode& node = w.trvFolders.Nodes(w.trvFolders.Add(0, "F" + std::to_string(f), "F"));
        node.Tag = std::to_string(f);
        node.setChecked(true);
    }
    GridTestWindow::quiet(w.chkShowAllFolders, 1);
    w.gridRows.Set_Grid_Columns();
    w.gridRows.Add_Folder_Rows(1000, "NONE");
    w.gridRows.Add_Folder_Rows(100, "NONE");
    ASSERT_EQ(w.grdItems.Rows(), 7);
    w.gridRows.Remove_Folder_Rows(100);
    EXPECT_EQ(t.column(0), (std::vector<std::string>{"1000-00001", "1000-00002", "1000-00003"}));
    // Back to 0, so a later add starts at the first item again; folder 1000 keeps its 3.
    EXPECT_EQ(w.cache.FolderData(100).LastGridItem, 0);
    EXPECT_EQ(w.cache.FolderData(1000).LastGridItem, 3);
    w.gridRows.Remove_Folder_Rows(1000);
    EXPECT_EQ(w.grdItems.Rows(), 1);
}

TEST(GridRows, SingleRowGridLosesItsRowToTheHeader) {
    GridTestWindow t;
    t.inbox->AddMail(1);
    auto& w = t.start();
    t.cache("Inbox");
    GridTestWindow::quiet(w.chkShowAllFolders, 1);
    w.gridRows.Set_Grid_Columns();
    const int32_t f = t.indexOf("Inbox");
    w.gridRows.Add_Folder_Rows(f, "NONE");
    ASSERT_EQ(w.grdItems.Rows(), 2);
    EXPECT_EQ(w.gridRows.Find_First_Key_Row(GridRows::Get_Row_Key(f, -1)), 1);
    w.gridRows.Remove_Folder_Rows(f);
    EXPECT_EQ(w.grdItems.Rows(), 1);
    EXPECT_EQ(w.gridRows.Find_First_Key_Row(GridRows::Get_Row_Key(f, -1)), -1);
}

TEST(GridRows, FindFirstKeyRowProbesAsDescribed) {
    struct Case {
        std::vector<std::string> keys;
        std::string prefix;
        int32_t want;
    };
    // The search probes inside a range and needs rows sorted by key. Among equal prefixes it gives
    // the first, so "002" is row 2, not 3 or 4; a prefix before or after all rows gives -1.
    const Case cases[] = {
        {{"001-1", "002-1", "002-2", "002-3", "003-1"}, "002", 2},
        {{"001-1", "002-1", "002-2", "002-3", "003-1"}, "003", 5},
        {{"001-1", "002-1", "002-2", "002-3", "003-1"}, "004", -1},
        {{"001-1", "002-1", "002-2", "002-3", "003-1"}, "000", -1},
        // Unsorted rows show the probes: the first probe of rows 1..4 is row 3
        // (1 + 1.5 rounded to even), so "001" in row 2 is missed.
        {{"005", "001", "003", "009"}, "001", -1},
        {{"005", "001", "003", "009"}, "003", 3},
    };
    GridTestWindow t;
    auto& w = t.start();
    for (const auto& c : cases) {
        w.grdItems.setRows(1);
        for (const auto& k : c.keys) w.grdItems.AddItem(k);
        EXPECT_EQ(w.gridRows.Find_First_Key_Row(c.prefix), c.want) << c.prefix;
    }
}

TEST(GridRows, RowLimitMessageOncePerRebuild) {
    GridTestWindow t;
    t.inbox->AddMail(10);
    auto& w = t.start();
    t.cache("Inbox");
    t.nodeOf("Inbox").setChecked(true);  // its items pass the filter: a rebuild of selected rows has rows
    t.box.autoOk = true;
    // The limit counts the header, so 3 of the 10 items fit: Rows is 4 and LastGridItem 3.
    w.grdItems.MaxRows = 4;
    w.gridRows.Add_All_Folders_Rows("NONE");
    EXPECT_EQ(w.grdItems.Rows(), 4);
    EXPECT_TRUE(w.gridState.StopAddingRows);
    ASSERT_EQ(t.texts().size(), 1u);
    EXPECT_EQ(t.texts()[0],
              "Insufficient memory to display all selected items.\r\n\r\n"
              "Select fewer folders or change Screen Options to diplay fewer items.");
    EXPECT_EQ(t.box.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);
    EXPECT_EQ(w.cache.FolderData(t.indexOf("Inbox")).LastGridItem, 3);
    w.gridRows.Add_Folder_Rows(t.indexOf("Inbox"), "NONE");  // more items offered: no second box
    EXPECT_EQ(t.texts().size(), 1u);
    w.gridRows.Change_Filtered_Rows();  // both show options on: marks only, no rebuild
    EXPECT_EQ(t.texts().size(), 1u);
    t.quiet(w.chkShowUnselectedItems, 0);
    w.gridRows.Change_Filtered_Rows();  // a rebuild: the limit is met again
    EXPECT_EQ(t.texts().size(), 2u);
    EXPECT_EQ(w.grdItems.Rows(), 4);
}

TEST(GridRows, ShowOptionsDecideWhichRowsAppear) {
    GridTestWindow t;
    t.inbox->AddMail(3);
    auto& w = t.start();
    t.cache("Inbox");
    t.nodeOf("Inbox").setChecked(true);  // every item passes the filter
    const int32_t f = t.indexOf("Inbox");
    struct Case {
        int sel, unsel;
        const char* mode;
        int rows;
    };
    // All three items are marked, so a case shows 3 rows or none: the boxes allow marked or
    // unmarked rows, and the mode narrows that further, "UNSELECTED" leaving none.
    const Case cases[] = {
        {1, 1, "NONE", 3}, {0, 1, "NONE", 0}, {1, 0, "NONE", 3}, {1, 1, "UNSELECTED", 0}, {1, 1, "SELECTED", 3}};
    for (const auto& c : cases) {
        // Starts each case from an empty grid, with items taken from the first again; otherwise
        // the rows of the case before would still be there.
        w.gridRows.Remove_All_Rows();
        t.quiet(w.chkShowSelectedItems, c.sel);
        t.quiet(w.chkShowUnselectedItems, c.unsel);
        w.gridRows.Add_Folder_Rows(f, c.mode);
        EXPECT_EQ(w.grdItems.Rows() - 1, c.rows) << c.sel << c.unsel << c.mode;
        EXPECT_TRUE(w.form.Enabled());
    }
    // Unticking "Show Selected Items" takes the marked rows away.
    t.quiet(w.chkShowSelectedItems, 1);
    t.quiet(w.chkShowUnselectedItems, 1);
    w.gridRows.Remove_All_Rows();
    w.gridRows.Add_Folder_Rows(f, "NONE");
    // Row 2 loses its mark by hand, so it alone is left once marked rows are hidden.
    w.grdItems.setTextMatrix(2, 1, "0");
    w.chkShowSelectedItems.setValue(0);
    EXPECT_EQ(t.column(1), std::vector<std::string>{"0"});
    // Both unticked: no rows, and node clicks leave the empty grid alone.
    w.chkShowUnselectedItems.setValue(0);
    EXPECT_EQ(w.grdItems.Rows(), 1);
    t.cache("Notes");
    w.treeState.NodeCheckPending = true;
    w.gridRows.Change_Folder_Rows(t.nodeOf("Notes"));
    EXPECT_EQ(w.grdItems.Rows(), 1);
}

TEST(GridRows, LaterBatchesAddOnlyNewItems) {
    GridTestWindow t;
    t.inbox->AddMail(250);
    auto& w = t.start();
    t.cache("Inbox");
    const int32_t f = t.indexOf("Inbox");
    auto& rec = w.cache.FolderData(f);
    for (int32_t n : {100, 200, 250}) {
        // All 250 items are in the cache from the start; ItemCount plays the loader's progress.
        // Each call adds only what lies past LastGridItem: starting over at 200 would give 300
        // rows.
        rec.ItemCount = n;
        w.gridRows.Add_Folder_Rows(f, "NONE");
        EXPECT_EQ(w.grdItems.Rows() - 1, n);
    }
    w.gridState.SortField = 4;  // no such field: key order
    w.gridUi.Set_Grid_Order();
    // Item numbers padded to five digits sort as text in number order, 00099 before 00100, so row
    // r holds item r.
    for (int r = 1; r < w.grdItems.Rows(); ++r) ASSERT_EQ(w.grdItems.TextMatrix(r, 0), GridRows::Get_Row_Key(f, r));
}

}  // namespace

namespace {

struct Snapshot {
    std::vector<std::string> cells;
    bool operator==(const Snapshot&) const = default;
};

// Writes each row as one string, such as "3/7/m-|" and then the cells: folder 3, item 7, marked,
// not bold. The strings stand in row order, so comparing two snapshots compares the order too.
// Bold is read in column 1, as column 0 stays plain even for unread items.
Snapshot Take(const ui::Grid& g) {
    Snapshot s;
    for (int r = 1; r < g.Rows(); ++r) {
        std::string row = std::to_string(g.RowData(r)) + "/" + std::to_string(g.RowItem(r)) + "/" +
                          (g.RowMark(r) ? "m" : "-") + (g.CellFontBoldAt(r, 1) ? "b" : "-");
        for (int c = 0; c < g.Cols(); ++c) row += "|" + g.TextMatrix(r, c);
        s.cells.push_back(row);
    }
    return s;
}

}  // namespace

// The all-folders view sets the order once, after every folder's rows: the
// same rows, marks and order as ordering after each folder, with an empty
// folder among the others and the filter changed while the rows are built
// (events run between rows: the rows after the change follow it).
TEST(GridRows, AllFoldersViewOrderedOnceAsFolderByFolder) {
    GridTestWindow t;
    auto archive = t.store->AddFolder("Archive");
    auto empty = t.store->AddFolder("Empty");
    auto old = t.store->AddFolder("Old");
    const char* subjects[] = {"Re: plan", "Invoice", "Re: plan", "Hello", "Invoice"};
    for (auto& [folder, n] :
         std::vector<std::pair<std::shared_ptr<FakeFolder>, int>>{{t.inbox, 40}, {archive, 25}, {old, 30}})
        for (int i = 0; i < n; ++i) {
            FakeItemData d;
            // 7 and 5 share no factor, so each folder goes through all five slots; with repeated
            // subjects there are many ties in the sort.
            d.subject = subjects[(i * 7 + n) % 5];
            d.sender = "S" + std::to_string(i % 3);
            d.received = MakeDateTime(2020, 1 + i % 12, 1 + i % 28, 9, 0, 0);
            d.unread = i % 4 == 0;
            folder->AddItem(d);
        }
    auto& w = t.start();
    for (const char* f : {"Inbox", "Archive", "Empty", "Old"}) {
        t.cache(f);
        t.nodeOf(f).setChecked(true);
    }
    GridTestWindow::quiet(w.chkShowAllFolders, 1);
    w.gridRows.Set_Grid_Columns();
    // Clicked while the grid is empty, so both runs below start with the same sort field and
    // direction.
    w.grdItems.userClick(0, 5);  // "Subject"
    ASSERT_EQ(w.grdItems.TextMatrix(0, 5), "Subject");
    // Twenty rows in, the subject filter is switched on (no re-mark asked).
    auto later = [&] {
        // Clears what the previous run left, so the change comes after the same number of pumps in
        // both runs.
        t.pump.clear();
        t.pump.at(20, [&] {
            w.txtSelectSubject.setText("Invoice");
            GridTestWindow::quiet(w.chkSelectSubject, 1);
        });
    };
    auto reset = [&] {
        GridTestWindow::quiet(w.chkSelectSubject, 0);
        w.gridRows.Remove_All_Rows();
    };
    reset();
    later();
    w.gridRows.Add_All_Folders_Rows("NONE");
    const Snapshot once = Take(w.grdItems);
    reset();
    later();
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        const int32_t f = FolderCache::TagIndex(w.trvFolders.Nodes(i));
        // Skips nodes with no cache record, empty folders and unchecked ones, so this loop takes
        // the same folders as the single call.
        if (f < 1 || f > w.cache.FolderData.UBound() || w.cache.FolderData(f).ItemCount == 0 ||
            !w.trvFolders.Nodes(i).Checked())
            continue;
        w.cache.FolderData(f).LastGridItem = 0;
        w.gridRows.Add_Folder_Rows(f, "NONE");  // orders the rows each time
    }
    w.gridUi.Set_Grid_Order();
    EXPECT_EQ(once, Take(w.grdItems));
    // 40 + 25 + 30 rows: items the filter rejects still have a row, only unmarked.
    ASSERT_EQ(once.cells.size(), 95u);
    // Each row's mark: the filter as it stood when its item was looked at
    // (an item after each pump; the empty folder has none).
    std::map<std::pair<int32_t, int32_t>, int> ordinal;
    int n = 0;
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        const int32_t f = FolderCache::TagIndex(w.trvFolders.Nodes(i));
        // Numbers the items from 1 across folders in tree order, the order in which both runs look
        // at them.
        if (f >= 1 && f <= w.cache.FolderData.UBound() && w.trvFolders.Nodes(i).Checked())
            for (int32_t k = 1; k <= w.cache.FolderData(f).ItemCount; ++k) ordinal[{f, k}] = ++n;
    }
    for (int r = 1; r < w.grdItems.Rows(); ++r) {
        // Items 1 to 19 were marked before the filter changed; from 20 on only "Invoice" is
        // marked, so a "Hello" is marked at 19 and not at 20.
        const int at = ordinal.at({w.grdItems.RowData(r), w.grdItems.RowItem(r)});
        EXPECT_EQ(w.grdItems.RowMark(r), at < 20 || w.grdItems.TextMatrix(r, 5) == "Invoice") << at;
    }
}
