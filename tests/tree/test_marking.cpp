/*
 * Exercises the folder tree of the main window over a fake mail store: which folders may be
 * marked, what marking does to subfolders, and how branches open and close. Tests call Build()
 * first, which fills the fake world, starts the window and builds the tree; they then look nodes
 * up by path, set the check boxes and drive the tree through simulated user events. Results are
 * read back from the nodes, the window's cache and the recorded message boxes. Marks set with
 * setChecked() are only a starting position, since the marking rules run from the tree's events.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

const int kCritical = ui::vbOKOnly | ui::vbCritical;

// A record without a folder belongs to the synthetic root above several stores, so it gets the
// fixed name "Outlook" and can be used in paths like a folder.
std::string NameOf(frmRemoveItems& w, const ui::TreeNode& n) {
    const FolderRecord& r = w.cache.RecordOf(n);
    return r.Folder ? r.Folder->Name() : "Outlook";
}

// A node by its path of folder names ("Postfach/Archive/2023").
ui::TreeNode& Node(frmRemoveItems& w, const std::string& path) {
    // Descends one level per name, starting at the roots. With one store a path starts at the
    // store ("Postfach/Inbox"); with two it starts at the synthetic root ("Outlook/Second/Inbox").
    // The path must hold at least one name.
    std::stringstream ss(path);
    std::string part;
    std::vector<ui::TreeNode*> level = w.trvFolders.Roots();
    ui::TreeNode* cur = nullptr;
    while (std::getline(ss, part, '/')) {
        // Cleared at each level, so that a name not found throws below instead of leaving the
        // parent as the result.
        cur = nullptr;
        // The comparison is exact, which keeps "Inbox" and "inbox" apart; among equal names on one
        // level the last one wins.
        for (ui::TreeNode* n : level)
            if (NameOf(w, *n) == part) cur = n;
        if (!cur) throw std::runtime_error("no node " + path);
        level = cur->OrderedChildren();
    }
    return *cur;
}

// Postfach: Deleted Items, Inbox(3), inbox(1), Calendar(2, appointments),
// Archive(3) with 2023(4) > Q1(0), Deleted Items(1), Inbox(1).
// With a second store: Second with Deleted Items and Inbox(2).
struct MarkingTest : ::testing::Test {
    WindowFixture f;
    // Points to the window that f owns; null until Build() has run.
    frmRemoveItems* w = nullptr;
    std::shared_ptr<FakeFolder> archive;

    // Fills the fake world before the window starts, so the tree is built from the finished
    // folders. The item counts matter: tests compare them with node texts such as "(3)" and "(9)",
    // and rely on Q1 being empty.
    frmRemoveItems& Build(bool twoStores = false, int deepChain = 0) {
        auto store = AddStore(f.world, "Postfach");
        store->AddMail(2);
        auto inbox = store->AddFolder("Inbox");
        inbox->AddMail(3);
        store->AddFolder("inbox")->AddMail(1);
        store->AddFolder("Calendar", 1)->AddMail(2);
        archive = store->AddFolder("Archive");
        archive->AddMail(3);
        auto y2023 = archive->AddFolder("2023");
        y2023->AddMail(4);
        y2023->AddFolder("Q1");
        archive->AddFolder("Deleted Items")->AddMail(1);
        archive->AddFolder("Inbox")->AddMail(1);
        // Adds "Deep" with a chain of deepChain nested folders named "d" of one mail each. A value
        // of 10000 gives 10001 folders, as Deep itself counts too. It comes last in the store, so
        // the end of the chain is also the last node of the tree.
        if (deepChain > 0) {
            auto d = store->AddFolder("Deep");
            for (int i = 0; i < deepChain; ++i) {
                d = d->AddFolder("d");
                d->AddMail(1);
            }
        }
        if (twoStores) AddStore(f.world, "Second")->AddFolder("Inbox")->AddMail(2);
        f.world.defaultInbox = inbox;
        f.box.autoOk = true;
        w = &f.make();
        // The order matters: the tree needs a started connection, and the Deleted Items and start
        // folder steps work on nodes that must already exist.
        EXPECT_TRUE(w->startUp.Start_Outlook());
        w->tree.Build_Folder_Tree();
        w->tree.Assigne_Deleted_Items_Folders();
        w->tree.Set_Start_Folder();
        // Sets only the overall flag. The Loaded flag of each record stays false, so a test that
        // needs loaded folders calls markAllLoaded() or sets the flags itself.
        w->cache.AllFoldersLoaded = true;
        return *w;
    }
    ui::TreeNode& N(const std::string& path) { return Node(*w, path); }
};

// How the user touches the node: Toggle clicks its check box, Click only its name, and KeyToggle
// uses the space bar.
enum class Act { Toggle, Click, KeyToggle };

// One user action and its expected outcome. The two option boxes and preChecked describe the state
// beforehand; checkedAfter is the state of the acted-on node, which after a refusal must be what
// it was before the action.
struct RuleCase {
    const char* name;
    bool twoStores;
    int deleteFolders, permanentDelete;
    std::vector<const char*> preChecked;
    const char* path;
    Act act;
    const char* message;  // nullptr: allowed
    bool checkedAfter;
};

class MarkingRules : public MarkingTest, public ::testing::WithParamInterface<RuleCase> {};

// Sets the options and marks, performs one action, then checks the box text, the check mark and
// the current node. A refusal has to restore the check mark and leave the current node alone; an
// allowed action has to make the node current without a message.
TEST_P(MarkingRules, RefuseWithTheirMessageOrAllow) {
    const RuleCase& c = GetParam();
    auto& w = Build(c.twoStores);
    w.chkDeleteFolders.setValue(c.deleteFolders);
    w.chkPermanentDelete.setValue(c.permanentDelete);
    // Set directly on the nodes, so that preparing a case cannot itself trigger a rule and record
    // a message.
    for (const char* p : c.preChecked) N(p).setChecked(true);
    const int currentBefore = w.cache.CurrentNodeIndex;
    ui::TreeNode& node = N(c.path);

    switch (c.act) {
        case Act::Toggle: w.trvFolders.userToggleCheck(node); break;
        case Act::Click: w.trvFolders.userClickNode(node); break;
        case Act::KeyToggle:  // space on the check box: the key release does the work
            // Replays the key press by hand: the box flips first, NodeCheck then reports the
            // change, and the release of key 32 (space) follows.
            node.setChecked(!node.Checked());
            w.trvFolders.NodeCheck(node);
            w.trvFolders.KeyUp(32, 0);
            break;
    }

    EXPECT_EQ(node.Checked(), c.checkedAfter);
    if (c.message) {
        // An assertion, because the next line reads the first box and needs it to exist.
        ASSERT_EQ(f.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(f.box.boxes()[0].style, kCritical);
        EXPECT_EQ(w.cache.CurrentNodeIndex, currentBefore);  // a refused change does nothing else
    } else {
        EXPECT_TRUE(f.texts().empty());
        EXPECT_EQ(w.cache.CurrentNodeIndex, node.Index());
    }
    // Both flags must be cleared after a refusal as well as after success, or a later release
    // would handle the same click again.
    EXPECT_FALSE(w.treeState.NodeClickPending);
    EXPECT_FALSE(w.treeState.NodeCheckPending);

    // The next release on empty space finds no pending click: nothing more is said.
    w.trvFolders.userReleaseNowhere();
    EXPECT_EQ(f.box.boxes().size(), c.message ? 1u : 0u);
}

// Taken from FolderMarking itself, so a reworded message needs no change in the cases below.
const char* R1 = FolderMarking::kDefaultFolderRule;
const char* R2 = FolderMarking::kRootFolderRule;
const char* R3 = FolderMarking::kDeletedItemsRule;
const char* R4 = FolderMarking::kParentMarkedRule;

// Cases come in contrasting groups, where one changed option or folder turns a refusal into
// permission. For example, "Inbox" is refused with Delete Folders on, yet allowed with it off, and
// "inbox" is allowed even with it on. In UnmarkBelowMarkedParent, Archive and 2023 start checked;
// unchecking 2023 is refused with R4, so it ends checked. Archive itself can be unchecked because
// its parent Postfach is not marked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkingRules,
    ::testing::Values(
        RuleCase{"DefaultFolderUnderDeleteFolders", false, 1, 0, {}, "Postfach/Inbox", Act::Toggle, R1, false},
        RuleCase{"DefaultFolderByKey", false, 1, 0, {}, "Postfach/Archive/Inbox", Act::KeyToggle, R1, false},
        RuleCase{"OtherLetterCaseIsNoDefault", false, 1, 0, {}, "Postfach/inbox", Act::Toggle, nullptr, true},
        RuleCase{"DefaultFolderWithoutDeleteFolders", false, 0, 0, {}, "Postfach/Inbox", Act::Toggle, nullptr, true},
        RuleCase{"MereClickOnStoreRoot", false, 1, 0, {}, "Postfach", Act::Click, R2, false},
        RuleCase{"CheckOnStoreRoot", false, 1, 0, {}, "Postfach", Act::Toggle, R2, false},
        RuleCase{"SyntheticRootAlwaysAllowed", true, 1, 0, {}, "Outlook", Act::Toggle, nullptr, true},
        RuleCase{"ClickOnStoreOfSeveral", true, 1, 0, {}, "Outlook/Second", Act::Click, R2, false},
        RuleCase{"DeepDeletedItems", false, 0, 0, {}, "Postfach/Archive/Deleted Items", Act::Toggle, R3, false},
        RuleCase{"DeletedItemsWithPermanentDelete",
                 false,
                 0,
                 1,
                 {},
                 "Postfach/Archive/Deleted Items",
                 Act::Toggle,
                 nullptr,
                 true},
        RuleCase{"UncheckingDeletedItems",
                 false,
                 0,
                 0,
                 {"Postfach/Deleted Items"},
                 "Postfach/Deleted Items",
                 Act::Toggle,
                 nullptr,
                 false},
        RuleCase{"UnmarkBelowMarkedParent",
                 false,
                 1,
                 0,
                 {"Postfach/Archive", "Postfach/Archive/2023"},
                 "Postfach/Archive/2023",
                 Act::Toggle,
                 R4,
                 true},
        RuleCase{"UnmarkTopLevelFolder",
                 false,
                 1,
                 0,
                 {"Postfach/Archive"},
                 "Postfach/Archive",
                 Act::Toggle,
                 nullptr,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Marking Archive reaches its whole branch, including the Deleted Items folder that refuses a
// direct toggle in the cases above. Unmarking is not symmetrical: it clears Archive alone,
// although the Mark Sub Folders box is still on.
TEST_F(MarkingTest, MarkSubFoldersMarksProtectedFoldersSilentlyAndKeepsThemOnUnmark) {
    auto& w = Build();
    w.chkMarkSubFolders.setValue(1);
    w.chkShowAllFolders.setValue(1);
    N("Postfach/Archive/Inbox").setChecked(true);
    // The values 7 and 5 are arbitrary but not zero, so a reset shows. Inbox is already marked and
    // must keep its 7; 2023 is newly marked and must drop from 5 to 0.
    w.cache.FolderData(w.cache.TagIndex(N("Postfach/Archive/Inbox"))).LastGridItem = 7;
    w.cache.FolderData(w.cache.TagIndex(N("Postfach/Archive/2023"))).LastGridItem = 5;

    w.trvFolders.userToggleCheck(N("Postfach/Archive"));

    EXPECT_TRUE(f.texts().empty());
    for (const char* p : {"Postfach/Archive", "Postfach/Archive/2023", "Postfach/Archive/2023/Q1",
                          "Postfach/Archive/Deleted Items", "Postfach/Archive/Inbox"}) {
        EXPECT_TRUE(N(p).Checked()) << p;
        EXPECT_TRUE(N(p).Bold()) << p;
    }
    EXPECT_TRUE(N("Postfach/Archive").Expanded());
    EXPECT_TRUE(N("Postfach/Archive/2023").Expanded());
    // Newly marked folders start their rows again; already marked ones keep theirs.
    EXPECT_EQ(w.cache.FolderData(w.cache.TagIndex(N("Postfach/Archive/2023"))).LastGridItem, 0);
    EXPECT_EQ(w.cache.FolderData(w.cache.TagIndex(N("Postfach/Archive/Inbox"))).LastGridItem, 7);
    // The Inbox beside Archive has the same name as the one below it, but lies outside the marked
    // branch.
    EXPECT_FALSE(N("Postfach/Inbox").Checked());

    w.trvFolders.userToggleCheck(N("Postfach/Archive"));
    EXPECT_FALSE(N("Postfach/Archive").Checked());
    EXPECT_TRUE(N("Postfach/Archive/2023").Checked());
    EXPECT_TRUE(N("Postfach/Archive/Deleted Items").Checked());
}

TEST_F(MarkingTest, RowModeKeepsOneFolderMarked) {
    auto& w = Build();
    f.markAllLoaded();  // Select By Row refuses folders still loading
    w.chkSelectByRow.setValue(1);
    // Proves that the box was not switched back off; otherwise the checks below would not be
    // testing row mode.
    ASSERT_EQ(w.chkSelectByRow.Value(), 1);
    w.trvFolders.userToggleCheck(N("Postfach/Inbox"));
    w.trvFolders.userToggleCheck(N("Postfach/Archive"));
    EXPECT_FALSE(N("Postfach/Inbox").Checked());
    EXPECT_TRUE(N("Postfach/Archive").Checked());
    EXPECT_EQ(w.cache.CurrentNodeIndex, N("Postfach/Archive").Index());

    // Showing all selected folders lifts the limit.
    w.chkShowAllFolders.setValue(1);
    w.trvFolders.userToggleCheck(N("Postfach/Archive/2023"));
    EXPECT_TRUE(N("Postfach/Archive").Checked());
    EXPECT_TRUE(N("Postfach/Archive/2023").Checked());
}

class FolderKindChange : public MarkingTest, public ::testing::WithParamInterface<int> {};

// Calendar was added with item type 1. Clicking it moves FolderKind from 0 to 1 when one folder is
// shown, but leaves it at 0 when all selected folders are shown; the current node moves in both
// cases.
TEST_P(FolderKindChange, AnotherFolderTypeChangesTheLayoutOnlyInOneFolderView) {
    const int showAll = GetParam();
    auto& w = Build();
    w.chkShowAllFolders.setValue(showAll);
    w.trvFolders.userClickNode(N("Postfach/Calendar"));
    EXPECT_EQ(w.treeState.FolderKind, showAll ? 0 : 1);
    EXPECT_EQ(w.cache.CurrentNodeIndex, N("Postfach/Calendar").Index());
}

INSTANTIATE_TEST_SUITE_P(ShowAllFolders, FolderKindChange, ::testing::Values(0, 1));

// Row mode has to unmark the former folder, so a stale current index makes the work under the
// mouse release fail. The tree has ten nodes, which puts 999 well out of range.
TEST_F(MarkingTest, FailureBelowTheReleaseIsReportedAndRedrawComesBack) {
    auto& w = Build();
    f.markAllLoaded();
    w.chkSelectByRow.setValue(1);
    ASSERT_EQ(w.chkSelectByRow.Value(), 1);
    w.cache.CurrentNodeIndex = 999;  // a node that is gone
    w.trvFolders.userToggleCheck(N("Postfach/Archive"));
    ASSERT_FALSE(f.box.boxes().empty());
    EXPECT_NE(f.texts()[0].find("trvFolders_MouseUp"), std::string::npos);
    // Redraw must be back on even on the failing path, or the grid would stay frozen after the
    // message.
    EXPECT_TRUE(w.grdItems.Redraw());
    EXPECT_EQ(w.es().depth(), 0);
}

// The state of the Collapse box, the one folder marked, and whether Archive is still open after
// the user tries to close it.
struct CollapseCase {
    const char* name;
    int collapseBox;
    const char* checked;
    bool staysOpen;
};
class CollapseMarked : public MarkingTest, public ::testing::WithParamInterface<CollapseCase> {};

// What counts is marked items, not marked folders: 2023 holds four mails and keeps Archive open,
// while the empty Q1 lets it close. With the Collapse box checked, even 2023 does not hold it
// open.
TEST_P(CollapseMarked, BranchWithMarkedItemsReopens) {
    const CollapseCase& c = GetParam();
    auto& w = Build();
    w.chkCollapseFolders.setValue(c.collapseBox);
    N(c.checked).setChecked(true);
    ui::TreeNode& archive = N("Postfach/Archive");
    // Opened first, so that the next step really is a collapse.
    w.trvFolders.userExpand(archive, true);
    w.trvFolders.userExpand(archive, false);
    EXPECT_EQ(archive.Expanded(), c.staysOpen);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollapseMarked,
                         ::testing::Values(CollapseCase{"MarkedItemsBelow", 0, "Postfach/Archive/2023", true},
                                           CollapseCase{"CollapseAllowed", 1, "Postfach/Archive/2023", false},
                                           CollapseCase{"MarkedFoldersEmpty", 0, "Postfach/Archive/2023/Q1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unchecking the box applies the rule at once to branches closed earlier. Archive opens because
// 2023 below it is marked and has four mails.
TEST_F(MarkingTest, UncheckingCollapseBoxReopensBranchesWithMarkedItems) {
    auto& w = Build();
    w.chkCollapseFolders.setValue(1);
    N("Postfach/Archive/2023").setChecked(true);
    N("Postfach/Archive/2023/Q1").setChecked(true);
    w.trvFolders.userExpand(N("Postfach/Archive"), false);
    w.chkCollapseFolders.setValue(0);
    EXPECT_TRUE(N("Postfach/Archive").Expanded());
    EXPECT_FALSE(N("Postfach/Archive/2023").Expanded());  // only an empty folder is marked below it
    // An open node shows only its own three items; a closed one shows the sum of its branch, as in
    // the next test.
    EXPECT_EQ(N("Postfach/Archive").Text(), "Archive - (3)");
}

class UnmarkFolders : public MarkingTest, public ::testing::WithParamInterface<int> {};

// Runs with the Collapse box off and on, because the command has to close branches in both
// settings and still leave the box as the user had it.
TEST_P(UnmarkFolders, LeavesNothingMarkedAndRestoresTheCollapseBox) {
    auto& w = Build();
    w.chkCollapseFolders.setValue(GetParam());
    for (const char* p : {"Postfach/Archive", "Postfach/Archive/2023", "Postfach/Archive/2023/Q1", "Postfach/Calendar"})
        N(p).setChecked(true);
    for (const char* p : {"Postfach/Archive", "Postfach/Archive/2023"}) N(p).setExpanded(true);
    // The marks above were set without tree events, so the menu and button states are brought up
    // to date by hand before the click.
    w.options.Enable_Command_Buttons();
    ASSERT_TRUE(w.mnuUnmark.Enabled());

    w.mnuUnmark.userClick();

    EXPECT_EQ(w.marking.Count_Selected_Nodes(), 0);
    EXPECT_EQ(w.chkCollapseFolders.Value(), GetParam());
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        // Top-level nodes are left out, as the store's node has to stay open; it is checked on its
        // own below.
        if (n.Parent()) {
            EXPECT_FALSE(n.Expanded()) << n.Text();
        }
        EXPECT_FALSE(n.Bold()) << n.Text();
    }
    EXPECT_TRUE(N("Postfach").Expanded());  // the selected Inbox stays in view
    // Closed, Archive shows its whole branch: 3 of its own, 4 in 2023, 0 in Q1, 1 in Deleted Items
    // and 1 in Inbox make 9.
    EXPECT_EQ(N("Postfach/Archive").Text(), "Archive - (9)");
    EXPECT_FALSE(w.mnuUnmark.Enabled());
    EXPECT_FALSE(w.cmdRun.Enabled());
    EXPECT_TRUE(f.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(CollapseBox, UnmarkFolders, ::testing::Values(0, 1));

// Calls the marking queries directly, on a tree with two stores. Both the synthetic root and each
// store below it count as root nodes, and the synthetic root, which has no folder, must be
// answered without failing. The steps build on each other's marks, so their order matters.
TEST_F(MarkingTest, Predicates) {
    auto& w = Build(true);
    EXPECT_TRUE(w.marking.Check_Root_Node(N("Outlook")));
    EXPECT_TRUE(w.marking.Check_Root_Node(N("Outlook/Second")));
    EXPECT_FALSE(w.marking.Check_Root_Node(N("Outlook/Second/Inbox")));
    EXPECT_TRUE(w.marking.Is_Deleted_Items_Folder(N("Outlook/Postfach/Archive/Deleted Items")));
    EXPECT_FALSE(w.marking.Is_Deleted_Items_Folder(N("Outlook")));

    ui::TreeNode& archive = N("Outlook/Postfach/Archive");
    archive.setChecked(true);
    EXPECT_TRUE(w.marking.Check_For_Unmarked_Child(archive));
    for (ui::TreeNode* c : archive.OrderedChildren()) c->setChecked(true);
    EXPECT_TRUE(w.marking.Check_For_Unmarked_Child(archive));  // Q1, two levels down
    N("Outlook/Postfach/Archive/2023/Q1").setChecked(true);
    EXPECT_FALSE(w.marking.Check_For_Unmarked_Child(archive));
    archive.setChecked(false);
    N("Outlook/Postfach/Archive/2023/Q1").setChecked(false);
    EXPECT_TRUE(w.marking.Check_For_Unmarked_Child(archive));  // 2023 is marked, Q1 is not

    // The three are 2023, Deleted Items and Inbox below Archive; Archive and Q1 have just been
    // unchecked.
    EXPECT_EQ(w.marking.Count_Selected_Nodes(), 3);
    EXPECT_FALSE(w.marking.Check_Selected_Folders());  // nothing is loaded yet
    // Only the records' own Loaded flags change here, which shows that the answer depends on them
    // and not on AllFoldersLoaded, already set by Build().
    for (int i = 1; i <= w.trvFolders.Count(); ++i) w.cache.RecordOf(w.trvFolders.Nodes(i)).Loaded = true;
    EXPECT_TRUE(w.marking.Check_Selected_Folders());
}

// The reset goes by ReloadPending, not by the check mark: Inbox is not checked here and is still
// reset, while Calendar, loaded but not pending, is left alone.
TEST_F(MarkingTest, ReloadResetsPendingFoldersButKeepsTheirDeletedItems) {
    auto& w = Build();
    ui::TreeNode& inbox = N("Postfach/Inbox");
    FolderRecord& rec = w.cache.RecordOf(inbox);
    const int32_t deletedItems = rec.DeletedItemsIndex;
    // Makes sure an index was really assigned; with 0 the comparison at the end would pass without
    // proving anything.
    ASSERT_GT(deletedItems, 0);
    rec.ReloadPending = true;
    rec.Loaded = true;
    rec.ItemCount = 3;
    inbox.setForeColor(w.cache.LoadedFolderColour);
    w.cache.RecordOf(N("Postfach/Calendar")).Loaded = true;

    w.marking.Reload_Marked_Folders();

    EXPECT_FALSE(rec.ReloadPending);
    EXPECT_FALSE(rec.Loaded);
    EXPECT_EQ(rec.ItemCount, 0);
    EXPECT_EQ(inbox.ForeColor(), w.cache.UnloadedFolderColour);
    // A second cleaning of this folder still needs its store's Deleted Items folder.
    EXPECT_EQ(rec.DeletedItemsIndex, deletedItems);
    EXPECT_TRUE(w.cache.RecordOf(N("Postfach/Calendar")).Loaded);
}

// A chain of 10000 nested folders would risk exhausting the stack if marking, searching or
// reopening called itself once per level.
TEST_F(MarkingTest, VeryDeepTreeIsMarkedWithoutRecursion) {
    auto& w = Build(false, 10000);
    w.chkMarkSubFolders.setValue(1);
    w.trvFolders.userToggleCheck(N("Postfach/Deep"));
    // Deep itself and the 10000 folders below it.
    EXPECT_EQ(w.marking.Count_Selected_Nodes(), 10001);
    EXPECT_FALSE(w.marking.Check_For_Unmarked_Child(N("Postfach/Deep")));
    // The last node is the innermost folder, so the search has to go down the whole chain to find
    // it unmarked.
    w.trvFolders.Nodes(w.trvFolders.Count()).setChecked(false);
    EXPECT_TRUE(w.marking.Check_For_Unmarked_Child(N("Postfach/Deep")));
    // The whole chain is open and stays open when the Collapse box is unchecked.
    w.chkCollapseFolders.setValue(1);
    // Unchecking is what triggers the pass over the branches, hence the box is checked first.
    w.chkCollapseFolders.setValue(0);
    EXPECT_TRUE(N("Postfach/Deep").Expanded());
    // The last node has no children, so the one before it is the deepest that can be open. Its
    // only child was unmarked above, yet it stays open: unchecking the box does not close
    // branches.
    EXPECT_TRUE(w.trvFolders.Nodes(w.trvFolders.Count() - 1).Expanded());
}

}  // namespace
