/*
 * Checks the folder tree's link between logic and screen: changes to ui::TreeView must show
 * through the Qt model and view, and mouse and keyboard input must change the logic's nodes and
 * raise its events in a fixed order. TreeEvents hooks itself into the tree's handlers and logs
 * that order, so it is created after start() and after the preparation whose events should not be
 * logged. One test does without the window and runs QAbstractItemModelTester on a bare tree and
 * model.
 */
#include <QAbstractItemModelTester>
#include <QtTest/QTest>

#include <QLabel>

#include "QtWindowFixture.h"
#include "qt/QtTreeModel.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Records the tree events in the order the widget raises them.
struct TreeEvents {
    std::vector<std::string> log;
    // Takes over the tree's handlers. The click, check, mouse and key wrappers log first and then
    // call the former handler without testing it, so those must already be set, as they are after
    // start(). Expand and Collapse are only logged; a former handler for them is not called. The
    // wrappers hold a pointer to this object, so it has to stay where it was built.
    explicit TreeEvents(ui::TreeView& t) {
        auto click = t.NodeClick, check = t.NodeCheck;
        auto up = t.MouseUp;
        auto keyUp = t.KeyUp;
        t.NodeClick = [this, click](ui::TreeNode& n) {
            log.push_back("NodeClick " + n.Text());
            click(n);
        };
        t.NodeCheck = [this, check](ui::TreeNode& n) {
            log.push_back("NodeCheck " + n.Text());
            check(n);
        };
        t.MouseUp = [this, up](int b, int s, double x, double y) {
            log.push_back("MouseUp");
            up(b, s, x, y);
        };
        t.KeyUp = [this, keyUp](int k, int s) {
            log.push_back("KeyUp " + std::to_string(k));
            keyUp(k, s);
        };
        t.Expand = [this](ui::TreeNode& n) { log.push_back("Expand " + n.Text()); };
        t.Collapse = [this](ui::TreeNode& n) { log.push_back("Collapse " + n.Text()); };
    }
};

// A point on the node's text: 25 pixels right of the check box, but at least 2 inside the row's
// right edge. With the box ending at 40 and the row at 50, x is min(65, 48) = 48.
QPoint LabelPoint(ui::qt::QtFolderTreeView& v, const QModelIndex& i) {
    const QRect r = v.visualRect(i);
    const QRect c = v.checkRect(i);
    return QPoint(std::min(c.right() + 25, r.right() - 2), r.center().y());
}

struct ClickCase {
    const char* name;
    bool onCheckBox;
};

class TreeClick : public ::testing::TestWithParam<ClickCase> {};

// A check-box click raises only NodeCheck (the widget does not select the
// node itself); the check handler then makes the node the selected one.
TEST_P(TreeClick, ClickOnLabelSelectsClickOnCheckBoxTogglesAndTheHandlerSelects) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ASSERT_TRUE(f.win().isVisible());
    ui::TreeNode& inbox = f.node("Inbox");
    ui::TreeNode& archive = f.node("Archive");
    ASSERT_EQ(w.trvFolders.SelectedItem(), &inbox);
    // Copied before the click, so the expected log does not depend on what the handlers do to the
    // node afterwards.
    const std::string archiveText = archive.Text();
    TreeEvents ev(w.trvFolders);
    ui::TreeNode* selectedAtCheck = nullptr;
    auto check = w.trvFolders.NodeCheck;
    // Wraps the wrapper from TreeEvents and so runs before it and before the program's handler.
    // That catches the selection as it was when the event arrived.
    w.trvFolders.NodeCheck = [&](ui::TreeNode& n) {
        selectedAtCheck = w.trvFolders.SelectedItem();
        check(n);
    };

    auto& view = f.treeView();
    const QModelIndex i = f.win().treeModel()->indexOf(&archive);
    ASSERT_TRUE(i.isValid());
    const QPoint p = GetParam().onCheckBox ? view.checkRect(i).center() : LabelPoint(view, i);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, p);

    // Both kinds of click end with Archive selected. Only the route differs: for the check box the
    // selection was still Inbox when NodeCheck came, and no NodeClick is raised.
    EXPECT_EQ(w.trvFolders.SelectedItem(), &archive);
    EXPECT_EQ(view.currentIndex(), i);
    EXPECT_EQ(f.win().folderLabel()->text(), "Current Folder: Archive");
    if (GetParam().onCheckBox) {
        EXPECT_EQ(selectedAtCheck, &inbox);
        EXPECT_TRUE(archive.Checked());
        EXPECT_EQ(ev.log, (std::vector<std::string>{"NodeCheck " + archiveText, "MouseUp"}));
        EXPECT_EQ(i.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    } else {
        EXPECT_FALSE(archive.Checked());
        EXPECT_EQ(ev.log, (std::vector<std::string>{"NodeClick " + archiveText, "MouseUp"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Qt, TreeClick, ::testing::Values(ClickCase{"Label", false}, ClickCase{"CheckBox", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtTree, ModelChangesShowInTheView) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ui::TreeNode& archive = f.node("Archive");
    const QModelIndex i = f.win().treeModel()->indexOf(&archive);

    archive.setBold(true);
    archive.setForeColor(ui::RGB(150, 150, 255));
    archive.setChecked(true);
    // The index was taken before the changes; reading its roles now shows that the model answers
    // from the node's present state.
    EXPECT_TRUE(i.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), QColor(150, 150, 255));
    EXPECT_EQ(i.data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // Expansion both ways: the logic's setting opens the row, the user's closes the node.
    archive.setExpanded(true);
    EXPECT_TRUE(f.treeView().isExpanded(i));
    // Hooked up only after setExpanded(true), so the log holds just what the user does. Selecting
    // the node from code on the next line must add nothing to it.
    TreeEvents ev(w.trvFolders);
    w.trvFolders.setSelectedItem(&archive);
    // Left closes an open row, but on a closed one it would move to the parent, so Archive has to
    // be expanded first. The codes 37 and 39 in the log are the left and right arrows.
    QTest::keyClick(&f.treeView(), Qt::Key_Left);  // the user collapses it
    EXPECT_FALSE(archive.Expanded());
    EXPECT_FALSE(f.treeView().isExpanded(i));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"Collapse " + archive.Text(), "KeyUp 37"}));
    ev.log.clear();
    QTest::keyClick(&f.treeView(), Qt::Key_Right);
    EXPECT_TRUE(archive.Expanded());
    EXPECT_EQ(ev.log, (std::vector<std::string>{"Expand " + archive.Text(), "KeyUp 39"}));
}

TEST(QtTree, ArrowKeySelectsTheNodeAboveThenRaisesKeyUp) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ASSERT_EQ(w.trvFolders.SelectedItem(), &f.node("Inbox"));
    // Found before the key is pressed, because currentIndex() moves with the selection. The two
    // checks below make sure that there is a row above and that it is another node.
    ui::TreeNode* above = ui::qt::QtTreeModel::nodeOf(f.treeView().indexAbove(f.treeView().currentIndex()));
    ASSERT_NE(above, nullptr);
    ASSERT_NE(above, w.trvFolders.SelectedItem());
    TreeEvents ev(w.trvFolders);
    QTest::keyClick(&f.treeView(), Qt::Key_Up);
    EXPECT_EQ(w.trvFolders.SelectedItem(), above);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"NodeClick " + above->Text(), "KeyUp 38"}));
}

TEST(QtTree, SpaceTogglesTheSelectedNodesCheckThenRaisesKeyUp) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ui::TreeNode& inbox = f.node("Inbox");
    ASSERT_EQ(w.trvFolders.SelectedItem(), &inbox);
    TreeEvents ev(w.trvFolders);
    QTest::keyClick(&f.treeView(), Qt::Key_Space);
    EXPECT_TRUE(inbox.Checked());
    // The check comes before the key's release: NodeCheck first, then KeyUp with 32 for the space
    // bar. No NodeClick may appear, as the node was already selected.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"NodeCheck " + inbox.Text(), "KeyUp 32"}));
}

TEST(QtTree, DisabledTreeIgnoresClicks) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ui::TreeNode& archive = f.node("Archive");
    w.trvFolders.setEnabled(false);
    EXPECT_FALSE(f.treeView().isEnabled());
    const QModelIndex i = f.win().treeModel()->indexOf(&archive);
    // Aims at the middle of the check box, the spot that would toggle an enabled tree.
    QTest::mouseClick(f.treeView().viewport(), Qt::LeftButton, {}, f.treeView().checkRect(i).center());
    EXPECT_FALSE(archive.Checked());
}

// The model stays consistent through every kind of change the logic makes.
TEST(QtTree, ModelTesterAcceptsAddRemoveRenameAndRebuild) {
    ui::TreeView tree("trv");
    ui::qt::QtTreeModel model(tree);
    std::vector<QString> warnings;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything. It
    // reaches the list through this static pointer, which is set anew on each run.
    static std::vector<QString>* sink = nullptr;
    sink = &warnings;
    auto old = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext&, const QString& m) {
        if (t != QtDebugMsg && t != QtInfoMsg) sink->push_back(m);
    });
    {
        // In Warning mode the tester reports a broken model rule as a warning, which the handler
        // collects. The inner block ends the tester's life before the old handler is put back, so
        // its last messages are caught too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        const int root = tree.Add(0, "R", "Root");
        tree.Nodes(root).Sorted = true;
        const int b = tree.Add(root, "b", "Bravo");
        tree.Add(root, "a", "Alpha");  // goes before Bravo in display order
        tree.Add(b, "b1", "Bravo 1");
        tree.Add(root, "c", "Charlie");
        // Three, not four: "Bravo 1" was added below Bravo and is no child of the root.
        EXPECT_EQ(model.rowCount(model.index(0, 0)), 3);
        EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data().toString(), "Alpha");
        // A persistent index follows its item when rows move. Bravo starts at row 1, after Alpha;
        // renamed to Zulu it must be at row 2, behind Charlie.
        QPersistentModelIndex bravo = model.indexOf(&tree.Nodes(b));
        tree.Nodes(b).setText("Zulu");  // moves to the end
        EXPECT_EQ(bravo.row(), 2);
        EXPECT_EQ(bravo.data().toString(), "Zulu");
        tree.Remove(b);
        // Removing the node takes its child along and leaves Alpha and Charlie.
        EXPECT_EQ(model.rowCount(model.index(0, 0)), 2);
        tree.Clear();
        EXPECT_EQ(model.rowCount(), 0);
        tree.Add(0, "R", "Root");
    }
    qInstallMessageHandler(old);
    // The collected warnings become test failures only now, after the former handler is back in
    // place.
    for (const QString& m : warnings) ADD_FAILURE() << m.toStdString();
}

// A removed folder that was selected leaves no node selected, in the logic and
// on the screen alike: the view marked the node that moved up into its row.
TEST(QtTreeBinding, RemovingTheSelectedNodeLeavesNoneShownSelected) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ui::TreeNode& archive = f.node("Archive");
    w.trvFolders.userClickNode(archive);
    QApplication::processEvents();
    ASSERT_EQ(w.trvFolders.SelectedItem(), &archive);
    auto& view = f.treeView();
    ASSERT_EQ(ui::qt::QtTreeModel::nodeOf(view.currentIndex()), &archive);
    // Counted from here on, so the click that selected Archive is not included and the expected
    // total is 0.
    int clicks = 0;
    auto click = w.trvFolders.NodeClick;
    w.trvFolders.NodeClick = [&](ui::TreeNode& n) {
        ++clicks;
        click(n);
    };
    // As a cleaning run removes it: with the tree switched off.
    w.trvFolders.setEnabled(false);
    w.trvFolders.Remove(archive.Index());
    // Lets the view finish its reaction to the removal while the tree is still disabled, as a late
    // selection change would otherwise go unnoticed.
    QApplication::processEvents();
    w.trvFolders.setEnabled(true);
    EXPECT_EQ(w.trvFolders.SelectedItem(), nullptr);
    EXPECT_TRUE(view.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(ui::qt::QtTreeModel::nodeOf(view.currentIndex()), nullptr);
    EXPECT_EQ(clicks, 0);
}

}  // namespace
