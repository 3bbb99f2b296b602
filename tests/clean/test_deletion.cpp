/*
 * Drives cleaning runs through a window over a fake store and checks the message boxes, the
 * store's log of moves and deletes, and what the folders hold afterwards. The tests fill the
 * folders, call load(), mark folders or rows and set options, and then call run() with the answers
 * for the boxes in the order they come up. Some change the store between load() and run(), so that
 * the loaded records no longer match it. Items are picked either by walking the cached slots or by
 * marked grid rows, and several tests go through both ways, as the two differ in order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "clean/CleanFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The result text without its count, so that a test puts "2 items were " or "1 item was " in front
// and thereby checks the singular and plural forms too.
const std::string kMoved = "moved to the \"Deleted Items\" folder.";
const std::string kNotAll = "Not all items could be deleted";

// Compares whole texts, so a message counts as shown when a box had exactly that text and not when
// it is part of a longer one.
bool Has(const Strings& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }
// The changes made, with the ids replaced by the subjects the test knows.
Strings Log(CleanFixture& f, const std::vector<std::shared_ptr<FakeItemData>>& items) {
    // Works on a copy, so the fake store's own log keeps its ids.
    Strings out = f.world.log;
    for (auto& line : out)
        for (auto& d : items) {
            // The spaces on both sides keep an id from matching inside a longer one: "x1" must not
            // be replaced within "x10".
            const std::string id = " " + d->entryId + " ";
            auto p = line.find(id);
            if (p != std::string::npos) line.replace(p, id.size(), " " + d->subject + " ");
        }
    return out;
}

// The filter takes slots 2 and 4 of five. The records left in slots 1, 3 and 5 then close up to
// slots 1, 2 and 3, and ItemCount falls from 5 to 3.
TEST(CacheSlots, AscendingWalkMarksSlotsThenPacks) {
    CleanFixture f;
    for (const char* s : {"keep 1", "drop 2", "keep 3", "drop 4", "keep 5"}) f.inbox->AddItem({.subject = s});
    // Copied before the run because moved items leave the folder's list, while Log still needs
    // their ids and subjects.
    auto all = f.inbox->items;
    auto& w = f.load();
    f.mark({"Inbox"});
    w.txtSelectSubject.setText("drop");
    w.chkSelectSubject.setValue(1);
    // A run that moves gets one answer, OK. Runs with Permanent Delete get a second one, Yes, for
    // the extra question.
    const Strings shown = f.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, "2 items were " + kMoved));
    EXPECT_EQ(Log(f, all), (Strings{"move drop 2 Postfach/Inbox -> Postfach/Deleted Items",
                                    "move drop 4 Postfach/Inbox -> Postfach/Deleted Items"}));
    const FolderRecord& r = f.rec("Inbox");
    ASSERT_EQ(r.ItemCount, 3);
    EXPECT_EQ(r.Items(1).Subject, "keep 1");
    EXPECT_EQ(r.Items(2).Subject, "keep 3");
    EXPECT_EQ(r.Items(3).Subject, "keep 5");
    // Slots beyond ItemCount can still be read, so the two freed by packing must be marked as
    // empty with -1.
    EXPECT_EQ(r.Items(4).ItemClass, -1);
    EXPECT_EQ(r.Items(5).ItemClass, -1);
    // Slots count from 1 and the vector from 0, so slot 3 belongs to items[2]. Packing has to
    // carry the EntryID along with the subject, or a later run would look up the wrong message.
    EXPECT_EQ(r.Items(3).EntryID, f.inbox->items[2]->entryId);
}

// Another client moved the message after loading: a permanent delete here
// would destroy it where it now is.
TEST(CacheSlots, ItemMovedElsewhereIsLeftAlone) {
    for (bool rowMode : {false, true}) {
        SCOPED_TRACE(rowMode);
        CleanFixture f;
        f.inbox->AddMail(3);
        auto& w = f.load();
        f.mark({"Inbox"});
        if (rowMode) w.chkSelectByRow.setValue(1);
        w.chkPermanentDelete.setValue(1);
        // Plays the other client by hand. The shared pointer keeps the item alive between the two
        // lists, and the id entry must name the bin as well, so that a lookup by id leads to where
        // the item now is.
        auto moved = f.inbox->items[1];
        f.inbox->items.erase(f.inbox->items.begin() + 1);
        f.bin->items.push_back(moved);
        f.world.byId[moved->entryId] = {f.bin, moved};
        const Strings shown = f.run({ui::vbOK, ui::vbYes});
        EXPECT_TRUE(Has(shown, kNotAll));
        EXPECT_TRUE(Has(shown, "2 items were deleted."));
        // Mail 1 and Mail 3 are gone for good, while Mail 2 is still in the bin exactly once,
        // where the other client put it.
        EXPECT_EQ(CleanFixture::subjects(*f.bin), Strings{"Mail 2"});
        EXPECT_TRUE(f.inbox->items.empty());
    }
}

// Permanent delete goes through Deleted Items, so an item that gets stuck between the two steps
// would show up there.
TEST(TwoStepPermanent, LeavesNoCopyInDeletedItems) {
    for (bool rowMode : {false, true}) {
        SCOPED_TRACE(rowMode);
        CleanFixture f;
        f.inbox->AddMail(2);
        auto all = f.inbox->items;
        auto& w = f.load();
        f.mark({"Inbox"});
        if (rowMode) w.chkSelectByRow.setValue(1);
        w.chkPermanentDelete.setValue(1);
        const Strings shown = f.run({ui::vbOK, ui::vbYes});
        EXPECT_TRUE(Has(shown, "2 items were deleted."));
        EXPECT_FALSE(Has(shown, kNotAll));
        EXPECT_TRUE(f.bin->items.empty());
        EXPECT_TRUE(f.inbox->items.empty());
        // Slots ascending; rows bottom-up. A batch's items are moved, then
        // destroyed in Deleted Items, both in the same order.
        const char* first = rowMode ? "Mail 2" : "Mail 1";
        const char* second = rowMode ? "Mail 1" : "Mail 2";
        auto move = [](const std::string& s) { return "move " + s + " Postfach/Inbox -> Postfach/Deleted Items"; };
        auto destroy = [](const std::string& s) { return "delete " + s + " Postfach/Deleted Items"; };
        // The empty folders checked above would look the same after a direct delete. The log is
        // what proves that the moves came first, and in which order.
        EXPECT_EQ(Log(f, all), (Strings{move(first), move(second), destroy(first), destroy(second)}));
    }
}

// An item that is already in the bin skips the first step, so the log holds a delete and no move.
TEST(TwoStepPermanent, ItemAlreadyInDeletedItemsIsDeletedOnce) {
    CleanFixture f;
    f.bin->AddMail(1, "Binned ");
    auto all = f.bin->items;
    auto& w = f.load();
    w.chkPermanentDelete.setValue(1);
    f.mark({"Deleted Items"});
    w.chkSelectByRow.setValue(1);
    int lookups = 0;
    // Set after load(), so lookups made while loading are not counted. One lookup is enough here,
    // because no move comes in between after which the item has to be found again.
    f.world.onLookup = [&](const std::string&) { ++lookups; };
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    EXPECT_TRUE(Has(shown, "1 item was deleted."));
    EXPECT_FALSE(Has(shown, kNotAll));
    EXPECT_EQ(Log(f, all), Strings{"delete Binned 1 Postfach/Deleted Items"});
    EXPECT_EQ(lookups, 1);
}

// The first lookup serves the move and the second one the delete in the bin. When the second
// fails, the item has left the inbox but still exists, so it must be reported and must not count
// as processed.
TEST(TwoStepPermanent, SecondLookupFailingKeepsTheItemAndItsRow) {
    CleanFixture f;
    f.inbox->AddMail(1, "Kept ");
    const std::string id = f.inbox->items[0]->entryId;
    auto& w = f.load();
    f.mark({"Inbox"});
    w.chkSelectByRow.setValue(1);
    w.chkPermanentDelete.setValue(1);
    int lookups = 0;
    f.world.onLookup = [&](const std::string& i) {
        // The id is compared first, so lookups of other ids do not count. The first lookup passes,
        // which lets the move happen, and the second throws.
        if (i == id && ++lookups == 2) throw AppError(ErrNo::NotFound, "FakeStore", "lost");
    };
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    EXPECT_TRUE(Has(shown, kNotAll));
    EXPECT_TRUE(Has(shown, "No items were processed."));
    EXPECT_EQ(CleanFixture::subjects(*f.bin), Strings{"Kept 1"});
    EXPECT_TRUE(w.plan.DeleteFailed);
    bool rowLeft = false;
    // Searches every column from row 1 on, so the check does not depend on which column shows the
    // subject.
    for (int r = 1; r < w.grdItems.Rows(); ++r)
        for (int c = 0; c < w.grdItems.Cols(); ++c) rowLeft = rowLeft || w.grdItems.TextMatrix(r, c) == "Kept 1";
    EXPECT_TRUE(rowLeft);
}

TEST(RowMode, MarkedRowsBottomUpOverTwoFolders) {
    CleanFixture f;
    f.inbox->AddMail(2, "In ");
    auto archive = f.store->AddFolder("Archive");
    archive->AddMail(2, "Ar ");
    // Holds the items of both folders, since Log can replace the ids of just those items it is
    // given.
    auto all = f.inbox->items;
    all.insert(all.end(), archive->items.begin(), archive->items.end());
    auto& w = f.load();
    w.chkShowAllFolders.setValue(1);  // rows of every marked folder
    f.mark({"Inbox", "Archive"});
    w.chkSelectByRow.setValue(1);
    // Turning on row mode with both folders marked selects their four rows. Without this check a
    // run over fewer rows would fail later with a less clear message.
    ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 4);
    // The captions are compared as changed or unchanged, which leaves their exact wording open.
    const std::string inboxBefore = f.node("Inbox").Text(), archiveBefore = f.node("Archive").Text();
    const Strings shown = f.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, "4 items were " + kMoved));
    // Keys sort by folder index, then item index: the last folder's last item first.
    const bool inboxFirstListed = w.cache.TagIndex(f.node("Inbox")) < w.cache.TagIndex(f.node("Archive"));
    // The order in which the tree lists the folders is not assumed. With Inbox at index 3 and
    // Archive at 4, the moves are expected as Ar 2, Ar 1, In 2, In 1.
    Strings expected;
    for (const char* s :
         inboxFirstListed ? std::vector{"Ar 2", "Ar 1", "In 2", "In 1"} : std::vector{"In 2", "In 1", "Ar 2", "Ar 1"})
        expected.push_back(std::string("move ") + s + " Postfach/" + (s[0] == 'A' ? "Archive" : "Inbox") +
                           " -> Postfach/Deleted Items");
    EXPECT_EQ(Log(f, all), expected);
    EXPECT_NE(f.node("Inbox").Text(), inboxBefore);
    EXPECT_NE(f.node("Archive").Text(), archiveBefore);
    EXPECT_EQ(f.node("Inbox").Text().find("<<<<"), std::string::npos);
}

// Folders of 100,000 items and more: the key's item index has six digits.
TEST(RowMode, KeysOfSixDigitItemIndexes) {
    CleanFixture f;
    // Three items, 100000 to 100002, get an index of six digits.
    f.inbox->AddMail(100002);
    auto& w = f.load();
    f.mark({"Inbox"});
    w.chkSelectByRow.setValue(1);
    // Looks for the longest key. The comparison is strict, so the first row of that length wins.
    int row = 0;
    for (int r = 1; r < w.grdItems.Rows(); ++r)
        if (w.grdItems.TextMatrix(r, 0).size() > w.grdItems.TextMatrix(row, 0).size()) row = r;
    const std::string key = w.grdItems.TextMatrix(row, 0);
    w.rowMarking.Mark_And_Unmark_Selected_Range(row, row);
    // The row was marked by a direct call and not by a click, so the command buttons are brought
    // up to date by hand.
    w.options.Enable_Command_Buttons();
    ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 1);
    // The item index follows the dash: a key "4-100000" gives 100000, which is slot 100000 and
    // therefore items[99999].
    const int32_t k = std::stoi(key.substr(key.find('-') + 1));
    ASSERT_GT(k, 99999) << key;
    const std::string subject = f.inbox->items[static_cast<size_t>(k) - 1]->subject;
    const Strings shown = f.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, "1 item was " + kMoved));
    EXPECT_EQ(CleanFixture::subjects(*f.bin), Strings{subject});
}

}  // namespace

namespace {

// A marked row whose folder is no longer marked (left behind by a grid that
// failed to drop it) is never cleaned; the rows of marked folders are.
TEST(RowMode, RowOfUnmarkedFolderIsRefused) {
    CleanFixture f;
    f.inbox->AddMail(2, "In ");
    auto archive = f.store->AddFolder("Archive");
    archive->AddMail(2, "Ar ");
    auto& w = f.load();
    w.chkShowAllFolders.setValue(1);
    f.mark({"Inbox", "Archive"});
    w.chkSelectByRow.setValue(1);
    ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 4);
    f.node("Archive").setChecked(false);  // the rows stay, as after the fault
    const Strings shown = f.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, kNotAll));
    EXPECT_TRUE(Has(shown, "2 items were " + kMoved));
    EXPECT_EQ(CleanFixture::subjects(*archive), (Strings{"Ar 1", "Ar 2"}));
    // The bin lists arrivals in the order they came, so In 2 before In 1 shows that the rows were
    // taken bottom-up.
    EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"In 2", "In 1"}));
}

// The one-folder view cleans the rows of the folder it shows, marked or not.
TEST(RowMode, ShownFolderNeedNotBeMarked) {
    CleanFixture f;
    f.inbox->AddMail(2, "In ");
    auto& w = f.load();
    w.chkSelectByRow.setValue(1);
    w.rowMarking.Mark_And_Unmark_Selected_Range(1, 1);
    w.options.Enable_Command_Buttons();
    // Marking a row must not have marked its folder, or the test would prove nothing about
    // unmarked folders.
    ASSERT_FALSE(f.node("Inbox").Checked());
    const Strings shown = f.run({ui::vbOK});
    EXPECT_FALSE(Has(shown, kNotAll));
    EXPECT_TRUE(Has(shown, "1 item was " + kMoved));
    EXPECT_EQ(f.bin->items.size(), 1u);
}

}  // namespace

namespace {

// A run that moves never calls Delete on what is in Deleted Items (which
// would destroy it), whichever way the folder got marked; the result counts
// only what was moved.
TEST(MoveRun, LeavesDeletedItemsAlone) {
    for (bool rowMode : {false, true}) {
        SCOPED_TRACE(rowMode);
        CleanFixture f;
        f.bin->AddMail(2, "Binned ");
        f.inbox->AddMail(1, "In ");
        // Includes the binned items, so that an unwanted delete of one would appear in the log
        // under its subject.
        auto all = f.inbox->items;
        all.insert(all.end(), f.bin->items.begin(), f.bin->items.end());
        auto& w = f.load();
        if (rowMode) w.chkShowAllFolders.setValue(1);
        f.mark({"Inbox"});
        // Marked as Mark Sub Folders on the store's top folder marks it.
        ui::TreeNode& bin = f.node("Deleted Items");
        bin.setChecked(true);
        if (rowMode) {
            // Setting the check mark directly is not relied on to fill the grid, so the bin's rows
            // are added by hand. Together with In 1 that makes three.
            w.gridRows.Add_Folder_Rows(w.cache.TagIndex(bin), "NONE");
            w.chkSelectByRow.setValue(1);
            // A "1" in column 1 marks the row, as the count of three below confirms.
            for (int r = 1; r < w.grdItems.Rows(); ++r) w.grdItems.setTextMatrix(r, 1, "1");
            w.options.Enable_Command_Buttons();
            ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 3);
        }
        const Strings shown = f.run({ui::vbOK});
        EXPECT_TRUE(Has(shown, "1 item was " + kMoved)) << testing::PrintToString(shown);
        EXPECT_FALSE(Has(shown, kNotAll));
        EXPECT_EQ(Log(f, all), Strings{"move In 1 Postfach/Inbox -> Postfach/Deleted Items"});
        // In 1 comes last because it was added behind the two items that stayed where they were.
        EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"Binned 1", "Binned 2", "In 1"}));
    }
}

// The same folder still loading: its live items are left alone as well.
TEST(MoveRun, LeavesDeletedItemsAloneWhileItLoads) {
    CleanFixture f;
    f.bin->AddMail(2, "Binned ");
    f.inbox->AddMail(1, "In ");
    auto& w = f.load();
    f.mark({"Inbox"});
    ui::TreeNode& bin = f.node("Deleted Items");
    bin.setChecked(true);
    // Clearing the flag after load() makes the record look unfinished, so the rule is tested
    // without depending on timing.
    w.cache.RecordOf(bin).Loaded = false;
    const Strings shown = f.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, "1 item was " + kMoved)) << testing::PrintToString(shown);
    EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"Binned 1", "Binned 2", "In 1"}));
}

// With Permanent Delete the marked Deleted Items folder is emptied as before.
TEST(MoveRun, PermanentDeleteStillEmptiesDeletedItems) {
    // Sets the limit of the rule tested above: a marked bin is left alone when moving, but not
    // when Permanent Delete is on.
    CleanFixture f;
    f.bin->AddMail(2, "Binned ");
    auto& w = f.load();
    w.chkPermanentDelete.setValue(1);
    f.mark({"Deleted Items"});
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    EXPECT_TRUE(Has(shown, "2 items were deleted.")) << testing::PrintToString(shown);
    EXPECT_TRUE(f.bin->items.empty());
}

}  // namespace
