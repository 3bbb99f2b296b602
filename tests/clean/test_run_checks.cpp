#include <gtest/gtest.h>

#include <functional>

#include "clean/CleanFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

const int kCritical = ui::vbOKOnly | ui::vbCritical;
// Added to the count when a marked folder isn't fully loaded and there is at least one counted
// item to ask about.
const std::string kNotLoaded = kNl + kNl + "Warning!  Not all marked folders have be fully loaded." + kNl +
                               "These folders may be cleaned but not all items to be" + kNl +
                               "cleaned have been displayed or counted.";

// Postfach: Deleted Items, Inbox(1), Archive(3), Empty1, Empty2.
struct RunChecks : ::testing::Test {
    CleanFixture f;
    frmRemoveItems* w = nullptr;
    frmRemoveItems& Build() {
        f.inbox->AddMail(1);
        f.store->AddFolder("Archive")->AddMail(3, "Old ");
        f.store->AddFolder("Empty1");
        f.store->AddFolder("Empty2");
        w = &f.load();
        return *w;
    }
    void ExpectIdle() {
        EXPECT_FALSE(w->plan.CleaningInProgress);
        EXPECT_EQ(w->cmdRun.Caption(), "&Clean");
        EXPECT_TRUE(w->grdItems.Enabled());
        EXPECT_TRUE(w->trvFolders.Enabled());
    }
};

// The style tells the two outcomes apart: OK and Cancel asks whether to go on, OK alone reports
// that there is nothing to clean.
struct CountCase {
    const char* name;
    std::function<void(CleanFixture&)> setup;
    std::string message;
    int style;
};

class CountMessages : public RunChecks, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountMessages, AskOrRefuseWithTheCount) {
    const CountCase& c = GetParam();
    auto& w = Build();
    // Runs after the window has loaded, because the setups mark tree nodes and set option boxes.
    c.setup(f);
    const Strings shown = f.run({ui::vbCancel});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], c.message);
    EXPECT_EQ(f.box.boxes()[0].style, c.style);
    EXPECT_EQ(shown.size(), 1u);  // Cancel, or OK only: no run
    // Cancel at the first box must leave the store untouched.
    EXPECT_TRUE(f.world.log.empty());
    ExpectIdle();
    (void)w;
}

INSTANTIATE_TEST_SUITE_P(
    Clean, CountMessages,
    ::testing::Values(CountCase{"NothingInTwoFolders",
                                [](CleanFixture& f) {
                                    f.mark({"Empty1", "Empty2"});
                                },
                                "0 items in 2 folders identified for cleaning.", ui::vbOKOnly},
                      CountCase{"OneItemOneFolder", [](CleanFixture& f) { f.mark({"Inbox"}); },
                                CountText("1 item in 1 folder identified for cleaning."), ui::vbOKCancel},
                      CountCase{"FourItemsTwoFolders",
                                [](CleanFixture& f) {
                                    f.mark({"Inbox", "Archive"});
                                },
                                CountText("4 items in 2 folders identified for cleaning."), ui::vbOKCancel},
                      CountCase{"FilterCountsOnlyWhatPasses",
                                [](CleanFixture& f) {
                                    f.mark({"Inbox", "Archive"});
                                    f.w->txtSelectSubject.setText("old");
                                    f.w->chkSelectSubject.setValue(1);
                                },
                                CountText("3 items in 2 folders identified for cleaning."), ui::vbOKCancel},
                      CountCase{"FolderDeletion",
                                [](CleanFixture& f) {
                                    f.box.queue(ui::vbNo);  // no unmarking question: nothing marked yet
                                    f.w->chkDeleteFolders.setValue(1);
                                    f.box.clearRecord();
                                    f.mark({"Empty1", "Empty2", "Archive"});
                                },
                                CountText("3 folders identified for deletion."), ui::vbOKCancel},
                      CountCase{"FolderNotFullyLoaded",
                                [](CleanFixture& f) {
                                    f.mark({"Inbox", "Archive"});
                                    f.w->cache.FolderData.Reset_Folder_Node(f.w->cache.TagIndex(f.node("Archive")));
                                },
                                CountText("1 item in 2 folders identified for cleaning." + kNotLoaded), ui::vbOKCancel},
                      CountCase{"NotLoadedButNothingCounted",
                                [](CleanFixture& f) {
                                    f.mark({"Archive"});
                                    f.w->cache.FolderData.Reset_Folder_Node(f.w->cache.TagIndex(f.node("Archive")));
                                },
                                "0 items in 1 folder identified for cleaning.", ui::vbOKOnly}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RunChecks, RowModeCountsMarkedRowsAndReportsTheMove) {
    auto& w = Build();
    f.mark({"Archive"});
    w.chkSelectByRow.setValue(1);
    // Switching to row mode carries the folder's mark over to its rows, so all three are selected
    // without a click on the grid.
    ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 3);
    const Strings shown = f.run({ui::vbOK});
    ASSERT_GE(shown.size(), 2u);
    // In row mode the text counts items only, without folders and without a full stop.
    EXPECT_EQ(shown[0], CountText("3 items identified for cleaning"));
    EXPECT_EQ(shown[1], "3 items were moved to the \"Deleted Items\" folder.");
    EXPECT_EQ(f.box.boxes()[1].style, ui::vbOKOnly | ui::vbInformation);
    // The mails arrive in the bin from the last to the first, so this also fixes the order in
    // which the run works through them.
    EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"Old 3", "Old 2", "Old 1"}));
    ExpectIdle();
}

const std::string kTurboCaution = "CAUTION!" + kNl + kNl + "Turbo selected." + kNl +
                                  "ALL items in selected folders will be deleted." + kNl + kNl +
                                  "Do you wish to continue?" + kNl + kNl + "This cannot be undone.";
const std::string kFoldersCaution = "CAUTION!" + kNl + kNl +
                                    "ALL selected FOLDERS and their content will be permanantly deleted." + kNl + kNl +
                                    "Press Yes to delete folders?" + kNl + kNl + "This cannot be undone.";
// Runs that delete for good say, after the question, that Undo cannot take them back.
const std::string kPermanentQuestion = "Permanently delete items in selected folders?" + kNl + kNl +
                                       "This cannot be undone.";
// One mail in Inbox and three in Archive, the marks each screen case starts with.
const std::string kCount4 = CountText("4 items in 2 folders identified for cleaning.");

struct ScreenCase {
    const char* name;
    std::function<void(CleanFixture&)> setup;
    std::vector<int> answers;
    // When the run goes ahead, further boxes may follow these; when it doesn't, these are all
    // there may be.
    Strings boxes;  // the first boxes shown, in order
    bool runs;
};

class ScreenChecks : public RunChecks, public ::testing::WithParamInterface<ScreenCase> {
protected:
    // The fixed date is not part of the fixture and would carry over into later tests. TearDown is
    // reached even when an ASSERT has ended the test body.
    void TearDown() override { SetToday(0); }
};

TEST_P(ScreenChecks, InTheirOrder) {
    const ScreenCase& c = GetParam();
    SetToday(MakeDate(2024, 5, 10));
    Build();
    f.mark({"Inbox", "Archive"});
    c.setup(f);
    f.box.clearRecord();
    for (int a : c.answers) f.box.queue(a);
    w->cmdRun.userClick();
    const Strings shown = f.texts();
    ASSERT_GE(shown.size(), c.boxes.size()) << (shown.empty() ? "" : shown.back());
    EXPECT_EQ(Strings(shown.begin(), shown.begin() + static_cast<long>(c.boxes.size())), c.boxes);
    EXPECT_EQ(!f.world.log.empty(), c.runs);
    if (!c.runs) {
        EXPECT_EQ(shown.size(), c.boxes.size());
    }
    if (!c.runs && f.box.boxes().back().style == kCritical) {
        EXPECT_EQ(f.box.boxes().back().text, c.boxes.back());
    }
    ExpectIdle();
}

// The order matters: ticking Turbo clears the type filter, so the filter has to be ticked
// afterwards to be left on. No type is chosen, which would normally stop the run.
void TurboWithTypeProblem(CleanFixture& f) {
    f.w->chkTurbo.setValue(1);
    f.w->chkSelectType.setValue(1);  // left over: Turbo's question replaces the check
}

INSTANTIATE_TEST_SUITE_P(
    Clean, ScreenChecks,
    ::testing::Values(
        ScreenCase{"TurboYes",
                   TurboWithTypeProblem,
                   {ui::vbOK, ui::vbYes},
                   {kCount4, kTurboCaution, "4 items were deleted."},
                   true},
        ScreenCase{"TurboNo", TurboWithTypeProblem, {ui::vbOK, ui::vbNo}, {kCount4, kTurboCaution}, false},
        ScreenCase{"DeleteFoldersNo",
                   [](CleanFixture& f) {
                       f.w->trvFolders.userToggleCheck(f.node("Inbox"));  // a default folder
                       f.box.queue(ui::vbNo);                             // keep the mark
                       f.w->chkDeleteFolders.setValue(1);
                       ASSERT_EQ(f.w->chkDeleteFolders.Value(), 1);
                   },
                   {ui::vbOK, ui::vbNo},
                   {CountText("1 folder identified for deletion."), kFoldersCaution},
                   false},
        ScreenCase{"PermanentNo",
                   [](CleanFixture& f) { f.w->chkPermanentDelete.setValue(1); },
                   {ui::vbOK, ui::vbNo},
                   {kCount4, kPermanentQuestion},
                   false},
        ScreenCase{"PermanentYes",
                   [](CleanFixture& f) { f.w->chkPermanentDelete.setValue(1); },
                   {ui::vbOK, ui::vbYes},
                   {kCount4, kPermanentQuestion, "4 items were deleted."},
                   true},
        ScreenCase{"CutOffTodayAsks",
                   [](CleanFixture& f) {
                       f.w->dtpCutoffDate.setValue(MakeDate(2024, 5, 10));
                       f.w->chkSelectDate.setValue(1);
                   },
                   {ui::vbOK, ui::vbNo},
                   {kCount4,
                    "Selecting the date 2024-05-10 may result in all items in selected folders being "
                    "deleted.  Continue?"},
                   false},
        ScreenCase{"CutOffYesterdayDoesNotAsk",
                   [](CleanFixture& f) {
                       f.w->dtpCutoffDate.setValue(MakeDate(2024, 5, 9));
                       f.w->chkSelectDate.setValue(1);
                   },
                   {ui::vbOK},
                   {kCount4, "4 items were moved to the \"Deleted Items\" folder."},
                   true},
        ScreenCase{"SubjectRequired",
                   [](CleanFixture& f) {
                       f.w->txtSelectSubject.setText("   ");
                       f.w->chkSelectSubject.setValue(1);
                   },
                   {ui::vbOK},
                   {kCount4, "Subject required!"},
                   false}),
    [](const auto& i) { return std::string(i.param.name); });

// Rows picked with the mouse override the filter, so a type filter with no
// type can still leave rows to clean: the check refuses it.
TEST_F(RunChecks, TypeWithoutABoxStartsOnALineOfItsOwn) {
    for (bool subjectToo : {false, true}) {
        SCOPED_TRACE(subjectToo);
        // A window of its own for each round, as the options and picked rows of the first would
        // carry over into the second.
        CleanFixture g;
        g.inbox->AddMail(2);
        auto& w = g.load();
        g.mark({"Inbox"});
        w.chkSelectByRow.setValue(1);
        w.chkSelectType.setValue(1);
        if (subjectToo) {
            w.txtSelectSubject.setText("");
            w.chkSelectSubject.setValue(1);
        }
        // A type filter without a type lets nothing through, so no row is selected until the mouse
        // range picks two.
        ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 0);
        w.rowMarking.Mark_And_Unmark_Selected_Range(1, 2);
        w.options.Enable_Command_Buttons();  // as the mouse release does
        ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 2);
        const Strings shown = g.run({ui::vbOK});
        // Each problem adds its own text, and the one about the type begins with a line break.
        // Alone it therefore starts with an empty line; after "Subject required!" it stands on the
        // second line.
        const std::string problem = std::string(subjectToo ? "Subject required!" : "") + kNl + "No item type selected!";
        ASSERT_EQ(shown, (Strings{CountText("2 items identified for cleaning"), problem}));
        EXPECT_EQ(g.box.boxes().back().style, kCritical);
        EXPECT_TRUE(g.world.log.empty());
    }
}

std::string Overflow(const std::string& cur, const std::string& sel, const std::string& sum) {
    return "Deleted Items Folder Overflow: \r\n\r\n     Deleted Items Folder:\t" + cur +
           "\r\n     Selected total:\t\t" + sel + "\r\n     Combined:\t\t" + sum +
           "\r\n     Total Allowed:\t\t 16383\r\n\r\nYou must either: \r\n   - Delete items from the Deleted Items "
           "Folder OR \r\n   - Select fewer items to delete OR \r\n   - Check the Permanent Delete box";
}

TEST(DeletedItemsCapacity, OverflowRefusesTheRunUnlessPermanent) {
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        CleanFixture f;
        f.inbox->AddMail(400);
        auto& w = f.load();
        // Added after loading, so the window's own records know nothing of these mails. The number
        // in the message can only come from asking the folder at the time of the run.
        f.bin->AddMail(16000, "Bin ");  // counted live
        f.mark({"Inbox"});
        if (permanent) w.chkPermanentDelete.setValue(1);
        // With Permanent Delete nothing goes into the bin, so the limit doesn't apply and the next
        // box is the ordinary question. It is answered with No, which keeps the log empty in both
        // rounds.
        const Strings shown = f.run({ui::vbOK, ui::vbNo});
        const std::string count = CountText("400 items in 1 folder identified for cleaning.");
        if (permanent) {
            EXPECT_EQ(shown, (Strings{count, kPermanentQuestion}));
        } else {
            EXPECT_EQ(shown, (Strings{count, Overflow("16000", "400", "16400")}));
            EXPECT_EQ(f.box.boxes()[1].style, kCritical);
        }
        EXPECT_TRUE(f.world.log.empty());
        EXPECT_EQ(w.cmdRun.Caption(), "&Clean");
    }
}

TEST(DeletedItemsCapacity, ExactlyFullIsAllowed) {
    CleanFixture f;
    f.inbox->AddMail(3);
    auto& w = f.load();
    // 16380 in the bin and 3 to move make 16383, exactly the limit. Only a larger sum is refused.
    f.bin->AddMail(16380, "Bin ");
    f.mark({"Inbox"});
    const Strings shown = f.run({ui::vbOK});
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], "3 items were moved to the \"Deleted Items\" folder.");
    EXPECT_EQ(f.bin->items.size(), 16383u);
    (void)w;
}

// A store without a Deleted Items folder gets one on its first move, and
// that new folder is held to the same limit.
TEST(DeletedItemsCapacity, StoreWithoutDeletedItemsIsHeldToTheLimitToo) {
    // The limit itself and one above it. A bin that doesn't exist yet counts as holding 0, so the
    // selection alone decides.
    for (int items : {16383, 16384}) {
        SCOPED_TRACE(items);
        CleanFixture f;
        // Has to happen before loading, so that the window never sees a Deleted Items folder in
        // this store.
        f.store->subs.erase(f.store->subs.begin());  // no Deleted Items
        f.inbox->AddMail(items);
        auto& w = f.load();
        f.mark({"Inbox"});
        const Strings shown = f.run({ui::vbOK, ui::vbOK, ui::vbOK});
        ASSERT_GE(shown.size(), 2u);
        if (items > 16383) {
            EXPECT_EQ(shown[1], Overflow("0", "16384", "16384"));
            EXPECT_TRUE(f.world.log.empty());
        } else {
            EXPECT_NE(shown[1].find("Overflow"), 0u);
        }
        (void)w;
    }
}

struct ResultCase {
    const char* name;
    // Mails in Inbox; 0 for the cases that delete folders.
    int inboxItems;
    std::function<void(CleanFixture&)> setup;
    std::vector<int> answers;
    std::string result;
};

class ResultMessages : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultMessages, SingularAndPlural) {
    const ResultCase& c = GetParam();
    CleanFixture f;
    f.inbox->AddMail(c.inboxItems);
    // A folder with one child gives the two folder cases something to delete: the child alone, or
    // the parent with it.
    f.store->AddFolder("Old")->AddFolder("Older");
    auto& w = f.load();
    c.setup(f);
    f.box.clearRecord();
    for (int a : c.answers) f.box.queue(a);
    w.cmdRun.userClick();
    const Strings shown = f.texts();
    ASSERT_FALSE(shown.empty());
    // Searched for instead of taken from a fixed place, as the number of questions before the
    // result differs from case to case.
    auto it = std::find(shown.begin(), shown.end(), c.result);
    ASSERT_NE(it, shown.end()) << shown.back();
    // The texts and the box records run in step, so the position of the text is also that of its
    // style.
    EXPECT_EQ(f.box.boxes()[static_cast<size_t>(it - shown.begin())].style, ui::vbOKOnly | ui::vbInformation);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Not all items could be deleted"), 0);
}

INSTANTIATE_TEST_SUITE_P(Clean, ResultMessages,
                         ::testing::Values(ResultCase{"OneMoved",
                                                      1,
                                                      [](CleanFixture& f) { f.mark({"Inbox"}); },
                                                      {ui::vbOK},
                                                      "1 item was moved to the \"Deleted Items\" folder."},
                                           ResultCase{"OneDeleted",
                                                      1,
                                                      [](CleanFixture& f) {
                                                          f.mark({"Inbox"});
                                                          f.w->chkPermanentDelete.setValue(1);
                                                      },
                                                      {ui::vbOK, ui::vbYes},
                                                      "1 item was deleted."},
                                           ResultCase{"TwoDeletedByTurbo",
                                                      2,
                                                      [](CleanFixture& f) {
                                                          f.mark({"Inbox"});
                                                          f.w->chkTurbo.setValue(1);
                                                      },
                                                      {ui::vbOK, ui::vbYes},
                                                      "2 items were deleted."},
                                           ResultCase{"NoneProcessed",
                                                      2,
                                                      [](CleanFixture& f) {
                                                          f.mark({"Inbox"});
                                                          f.w->chkConfirmFolders.setValue(1);
                                                      },
                                                      {ui::vbOK, ui::vbNo},
                                                      "No items were processed."},
                                           ResultCase{"OneFolder",
                                                      0,
                                                      [](CleanFixture& f) {
                                                          f.w->chkDeleteFolders.setValue(1);
                                                          f.mark({"Old/Older"});
                                                      },
                                                      {ui::vbOK, ui::vbYes},
                                                      "1 folder was deleted."},
                                           ResultCase{"TwoFolders",
                                                      0,
                                                      [](CleanFixture& f) {
                                                          f.w->chkDeleteFolders.setValue(1);
                                                          f.mark({"Old"});  // marks its sub-folder too
                                                      },
                                                      {ui::vbOK, ui::vbYes},
                                                      "2 folders were deleted."}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RunEnd, FailedItemReportsBeforeTheResult) {
    CleanFixture f;
    f.inbox->AddMail(3);
    auto& w = f.load();
    f.mark({"Inbox"});
    const std::string locked = f.inbox->items[1]->entryId;
    f.world.beforeChange = [&](const std::string& op) {
        if (op == "Delete " + locked) throw AppError(ErrNo::IoFailure, "FakeStore", "locked");
    };
    const Strings shown = f.run({ui::vbOK});
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[1], "Not all items could be deleted");
    EXPECT_EQ(f.box.boxes()[1].style, kCritical);
    EXPECT_EQ(shown[2], "2 items were moved to the \"Deleted Items\" folder.");
    EXPECT_EQ(CleanFixture::subjects(*f.inbox), Strings{"Mail 2"});
    EXPECT_FALSE(w.plan.CleaningInProgress);
}

// An error that ends the run must not leave the window with only Cancel.
TEST(RunEnd, ErrorThatEndsTheRunRestoresTheWindow) {
    CleanFixture f;
    f.inbox->AddMail(3);
    auto& w = f.load();
    f.mark({"Inbox"});
    w.chkTurbo.setValue(1);
    f.pump.at(1, [&] { f.inbox->failCount = true; });
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    f.inbox->failCount = false;
    ASSERT_GE(shown.size(), 3u);
    EXPECT_NE(shown[2].find("count cannot be read"), std::string::npos) << shown[2];
    EXPECT_FALSE(w.plan.CleaningInProgress);
    EXPECT_EQ(w.cmdRun.Caption(), "&Clean");
    EXPECT_TRUE(w.trvFolders.Enabled());
    EXPECT_TRUE(w.mnuUnmark.Enabled());
    EXPECT_TRUE(w.grdItems.Redraw());
    EXPECT_EQ(f.inbox->items.size(), 3u);
}

}  // namespace
