#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "clean/CleanFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The style that goes with a refusal: a critical box with nothing to choose.
const int kCritical = ui::vbOKOnly | ui::vbCritical;

// Postfach: Deleted Items(1), Inbox(2), Archive(2) > 2023(1), Projects(1).
struct OptionsFixture : ::testing::Test {
    CleanFixture f;
    frmRemoveItems* w = nullptr;
    Strings clicks;  // click handlers in the order they ran

    // Has to run before anything else in a test, as it sets w and installs the recording handlers.
    // Mail and folders are added before the window loads them.
    frmRemoveItems& Build() {
        f.bin->AddMail(1);
        f.inbox->AddMail(2);
        auto archive = f.store->AddFolder("Archive");
        archive->AddMail(2);
        archive->AddFolder("2023")->AddMail(1);
        f.store->AddFolder("Projects")->AddMail(1);
        w = &f.load();
        for (ui::CheckBox* b : w->OptionBoxes()) {
            // A copy of the handler, held by the new one. Capturing the box alone would make the
            // new handler call itself.
            auto orig = b->Click;
            b->Click = [this, b, orig] {
                // Noted before the original handler runs, so a box appears ahead of the boxes it
                // switches. Noted afterwards, the list would come out with the inner clicks first.
                clicks.push_back(b->Name + "=" + std::to_string(b->Value()));
                if (orig) orig();
            };
        }
        return *w;
    }
    std::map<std::string, int> values() {
        std::map<std::string, int> m;
        for (ui::CheckBox* b : w->OptionBoxes()) m[b->Name] = b->Value();
        return m;
    }
};

TEST_F(OptionsFixture, TurboSetsTheOthersInOrder) {
    auto& w = Build();
    // The boxes are set against what Turbo wants, so that each has something to change. A box that
    // already has the right value leaves no entry in the list, as Permanent Delete shows further
    // down.
    w.chkDeleteFolders.setValue(1);
    w.chkConfirmItems.setValue(1);
    w.chkSelectUnread.setValue(0);
    w.chkSelectSubject.setValue(1);
    w.chkSelectType.setValue(1);
    // Drops the clicks of the preparation, so the list begins with Turbo itself.
    clicks.clear();
    w.chkTurbo.setValue(1);
    EXPECT_EQ(clicks, (Strings{"chkTurbo=1", "chkDeleteFolders=0", "chkConfirmItems=0", "chkSelectUnread=1",
                               "chkSelectSubject=0", "chkSelectType=0"}));
    auto v = values();
    EXPECT_EQ(v["chkPermanentDelete"], 1);  // Delete Folders had set it already
    EXPECT_EQ(v["chkSelectDate"], 0);
    EXPECT_EQ(v["chkSelectByRow"], 0);
    // Turbo settles both questions itself, so the user can't change these two while it is on.
    EXPECT_FALSE(w.chkPermanentDelete.Enabled());
    EXPECT_FALSE(w.chkDeleteFolders.Enabled());
}

TEST_F(OptionsFixture, DeleteFoldersUnmarksOnYesAndSetsTheOthersInOrder) {
    auto& w = Build();
    f.mark({"Projects", "Archive/2023"});
    // Prepares the boxes Delete Folders has to switch off. They are set before the click list is
    // emptied, so only the reaction remains in it.
    w.chkSelectByRow.setValue(1);
    w.chkTurbo.setValue(0);
    w.chkSelectDate.setValue(1);
    w.chkCollapseFolders.setValue(1);
    clicks.clear();
    f.box.clearRecord();
    // Queued before the box is ticked, because the question comes up inside the click handler.
    f.box.queue(ui::vbYes);
    w.chkDeleteFolders.setValue(1);
    EXPECT_EQ(f.texts(), Strings{"There are currently 2 marked folders that will be deleted.  Unmark them?"});
    EXPECT_FALSE(f.node("Projects").Checked());
    EXPECT_FALSE(f.node("Archive/2023").Checked());
    EXPECT_EQ(clicks, (Strings{"chkDeleteFolders=1", "chkSelectByRow=0", "chkMarkSubFolders=1", "chkCollapseFolders=0",
                               "chkPermanentDelete=1", "chkSelectDate=0"}));
    EXPECT_EQ(w.chkDeleteFolders.Value(), 1);
}

TEST_F(OptionsFixture, UnmarkQuestionForOneFolder) {
    auto& w = Build();
    f.mark({"Projects"});
    f.box.clearRecord();
    // With No the mark stays, and the option is still accepted, since Projects is neither a
    // default folder nor the parent of an unmarked one.
    f.box.queue(ui::vbNo);
    w.chkDeleteFolders.setValue(1);
    EXPECT_EQ(f.texts(), Strings{"There is currently 1 marked folder that will be deleted.  Unmark it?"});
    EXPECT_TRUE(f.node("Projects").Checked());
    EXPECT_EQ(w.chkDeleteFolders.Value(), 1);
}

// A set of marks that rules out Delete Folders, with the text of the refusal.
struct RefusalCase {
    const char* name;
    std::vector<const char*> marks;
    std::string message;
};

class DeleteFoldersRefused : public OptionsFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DeleteFoldersRefused, UncheckedAgainWithTheMessage) {
    const RefusalCase& c = GetParam();
    auto& w = Build();
    // With sub-folder marking on, marking Archive would mark 2023 too, and there would be no
    // unmarked child to object to.
    w.chkMarkSubFolders.setValue(0);
    for (const char* m : c.marks) f.mark({m});
    f.box.clearRecord();
    // No keeps the marks, so the check that follows still has something to refuse. Yes would
    // remove the reason for it.
    f.box.queue(ui::vbNo);
    clicks.clear();
    w.chkDeleteFolders.setValue(1);
    const Strings shown = f.texts();
    // First the question about unmarking, then the refusal.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], c.message);
    EXPECT_EQ(f.box.boxes()[1].style, kCritical);
    EXPECT_EQ(w.chkDeleteFolders.Value(), 0);
    EXPECT_EQ(w.chkPermanentDelete.Value(), 0);  // nothing else changed
    // The second entry comes from the handler unticking the box again. As nothing stands between
    // the two, the refusal came before any other box was switched.
    EXPECT_EQ(clicks, (Strings{"chkDeleteFolders=1", "chkDeleteFolders=0"}));
    for (const char* m : c.marks) EXPECT_TRUE(f.node(m).Checked()) << m;
}

INSTANTIATE_TEST_SUITE_P(
    Clean, DeleteFoldersRefused,
    ::testing::Values(
        RefusalCase{"DefaultFolder",
                    {"Projects", "Inbox"},
                    "Cannot mark \"Delete Folders\" while default folders are selected."},
        RefusalCase{"UnmarkedChild",
                    {"Archive"},
                    "Cannot mark \"Delete Folders\" while there is any unmarked child folder of a marked parent "
                    "folder."}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(OptionsFixture, PermanentDeleteStaysWhileDeletedItemsIsMarked) {
    auto& w = Build();
    // Set before marking, because Deleted Items can be marked only together with Permanent Delete.
    w.chkPermanentDelete.setValue(1);
    f.mark({"Deleted Items"});
    f.box.clearRecord();
    clicks.clear();
    w.chkPermanentDelete.userToggle();
    EXPECT_EQ(f.texts(), Strings{"Cannot unckeck Permanent Delete box while \"Deleted Items\" is selected."});
    EXPECT_EQ(f.box.boxes()[0].style, kCritical);
    EXPECT_EQ(w.chkPermanentDelete.Value(), 1);
    // The toggle takes effect first and the handler then puts the tick back, hence two clicks for
    // one action of the user.
    EXPECT_EQ(clicks, (Strings{"chkPermanentDelete=0", "chkPermanentDelete=1"}));
    EXPECT_TRUE(f.node("Deleted Items").Checked());
}

// Rows of a Deleted Items folder cannot stay selected without Permanent Delete.
TEST_F(OptionsFixture, UncheckingPermanentDeleteUnmarksDeletedItemsRows) {
    auto& w = Build();
    w.chkPermanentDelete.setValue(1);
    f.mark({"Deleted Items"});
    w.chkSelectByRow.setValue(1);
    w.trvFolders.userToggleCheck(f.node("Deleted Items"));
    w.trvFolders.userClickNode(f.node("Deleted Items"));  // its rows, picked by a range
    w.rowMarking.Mark_And_Unmark_Selected_Range(1, w.grdItems.Rows() - 1);
    int binRows = 0;
    for (int r = 1; r < w.grdItems.Rows(); ++r) {
        binRows += w.cache.FolderData(w.grdItems.RowData(r)).Folder->Name() == "Deleted Items";
        ASSERT_EQ(w.grdItems.TextMatrix(r, 1), "1") << r;
    }
    ASSERT_GT(binRows, 0);
    w.chkPermanentDelete.userToggle();
    EXPECT_EQ(w.chkPermanentDelete.Value(), 0);
    for (int r = 1; r < w.grdItems.Rows(); ++r) {
        const FolderRecord& rec = w.cache.FolderData(w.grdItems.RowData(r));
        EXPECT_EQ(w.grdItems.TextMatrix(r, 1), rec.Folder->Name() == "Deleted Items" ? "0" : "1") << r;
    }
    EXPECT_FALSE(w.cmdRun.Enabled());
}

}  // namespace

namespace {

// Permanent Delete goes back to what it was before Delete Folders switched
// it on, however Delete Folders is unticked; Turbo keeps it on.
TEST_F(OptionsFixture, PermanentDeleteRestoredAfterDeleteFolders) {
    struct Case {
        const char* name;
        // Value of Permanent Delete before Delete Folders is ticked; after is the value expected
        // once it is unticked again.
        int before;
        std::function<void(frmRemoveItems&)> untick;
        int after;
    };
    // A plain untick brings the earlier value back, 0 or 1. Turbo ends at 1 although it was 0
    // before, because it needs the option itself, and a reset ends at 0 although it was 1, because
    // defaults win over the remembered value.
    const Case cases[] = {
        {"user unticks, was off", 0, [](frmRemoveItems& w) { w.chkDeleteFolders.setValue(0); }, 0},
        {"user unticks, was on", 1, [](frmRemoveItems& w) { w.chkDeleteFolders.setValue(0); }, 1},
        {"Turbo unticks it", 0, [](frmRemoveItems& w) { w.chkTurbo.setValue(1); }, 1},
        {"Reset Options", 1, [](frmRemoveItems& w) { w.options.mnuResetOptions_Click(); }, 0},
    };
    auto& w = Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the defaults, as all of them share one window and the last case
        // may have left Turbo on.
        w.options.mnuResetOptions_Click();
        // Must come before Delete Folders is ticked, since this is the value that has to be
        // remembered.
        w.chkPermanentDelete.setValue(c.before);
        w.chkDeleteFolders.setValue(1);
        ASSERT_EQ(w.chkDeleteFolders.Value(), 1);
        ASSERT_EQ(w.chkPermanentDelete.Value(), 1);
        c.untick(w);
        EXPECT_EQ(w.chkDeleteFolders.Value(), 0);
        EXPECT_EQ(w.chkPermanentDelete.Value(), c.after);
    }
}

}  // namespace
