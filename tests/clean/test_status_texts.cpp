/*
 * Checks the texts that the status displays write to the two status bar panels, and that the
 * table-driven displays let events run. The first test calls the displays directly with fixed
 * numbers. The second fills a folder record by hand, builds the grid rows from it and records what
 * panel 1 shows on the way.
 */
#include <gtest/gtest.h>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The progress texts drop a name's surrounding blanks inside the quotes;
// every display lets events run once.
TEST(StatusTexts, EachDisplayWritesItsPanelsAndLetsEventsRun) {
    WindowFixture f;
    auto& w = f.make();
    struct Case {
        std::function<void()> show;
        std::string panel1, panel2;
    };
    // The counts are passed as folder, total, checked, but shown with checked first: 150, 170, 300
    // reads "Checked: 300, Deleted: Folder - 150, Total - 170".
    const Case cases[] = {
        {[&] { w.status.Display_Cache_Status("  Inbox ", 200); }, "Loading Folder \"Inbox\"", "200"},
        {[&] { w.status.Display_Update_Grid_Status(" Sent Items", 0); }, "Displaying Folder Items - \"Sent Items\"",
         "0"},
        {[&] { w.status.Display_Cleaning_Status(" Old ", 0, 12, 0); }, "Cleaning Folder \"Old\"",
         "Checked: 0, Deleted: Folder - 0, Total - 12"},
        {[&] { w.status.Display_Cleaning_Status("Old", 150, 170, 300); }, "Cleaning Folder \"Old\"",
         "Checked: 300, Deleted: Folder - 150, Total - 170"},
    };
    for (const Case& c : cases) {
        // Compared as a difference, since the pump keeps counting from one case to the next.
        const long pumps = f.pump.count();
        c.show();
        EXPECT_EQ(w.sbStatusBar.Panel(1), c.panel1);
        EXPECT_EQ(w.sbStatusBar.Panel(2), c.panel2);
        EXPECT_EQ(f.pump.count(), pumps + 1);
    }
    w.sbStatusBar.setPanel(1, "Cleaning Items");
    w.status.Display_Delete_By_Selected_Status(7, 5);
    EXPECT_EQ(w.sbStatusBar.Panel(1), "Cleaning Items");  // panel 1 unchanged
    EXPECT_EQ(w.sbStatusBar.Panel(2), "Processed - 7, Cleaned - 5");
}

// Building all folders' rows names each folder untrimmed, after two blanks.
TEST(StatusTexts, FolderTextKeepsTheNameAsItIs) {
    WindowFixture f;
    auto store = AddStore(f.world, "Postfach");
    auto spaced = store->AddFolder(" Spaced ");
    spaced->AddMail(3);
    f.world.defaultInbox = spaced;
    auto& w = f.make();
    ASSERT_TRUE(w.startUp.Start_Outlook());
    w.tree.Build_Folder_Tree();
    w.tree.Set_Start_Folder();
    w.gridRows.Set_Grid_Columns();
    FolderRecord& rec = w.cache.RecordOf(*w.trvFolders.SelectedItem());
    // Item slots count from 1, and ItemCount has to be set to match them.
    for (int i = 1; i <= 3; ++i) rec.Items(i) = Slot(43, "Ann", "Hello", MakeDate(2024, 1, i), false, "id");
    rec.ItemCount = 3;
    std::vector<std::string> panel1;
    w.sbStatusBar.onChanged = [&] {
        // Repeats are collapsed, so the list holds each change of panel 1 once, in order.
        if (panel1.empty() || panel1.back() != w.sbStatusBar.Panel(1)) panel1.push_back(w.sbStatusBar.Panel(1));
    };
    w.gridRows.Add_All_Folders_Rows("NONE");
    ASSERT_FALSE(panel1.empty());
    // Two blanks follow the colon and the third is the name's own leading blank.
    EXPECT_EQ(panel1.front(), "Folder:   Spaced ");
    EXPECT_NE(std::find(panel1.begin(), panel1.end(), "Displaying Folder Items - \"Spaced\""), panel1.end());
    EXPECT_EQ(w.sbStatusBar.Panel(1), "");
    // Three items plus one further row.
    EXPECT_EQ(w.grdItems.Rows(), 4);
}

}  // namespace
