#include <gtest/gtest.h>

#include <functional>

#include "clean/CleanFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

const int kCritical = ui::vbOKOnly | ui::vbCritical;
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
        EXPECT_FALSE(w->CleaningInProgress);
        EXPECT_EQ(w->cmdRun.Caption(), "&Clean");
        EXPECT_TRUE(w->mnuUnmark.Enabled());
        EXPECT_TRUE(w->trvFolders.Enabled());
    }
};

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
    c.setup(f);
    const Strings shown = f.run({ui::vbCancel});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], c.message);
    EXPECT_EQ(f.box.boxes()[0].style, c.style);
    EXPECT_EQ(shown.size(), 1u);  // Cancel, or OK only: no run
    EXPECT_TRUE(f.world.log.empty());
    ExpectIdle();
    (void)w;
}

INSTANTIATE_TEST_SUITE_P(
    Clean, CountMessages,
    ::testing::Values(
        CountCase{"NothingInTwoFolders", [](CleanFixture& f) { f.mark({"Empty1", "Empty2"}); },
                  "0 items in 2 folders identified for cleaning.", ui::vbOKOnly},
        CountCase{"OneItemOneFolder", [](CleanFixture& f) { f.mark({"Inbox"}); },
                  CountText("1 item in 1 folder identified for cleaning."), ui::vbOKCancel},
        CountCase{"FourItemsTwoFolders", [](CleanFixture& f) { f.mark({"Inbox", "Archive"}); },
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
                      f.w->FolderData.Reset_Folder_Node(f.w->TagIndex(f.node("Archive")));
                  },
                  CountText("1 item in 2 folders identified for cleaning." + kNotLoaded), ui::vbOKCancel},
        CountCase{"NotLoadedButNothingCounted",
                  [](CleanFixture& f) {
                      f.mark({"Archive"});
                      f.w->FolderData.Reset_Folder_Node(f.w->TagIndex(f.node("Archive")));
                  },
                  "0 items in 1 folder identified for cleaning.", ui::vbOKOnly}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RunChecks, RowModeCountsMarkedRowsAndReportsTheMove) {
    auto& w = Build();
    f.mark({"Archive"});
    w.chkSelectByRow.setValue(1);
    ASSERT_EQ(w.rowMarking.Get_Rows_Selected_Count(0), 3);
    const Strings shown = f.run({ui::vbOK});
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], CountText("3 items identified for cleaning"));
    EXPECT_EQ(shown[1], "3 items were moved to the \"Deleted Items\" folder.");
    EXPECT_EQ(f.box.boxes()[1].style, ui::vbOKOnly | ui::vbInformation);
    EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"Old 3", "Old 2", "Old 1"}));
    ExpectIdle();
}

}  // namespace
