/*
 * Checks the option boxes of the window: their starting state, which controls the rules enable,
 * when the Clean button can be used, and what a reset does. Each test calls Build first, which
 * fills a fake store and runs the window's start-up steps by hand; the helpers then find folders
 * and boxes by name. The expected states cover whole groups of controls, so one enabled by mistake
 * fails as well as one disabled by mistake.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Postfach with Inbox(3) and Archive(3) > 2023(4).
struct OptionsTest : ::testing::Test {
    WindowFixture f;
    // Null until Build has run; the helpers below dereference it without checking.
    frmRemoveItems* w = nullptr;

    frmRemoveItems& Build() {
        auto store = AddStore(f.world, "Postfach");
        auto inbox = store->AddFolder("Inbox");
        inbox->AddMail(3);
        auto archive = store->AddFolder("Archive");
        archive->AddMail(3);
        archive->AddFolder("2023")->AddMail(4);
        // Set before the window is made, so that the start-up steps find a default Inbox.
        f.world.defaultInbox = inbox;
        f.box.autoOk = true;
        w = &f.make();
        EXPECT_TRUE(w->startUp.Start_Outlook());
        // The order counts: the two steps after this one work on the tree it builds.
        w->tree.Build_Folder_Tree();
        w->tree.Assigne_Deleted_Items_Folders();
        w->tree.Set_Start_Folder();
        w->options.Load_Tooltips();
        return *w;
    }
    // Searches the nodes in index order and returns the first match. Nodes without a folder are
    // skipped, and an unknown name throws, so a typo does not pass as a missing feature.
    ui::TreeNode& NodeNamed(const std::string& name) {
        for (int i = 1; i <= w->trvFolders.Count(); ++i) {
            ui::TreeNode& n = w->trvFolders.Nodes(i);
            if (w->cache.RecordOf(n).Folder && w->cache.RecordOf(n).Folder->Name() == name) return n;
        }
        throw std::runtime_error("no folder " + name);
    }
    ui::CheckBox& Box(const std::string& name) {
        for (ui::CheckBox* b : w->OptionBoxes())
            if (b->Name == name) return *b;
        throw std::runtime_error("no box " + name);
    }
    // Every control whose enabled state the rules decide, by name.
    std::map<std::string, ui::Control*> RuledControls() {
        std::map<std::string, ui::Control*> m;
        for (ui::CheckBox* b : w->OptionBoxes()) m[b->Name] = b;
        m["dtpCutoffDate"] = &w->dtpCutoffDate;
        m["txtSelectSubject"] = &w->txtSelectSubject;
        return m;
    }
};

// The controls that belong to the date, subject and type filters. Those filters are off at the
// start, so these ten are disabled by default.
const std::set<std::string> kDetails{"dtpCutoffDate", "txtSelectSubject", "chkMatchCase", "chkMatchWord",
                                     "chkType(43)",   "chkType(26)",      "chkType(44)",  "chkType(40)",
                                     "chkType(48)",   "chkType(42)"};
TEST_F(OptionsTest, CaptionsValuesAndTipsAsDesigned) {
    auto& w = Build();
    EXPECT_EQ(w.chkPermanentDelete.Caption(), "&Permanent Delete ");
    EXPECT_EQ(w.chkType(42)->Caption(), "Journals");
    EXPECT_EQ(w.chkType(44)->Caption(), "Notes");
    EXPECT_EQ(w.dtpCutoffDate.ToolTipText(),
              "Click drop down box to pick date or \r\nuse arrow keys to change date then press <Tab> or <Enter> to "
              "change filter.");
    EXPECT_EQ(w.chkType(43)->ToolTipText(), "");
    EXPECT_EQ(w.lblFilterOptions.ToolTipText(), "Options controlling which records are deleted.");
    const std::set<std::string> onAtStart{"chkShowSelectedItems", "chkShowUnselectedItems", "chkSelectUnread"};
    // Each box is compared with the three that start on; the others must be 0.
    for (ui::CheckBox* b : w.OptionBoxes()) EXPECT_EQ(b->Value(), onAtStart.count(b->Name) ? 1 : 0) << b->Name;
    // Before any rule has run, the detail controls already follow their boxes.
    for (auto& [name, c] : RuledControls()) EXPECT_EQ(c->Enabled(), !kDetails.count(name)) << name;
}

// One row of the table: the boxes to tick, in that order, and the full set of controls that must
// then be disabled. Whatever is not named in the set must be enabled.
struct EnableCase {
    const char* name;
    std::vector<const char*> checked;
    std::set<std::string> disabled;
};
class Enablement : public OptionsTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(Enablement, FollowsTheRulesAndKeepsValues) {
    auto& w = Build();
    f.markAllLoaded();  // Select By Row refuses folders still loading
    // Setting a value runs the box's own handler, which can change other boxes, so the order of
    // the list matters.
    for (const char* name : GetParam().checked) Box(name).setValue(1);
    w.options.Enable_Check_Boxes();
    for (auto& [name, c] : RuledControls()) EXPECT_EQ(c->Enabled(), !GetParam().disabled.count(name)) << name;
    // Disabling a box must not untick it: a filter that Turbo locks keeps its value.
    for (const char* name : GetParam().checked) EXPECT_EQ(Box(name).Value(), 1) << name;
}

// Takes the set by value, so adding to it leaves kDetails as it was for the other cases.
std::set<std::string> With(std::set<std::string> s, std::initializer_list<const char*> more) {
    for (const char* m : more) s.insert(m);
    return s;
}

// The case names become part of the test names, so they must be unique and free of spaces. In the
// last case the date and subject filters are ticked, which frees the date, the text and the two
// match boxes; the type filter is not, so its six boxes stay in the disabled set.
INSTANTIATE_TEST_SUITE_P(
    Cases, Enablement,
    ::testing::Values(
        EnableCase{"Defaults", {}, kDetails},
        EnableCase{"Turbo",
                   {"chkTurbo"},
                   With(kDetails, {"chkSelectByRow", "chkDeleteFolders", "chkPermanentDelete", "chkConfirmItems",
                                   "chkSelectUnread", "chkSelectDate", "chkSelectSubject", "chkSelectType"})},
        EnableCase{"SelectByRow",
                   {"chkSelectByRow"},
                   With(kDetails, {"chkMarkSubFolders", "chkTurbo", "chkDeleteFolders", "chkShowSelectedItems",
                                   "chkShowUnselectedItems", "chkConfirmFolders"})},
        EnableCase{"SelectByRowWithAllFolders",
                   {"chkSelectByRow", "chkShowAllFolders"},
                   With(kDetails, {"chkTurbo", "chkDeleteFolders", "chkShowSelectedItems", "chkShowUnselectedItems"})},
        EnableCase{"DeleteFolders",
                   {"chkDeleteFolders"},
                   With(kDetails,
                        {"chkMarkSubFolders", "chkCollapseFolders", "chkSelectByRow", "chkTurbo", "chkPermanentDelete",
                         "chkConfirmItems", "chkSelectUnread", "chkSelectDate", "chkSelectSubject", "chkSelectType"})},
        EnableCase{"FilterDetailsFollowTheirBoxes", {"chkSelectDate", "chkSelectSubject", "chkSelectType"}, {}},
        // Turbo first: its own handler would switch the filters off.
        EnableCase{"TurboLocksFiltersButNotTheirDetails",
                   {"chkTurbo", "chkSelectDate", "chkSelectSubject"},
                   {"chkSelectByRow", "chkDeleteFolders", "chkPermanentDelete", "chkConfirmItems", "chkSelectUnread",
                    "chkSelectDate", "chkSelectSubject", "chkSelectType", "chkType(43)", "chkType(26)", "chkType(44)",
                    "chkType(40)", "chkType(48)", "chkType(42)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What counts as marked depends on the mode: folders normally, rows of the grid with Select By
// Row.
TEST_F(OptionsTest, CleanButtonFollowsMarkedFoldersOrMarkedRows) {
    auto& w = Build();
    w.options.Enable_Command_Buttons();
    EXPECT_FALSE(w.cmdRun.Enabled());
    EXPECT_FALSE(w.mnuUnmark.Enabled());
    NodeNamed("Inbox").setChecked(true);
    w.options.Enable_Command_Buttons();
    EXPECT_TRUE(w.cmdRun.Enabled());
    EXPECT_TRUE(w.mnuUnmark.Enabled());

    f.markAllLoaded();  // Select By Row refuses folders still loading
    w.chkSelectByRow.setValue(1);
    // Stops here if the box refused the change; the checks below would otherwise test the folder
    // mode again.
    ASSERT_EQ(w.chkSelectByRow.Value(), 1);
    w.options.Enable_Command_Buttons();
    EXPECT_FALSE(w.cmdRun.Enabled());  // no row is marked yet
    // Inbox is still marked, so there is something to unmark even though nothing can be cleaned.
    EXPECT_TRUE(w.mnuUnmark.Enabled());
    w.grdItems.AddItem("003-00001");
    w.grdItems.setRowData(1, 3);
    // A "1" in column 1 is what marks the row; the row itself was added just above.
    w.grdItems.setTextMatrix(1, 1, "1");
    w.options.Enable_Command_Buttons();
    EXPECT_TRUE(w.cmdRun.Enabled());
}

// Sets the in-progress flag by hand, so no cleaning runs and the state can be examined at leisure.
// The button stays enabled because it now serves as Cancel.
TEST_F(OptionsTest, DuringCleaningOnlyTheButtonReacts) {
    auto& w = Build();
    NodeNamed("Inbox").setChecked(true);
    w.plan.CleaningInProgress = true;
    w.options.Enable_All_Controls();
    auto onlyButton = [&](const char* when) {
        for (ui::Control* c : w.AllControls()) EXPECT_EQ(c->Enabled(), c == &w.cmdRun) << c->Name << " " << when;
    };
    onlyButton("at the start");
    EXPECT_EQ(w.cmdRun.Caption(), "&Cancel");

    // Handlers that run meanwhile leave the state alone.
    w.chkMatchCase.setValue(1);
    // Both would normally enable controls again from the option values; while the flag is set they
    // must not.
    w.options.Enable_Check_Boxes();
    w.options.Enable_Command_Buttons();
    onlyButton("after the handlers");
    // From here on the test acts as the user would: clicks on disabled controls must change
    // nothing and run no handler.
    w.chkTurbo.userToggle();
    EXPECT_EQ(w.chkTurbo.Value(), 0);
    int unmarks = 0;
    w.mnuUnmark.Click = [&] { ++unmarks; };
    w.mnuUnmark.userClick();
    EXPECT_EQ(unmarks, 0);
    w.trvFolders.userToggleCheck(NodeNamed("Archive"));
    EXPECT_FALSE(NodeNamed("Archive").Checked());

    w.plan.CleaningInProgress = false;
    w.options.Enable_All_Controls();
    EXPECT_EQ(w.cmdRun.Caption(), "&Clean");
    EXPECT_TRUE(w.cmdRun.Enabled());
    EXPECT_TRUE(w.trvFolders.Enabled());
    // Enabled again because the Inbox was marked before the cleaning started and still is.
    EXPECT_TRUE(w.mnuUnmark.Enabled());
    EXPECT_TRUE(w.chkMatchCase.Enabled() == false);  // the subject criterion is off
}

// Changes eight boxes, six switched on and two switched off that start on, and expects the reset
// to run exactly those eight handlers.
TEST_F(OptionsTest, ResetRunsEveryChangedBoxsHandlerInOrder) {
    auto& w = Build();
    for (const char* name : {"chkMarkSubFolders", "chkCollapseFolders", "chkPermanentDelete", "chkSelectSubject",
                             "chkMatchCase", "chkType(42)"})
        Box(name).setValue(1);
    w.chkShowSelectedItems.setValue(0);
    w.chkSelectUnread.setValue(0);
    w.txtSelectSubject.setText("invoice");
    // A marked folder with items below a collapsed branch: the Collapse box's handler reopens it.
    NodeNamed("2023").setChecked(true);
    w.trvFolders.userExpand(NodeNamed("Archive"), false);
    ASSERT_FALSE(NodeNamed("Archive").Expanded());

    std::vector<std::string> ran;
    for (ui::CheckBox* b : w.OptionBoxes()) {
        // The old handler is copied into `inner` before the new one replaces it, so the real work
        // still happens after the name is noted. Wrapping only now keeps the clicks of the set-up
        // out of the list.
        b->Click = [b, &ran, inner = b->Click] {
            ran.push_back(b->Name);
            if (inner) inner();
        };
    }
    w.mnuResetOptions.userClick();

    // The order is that of the window's boxes, not that of the changes: chkShowSelectedItems was
    // changed after the first six but comes third. Boxes already at their default do not appear.
    EXPECT_EQ(ran, (std::vector<std::string>{"chkMarkSubFolders", "chkCollapseFolders", "chkShowSelectedItems",
                                             "chkPermanentDelete", "chkSelectUnread", "chkSelectSubject",
                                             "chkMatchCase", "chkType(42)"}));
    EXPECT_TRUE(NodeNamed("Archive").Expanded());
    EXPECT_EQ(w.txtSelectSubject.Text(), "");
    EXPECT_FALSE(w.txtSelectSubject.Enabled());
    // A disabled subject field takes the form's colour, so it does not look ready for input.
    EXPECT_EQ(w.txtSelectSubject.BackColor(), w.form.BackColor());
    const std::set<std::string> onAtStart{"chkShowSelectedItems", "chkShowUnselectedItems", "chkSelectUnread"};
    for (ui::CheckBox* b : w.OptionBoxes()) EXPECT_EQ(b->Value(), onAtStart.count(b->Name) ? 1 : 0) << b->Name;
    // Drawing of the grid must be on again after the reset, or the window would stop showing
    // changes.
    EXPECT_TRUE(w.grdItems.Redraw());
    EXPECT_TRUE(f.box.boxes().empty());
}

}  // namespace
