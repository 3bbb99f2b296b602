// The folder tree and its marking rules on their own, over the tree's
// library: the grid and the options panel above them are fakes that record
// what the tree asks of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "cache/LoadingView.h"
#include "support/ControlEnabling.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "support/StatusDisplay.h"
#include "support/frmMessageBox.h"
#include "testkit/FakeStore.h"
#include "tree/FolderGrid.h"
#include "tree/FolderMarking.h"
#include "tree/FolderTree.h"
#include "tree/TreeState.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

namespace quillon {
namespace {

// Each call becomes one line of text in the order it came, so a test can compare the whole run or
// search for one entry. Adding rows for folder 3 with mode "x", for example, records "add 3 x".
struct RecordingGrid : FolderGrid {
    std::vector<std::string> calls;
    void Set_Folder_Label(int32_t f) override { calls.push_back("label " + std::to_string(f)); }
    void Set_Grid_Columns() override { calls.push_back("columns"); }
    void Add_Folder_Rows(int32_t f, const std::string& mode) override {
        calls.push_back("add " + std::to_string(f) + " " + mode);
    }
    void Remove_Folder_Rows(int32_t f) override { calls.push_back("remove " + std::to_string(f)); }
    void Remove_All_Rows() override { calls.push_back("remove all"); }
    void Change_Folder_Rows(ui::TreeNode& n) override { calls.push_back("change " + n.Text()); }
    // The flag is written as a number, so a call with true and folder 4 records "mark 1 4".
    void Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t f) override {
        calls.push_back("mark " + std::to_string(byFolder) + " " + std::to_string(f));
    }
    void Reset_Sort_Order() override { calls.push_back("sort reset"); }
};

// Only requests for the command buttons are counted; the other two are accepted and leave no
// trace.
struct CountingOptions : ControlEnabling {
    int commandButtons = 0;
    void Enable_All_Controls() override {}
    void Enable_Check_Boxes() override {}
    void Enable_Command_Buttons() override { ++commandButtons; }
};

// The loader needs a view to be built at all. This one reports no unloaded checked node and drops
// the rows and node texts it is given.
struct NoView : LoadingView {
    void Set_Node_Text(ui::TreeNode&) override {}
    ui::TreeNode* Get_Next_Unloaded_Checked_Node() override { return nullptr; }
    void Add_Folder_Rows(int32_t, const std::string&) override {}
};

// The tree's parts, without a window.
struct TreeParts {
    testkit::FakeWorld world;
    ui::ScriptedMessageBox box;
    ui::ScriptedEventPump pump;
    PendingError err;
    // Members are initialised in the order they are declared, so whatever a later part is given
    // has to stand above it, as box and err do here. Keep that order when adding a part.
    ErrorStack es{box, err, "support"};
    RunHost host{box, pump};
    FolderCache cache;
    TreeState treeState;
    // Still empty while the parts below are initialised; the constructor body fills it before the
    // folder tree is built.
    std::shared_ptr<MailNamespace> ns;
    ui::TreeView trvFolders{"trvFolders"};
    ui::Grid grdItems{"grdItems"};
    ui::Label lblCurrentFolder{"lblCurrentFolder"};
    ui::StatusBar sbStatusBar{"sbStatusBar"};
    ui::CheckBox chkMarkSubFolders{"chkMarkSubFolders"}, chkCollapseFolders{"chkCollapseFolders"},
        chkShowAllFolders{"chkShowAllFolders"}, chkSelectByRow{"chkSelectByRow"},
        chkPermanentDelete{"chkPermanentDelete"}, chkDeleteFolders{"chkDeleteFolders"};
    ui::MenuItem mnuUnmark{"mnuUnmark"};
    frmMessageBox waitWindow;
    RecordingGrid grid;
    CountingOptions options;
    NoView view;
    StatusDisplay status{{.es = es, .host = host, .sbStatusBar = sbStatusBar}};
    ItemLoader loader{{.es = es,
                       .host = host,
                       .cache = cache,
                       .status = status,
                       .trvFolders = trvFolders,
                       .grdItems = grdItems,
                       .sbStatusBar = sbStatusBar,
                       .chkShowAllFolders = chkShowAllFolders,
                       .view = view}};
    // The tree and its marking refer to each other, so one of them must be named before it has
    // been constructed. Here the tree is handed marking early, which works only as long as nothing
    // uses it until marking's own initialiser has run.
    FolderTree tree{{.es = es,
                     .Err = err,
                     .host = host,
                     .cache = cache,
                     .treeState = treeState,
                     .OutlookNamespace = ns,
                     .trvFolders = trvFolders,
                     .grdItems = grdItems,
                     .lblCurrentFolder = lblCurrentFolder,
                     .waitWindow = waitWindow,
                     .marking = marking,
                     .grid = grid}};
    FolderMarking marking{{.es = es,
                           .host = host,
                           .cache = cache,
                           .treeState = treeState,
                           .trvFolders = trvFolders,
                           .grdItems = grdItems,
                           .chkMarkSubFolders = chkMarkSubFolders,
                           .chkCollapseFolders = chkCollapseFolders,
                           .chkShowAllFolders = chkShowAllFolders,
                           .chkSelectByRow = chkSelectByRow,
                           .chkPermanentDelete = chkPermanentDelete,
                           .chkDeleteFolders = chkDeleteFolders,
                           .mnuUnmark = mnuUnmark,
                           .tree = tree,
                           .loader = loader,
                           .grid = grid,
                           .options = options}};

    TreeParts() {
        auto store = testkit::AddStore(world, "Postfach");
        auto inbox = store->AddFolder("Inbox");
        inbox->AddMail(3);
        store->AddFolder("Archive")->AddMail(2);
        world.defaultInbox = inbox;
        // Set before any step runs, because no test here scripts an answer to a message box.
        box.autoOk = true;
        ns = std::make_shared<testkit::FakeNamespace>(world);
        // The steps build on each other: marking is bound first, then the nodes are made from the
        // fake store, and only then can a start folder be selected among them. The store, its
        // default inbox and ns must be complete by this point.
        marking.Bind();
        tree.Build_Folder_Tree();
        tree.Assigne_Deleted_Items_Folders();
        tree.Set_Start_Folder();
        // No loading run is started in this constructor, so the flag is set by hand.
        cache.AllFoldersLoaded = true;
    }
    // Looks up a node by its folder's name in the cache, not by the node's text. Nodes are
    // numbered from 1, the first match wins, and an unknown name throws, so a mistyped name fails
    // the test at once.
    ui::TreeNode& Named(const std::string& name) {
        for (int i = 1; i <= trvFolders.Count(); ++i) {
            ui::TreeNode& n = trvFolders.Nodes(i);
            // A record may have no folder behind it, so that is checked before its name is read.
            if (cache.RecordOf(n).Folder && cache.RecordOf(n).Folder->Name() == name) return n;
        }
        throw std::runtime_error("no folder " + name);
    }
};

TEST(TreeAlone, BuildsTheTreeAndStartsAtTheInbox) {
    TreeParts t;
    ui::TreeNode& inbox = t.Named("Inbox");
    // Compares addresses: the selected item must be this very node, not just one with the same
    // text.
    EXPECT_EQ(t.trvFolders.SelectedItem(), &inbox);
    EXPECT_EQ(t.cache.CurrentNodeIndex, inbox.Index());
    EXPECT_EQ(t.lblCurrentFolder.Caption(), "Inbox");
    // A new tree starts sorted by date, and the grid's label names its folder.
    EXPECT_EQ(t.grid.calls,
              (std::vector<std::string>{"sort reset", "label " + std::to_string(FolderCache::TagIndex(inbox))}));
    EXPECT_GE(t.cache.FolderData.UBound(), 4);  // root, Deleted Items, Inbox, Archive
}

TEST(TreeAlone, AClickOrACheckAsksTheGridAndTheOptionsAbove) {
    TreeParts t;
    // Building the tree has already recorded a sort reset and a label. Clearing them means that
    // what is found below comes from the click.
    t.grid.calls.clear();
    ui::TreeNode& archive = t.Named("Archive");
    t.trvFolders.userClickNode(archive);
    EXPECT_EQ(t.cache.CurrentNodeIndex, archive.Index());
    ASSERT_FALSE(t.grid.calls.empty());
    // Only the presence of this entry is checked, so the click may cause other grid calls before
    // or after it.
    EXPECT_NE(std::find(t.grid.calls.begin(), t.grid.calls.end(), "change " + archive.Text()), t.grid.calls.end());

    // Taken after the click, so that only the check is measured. The test asks for an increase,
    // not an exact number: going from 2 to 3 passes, and so does 2 to 4.
    const int before = t.options.commandButtons;
    t.trvFolders.userToggleCheck(archive);
    EXPECT_TRUE(archive.Checked());
    EXPECT_GT(t.options.commandButtons, before);
}

}  // namespace
}  // namespace quillon
