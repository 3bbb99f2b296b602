/*
 * Drives row marking on a window built over a fake mail store: marking a range, marking from the
 * filter, counting marked rows, and reading row keys and key=value lists. In the RowTest cases
 * Build() has to come first, because it sets the window pointer that NodeNamed, AddRow and Marks
 * use. Rows are then written straight into the grid, a marking or total call runs, and the outcome
 * is read back from the mark column, the message boxes or the status bar. The key tests at the end
 * need no window.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The widths are minimums, so Key(3, 1) gives "003-00001" while a six-digit item simply makes the
// key longer. Two ints with their signs, the dash and the terminator need at most 24 characters,
// which fit in the buffer.
std::string Key(int folder, int item) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d-%05d", folder, item);
    return buf;
}

// Postfach with Inbox(3) and Archive(2); the Archive and Deleted Items folders
// have rows in the grid, filled by hand as the row builder would.
struct RowTest : ::testing::Test {
    WindowFixture f;
    frmRemoveItems* w = nullptr;

    // Fills the store before Outlook is started and the tree is built from it. The check on
    // Start_Outlook is an EXPECT because gtest's ASSERT macros need a function that returns void.
    frmRemoveItems& Build() {
        auto store = AddStore(f.world, "Postfach");
        auto inbox = store->AddFolder("Inbox");
        inbox->AddMail(3);
        store->AddFolder("Archive")->AddMail(2);
        f.world.defaultInbox = inbox;
        f.box.autoOk = true;
        w = &f.make();
        EXPECT_TRUE(w->startUp.Start_Outlook());
        w->tree.Build_Folder_Tree();
        w->tree.Assigne_Deleted_Items_Folders();
        w->tree.Set_Start_Folder();
        w->grdItems.setCols(8);
        return *w;
    }
    // Nodes are numbered from 1, and a node whose record has no folder is skipped before its name
    // is read. The first match wins; a missing name throws, since a reference cannot stand for
    // "none".
    ui::TreeNode& NodeNamed(const std::string& name) {
        for (int i = 1; i <= w->trvFolders.Count(); ++i) {
            ui::TreeNode& n = w->trvFolders.Nodes(i);
            if (w->cache.RecordOf(n).Folder && w->cache.RecordOf(n).Folder->Name() == name) return n;
        }
        throw std::runtime_error("no folder " + name);
    }
    // The new row goes last, so its index is Rows() - 1. Row data and row item hold the same
    // folder and item numbers as the key, and the mark is plain text in column 1.
    void AddRow(int folder, int item, const std::string& folderName, const char* mark) {
        ui::Grid& g = w->grdItems;
        g.AddItem(Key(folder, item));
        const int r = g.Rows() - 1;
        g.setRowData(r, folder);
        g.setRowItem(r, item);
        g.setTextMatrix(r, 1, mark);
        g.setTextMatrix(r, 2, folderName);
    }
    // Starts at row 1 to pass over the header, so character n of the result, counted from 1,
    // belongs to grid row n.
    std::string Marks() {
        std::string s;
        for (int r = 1; r < w->grdItems.Rows(); ++r) s += w->grdItems.TextMatrix(r, 1);
        return s;
    }
};

TEST_F(RowTest, RangeMarksExactlyItsRows) {
    auto& w = Build();
    // The || terms bind tighter than ?:, so the marks start as "1001000010". Marking 3 to 5 must
    // clear rows 1 and 9, keep row 4 and add rows 3 and 5.
    for (int i = 1; i <= 10; ++i) AddRow(3, i, "Inbox", i == 1 || i == 4 || i == 9 ? "1" : "0");
    w.rowMarking.Mark_And_Unmark_Selected_Range(3, 5);
    EXPECT_EQ(Marks(), "0011100000");
    EXPECT_TRUE(f.box.boxes().empty());
    EXPECT_TRUE(w.form.Enabled());
}

TEST_F(RowTest, DeletedItemsRowsStayUnmarkedWithOneMessage) {
    auto& w = Build();
    AddRow(3, 1, "Inbox", "0");
    for (int i = 1; i <= 3; ++i) AddRow(2, i, "Deleted Items", "0");
    AddRow(3, 2, "Inbox", "0");
    w.rowMarking.Mark_And_Unmark_Selected_Range(1, 5);
    EXPECT_EQ(Marks(), "10001");
    // One text for three refused rows shows the message is not repeated per row. ASSERT stops the
    // test here if it fails, because the next check reads the first box.
    ASSERT_EQ(f.texts(), std::vector<std::string>{
                             "Cannot select items in \"Deleted Items\" folder unless Permanent delete is marked."});
    EXPECT_EQ(f.box.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);

    // The same three rows now take the mark, and rows 1 and 5 lose theirs because they lie outside
    // the range. The box count stays at 1, so no second message came up.
    w.chkPermanentDelete.setValue(1);
    w.rowMarking.Mark_And_Unmark_Selected_Range(2, 4);
    EXPECT_EQ(Marks(), "01110");
    EXPECT_EQ(f.box.boxes().size(), 1u);
}

TEST_F(RowTest, CountByDeletedItemsFolder) {
    auto& w = Build();
    EXPECT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 0);  // header only
    w.cache.FolderData.ReDimPreserve(9);
    w.cache.FolderData(9).DeletedItemsIndex = 7;
    AddRow(9, 1, "Other", "1");
    AddRow(9, 2, "Other", "0");
    AddRow(3, 1, "Inbox", "1");
    const int32_t inboxDeleted = w.cache.FolderData(3).DeletedItemsIndex;
    // If the Inbox shared index 7, its marked row would count there too and the expected 1 below
    // would be wrong.
    ASSERT_NE(inboxDeleted, 7);
    // Zero counts marked rows whatever their folder: one in folder 9 and one in folder 3. Any
    // other argument is matched against the DeletedItemsIndex of the row's folder.
    EXPECT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 2);
    EXPECT_EQ(w.rowMarking.Get_Rows_Selected_Count(7), 1);
    EXPECT_EQ(w.rowMarking.Get_Rows_Selected_Count(8), 0);
    EXPECT_EQ(w.rowMarking.Get_Rows_Selected_Count(inboxDeleted), 1);
}

TEST_F(RowTest, FilterMarksEveryRowAndTheWindowComesBack) {
    auto& w = Build();
    ui::TreeNode& inbox = NodeNamed("Inbox");
    const int fi = FolderCache::TagIndex(inbox);
    ItemArray& items = w.cache.FolderData(fi).Items;
    items(1) = testkit::Slot(43, "", "Report", MakeDate(2003, 1, 1), false, "a");
    items(2) = testkit::Slot(43, "", "Lunch", MakeDate(2003, 1, 1), false, "b");
    items(3) = testkit::Slot(43, "", "Reply", MakeDate(2003, 1, 1), false, "c");
    inbox.setChecked(true);
    const int archive = FolderCache::TagIndex(NodeNamed("Archive"));
    for (int i = 1; i <= 3; ++i) AddRow(fi, i, "Inbox", "0");
    AddRow(archive, 1, "Archive", "1");  // its folder is not marked
    // Starts at a value other than 0 so that the reset checked below can be seen.
    w.gridState.AnchorRow = 4;
    w.txtSelectSubject.setText("re");
    w.chkSelectSubject.setValue(1);

    w.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
    // "re" fits Report and Reply but not Lunch, and the Archive row loses the mark it started
    // with.
    EXPECT_EQ(Marks(), "1010");
    EXPECT_EQ(w.gridState.AnchorRow, 0);
    EXPECT_TRUE(w.form.Enabled());

    // By folder, for a folder without rows: every row is marked from the filter again.
    w.txtSelectSubject.setText("lu");
    w.rowMarking.Mark_Or_Unmark_Filtered_Rows(true, 2);
    // Only Lunch fits "lu". Had the call stopped at the folder without rows, the old "1010" would
    // still stand.
    EXPECT_EQ(Marks(), "0100");
}

TEST_F(RowTest, FailingPassEnablesTheWindowAgain) {
    auto& w = Build();
    AddRow(99, 1, "Gone", "0");  // a folder index no node carries
    EXPECT_THROW(w.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0), AppError);
    EXPECT_TRUE(w.form.Enabled());
    w.es().Clear();
}

TEST_F(RowTest, TotalCountsWhatTheRunWillTake) {
    auto& w = Build();
    NodeNamed("Inbox").setChecked(true);
    NodeNamed("Archive").setChecked(true);
    // The cached items the filter selects, as the run's count message has
    // them: 2 of the 5, not every item of the marked folders.
    for (const char* name : {"Inbox", "Archive"}) {
        FolderRecord& rec = w.cache.RecordOf(NodeNamed(name));
        // Just one "keep" per folder gives 1 + 1 = 2. The grid has no rows yet, so this total can
        // only come from the cache.
        for (int32_t k = 1; k <= rec.Items.UBound(); ++k)
            rec.Items(k) = Slot(43, "", k == 1 ? "keep" : "other", VbDate{}, false, name + std::to_string(k));
        rec.ItemCount = rec.Items.UBound();
    }
    w.txtSelectSubject.setText("keep");
    w.chkSelectSubject.setValue(1);
    w.cleaning.Display_Selected_Items_Total();
    EXPECT_EQ(w.sbStatusBar.Panel(1), "Total Selected:  2");
    w.chkSelectSubject.setValue(0);

    f.markAllLoaded();  // Select By Row refuses folders still loading
    w.chkSelectByRow.setValue(1);
    ASSERT_EQ(w.chkSelectByRow.Value(), 1);
    AddRow(3, 1, "Inbox", "1");
    AddRow(3, 2, "Inbox", "0");
    // With the subject filter off, the count now follows the row marks: one of two rows.
    w.cleaning.Display_Selected_Items_Total();
    EXPECT_EQ(w.sbStatusBar.Panel(1), "Total Selected:  1");
}

TEST(RowKey, ItemIndexKeepsEveryDigit) {
    // The index is whatever follows the dash, read as a number, so leading zeros drop out and
    // neither part has a fixed width.
    EXPECT_EQ(RowMarking::ItemIndexOfKey("007-00042"), 42);
    EXPECT_EQ(RowMarking::ItemIndexOfKey("007-123456"), 123456);  // would read 23456 from five characters
    EXPECT_EQ(RowMarking::ItemIndexOfKey("1000-100000"), 100000);
}

struct KeyValueCase {
    const char* key;
    const char* list;
    const char* value;
};
class KeyValue : public ::testing::TestWithParam<KeyValueCase> {};

TEST_P(KeyValue, ReadsTheFirstMatchingPart) {
    EXPECT_EQ(RowMarking::Get_Key_Value(GetParam().key, GetParam().list), GetParam().value);
}

// Parts are split at "+", and name from value at "=". Outer spaces are ignored, names must match
// whole and in case, and an empty result covers both a missing name and an empty value.
INSTANTIATE_TEST_SUITE_P(Cases, KeyValue,
                         ::testing::Values(KeyValueCase{"FOLDER_COUNT", " FOLDER_COUNT=12+X=3 ", "12"},
                                           KeyValueCase{"X", "FOLDER_COUNT=12+X=3", "3"},
                                           KeyValueCase{"FOLDER_COUNT", "FOLDER_COUNT", ""},
                                           KeyValueCase{"FOLDER_COUNT", "FOLDER_COUNTS=5", ""},
                                           KeyValueCase{"K", "K=+K=2", ""},  // the first match decides
                                           KeyValueCase{" K ", "K=1", "1"}, KeyValueCase{"", "K=1", ""},
                                           KeyValueCase{"K", "   ", ""}, KeyValueCase{"k", "K=1", ""}));

}  // namespace
