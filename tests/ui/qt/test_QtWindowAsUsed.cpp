// The main window as a user meets it, through the real widgets: the
// splitter bars, a window the logic has disabled, the tree's expand arrows,
// the keyboard, where the help and item windows open, the progress bar.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>

#include "QtPanes.h"
#include "QtSampleStore.h"
#include "qt/HelpViewer.h"
#include "qt/QtConvert.h"
#include "qt/QtHelpHost.h"
#include "qt/QtSplitterBar.h"
#include "support/HelpTopics.h"

using namespace quillon;
using namespace quillon::testkit;
using quillon::ui::qt::QtSplitterBar;

namespace {

// Sends a real press, moves in steps and a release to a bar.
struct Drag {
    QtSplitterBar* bar;
    QPoint at;
    void press() {
        at = QPoint(bar->width() / 2, bar->height() / 2);
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    }
    void moveBy(int dx) {
        at.rx() += dx;
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    void release() { send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }
    void send(QEvent::Type t, Qt::MouseButton b, Qt::MouseButtons held) const {
        QMouseEvent e(t, QPointF(at), QPointF(bar->mapToGlobal(at)), b, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    }
};

void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct BarCase {
    const char* name;
    int bar;
    int dx;
    int room;  // how far the screen lets the window grow; 0: room enough
};

class SplitterDrag : public ::testing::TestWithParam<BarCase> {};

// The bar follows the pointer during the drag; on release the first bar
// trades width between tree and grid, the second widens the window and the
// grid and moves the options pane, which keeps its width.
TEST_P(SplitterDrag, TheBarAndThePanesMoveByTheDraggedPixels) {
    const BarCase c = GetParam();
    QtWindowFixture f;
    f.addStore();
    f.start();
    auto& win = f.win();
    const QRect avail = win.screen()->availableGeometry();
    win.resize(700, 520);
    Settle();
    const int outer = win.frameGeometry().width();
    win.move(avail.left() + (c.room ? avail.width() - outer - c.room : 0), avail.top());
    Settle();
    if (c.room) {
        ASSERT_EQ(avail.right() - win.frameGeometry().right(), c.room);
    }
    const Panes before = Panes::Of(win);
    ASSERT_GT(before.gridWidth, 100);

    Drag d{win.splitterBar(c.bar), {}};
    d.press();
    // In steps, as the pointer really moves.
    const int step = c.dx / 4;
    for (int i = 0; i < 4; ++i) d.moveBy(step);
    Settle();
    EXPECT_EQ(d.bar->shownGeometry().x(), d.bar->x() + c.dx) << "the bar follows the pointer";
    // The panes wait for the release.
    EXPECT_EQ(Panes::Of(win).tree, before.tree);
    d.release();
    Settle();
    const Panes after = Panes::Of(win);
    EXPECT_EQ(d.bar->shownGeometry(), d.bar->geometry());

    const int moved = c.room && c.room < c.dx ? c.room : c.dx;
    if (c.bar == 1) {
        EXPECT_EQ(after.tree, before.tree + moved);
        EXPECT_EQ(after.bar1, before.bar1 + moved);
        EXPECT_EQ(after.gridLeft, before.gridLeft + moved);
        EXPECT_EQ(after.gridWidth, before.gridWidth - moved);
        EXPECT_EQ(after.window, before.window);
        EXPECT_EQ(after.optionsLeft, before.optionsLeft);
    } else {
        EXPECT_EQ(after.window, before.window + moved);
        EXPECT_EQ(after.tree, before.tree);
        EXPECT_EQ(after.gridLeft, before.gridLeft);
        EXPECT_EQ(after.gridWidth, before.gridWidth + moved);
        EXPECT_EQ(after.bar2, before.bar2 + moved);
        EXPECT_EQ(after.optionsLeft, before.optionsLeft + moved);
        EXPECT_EQ(after.optionsWidth, before.optionsWidth);
        EXPECT_LE(win.frameGeometry().right(), avail.right());
    }
    // The folder caption spans from 75 twips into the grid to the options' right edge.
    QLabel* caption = win.folderLabel();
    EXPECT_EQ(caption->mapTo(&win, QPoint(0, 0)).x(), after.gridLeft + ui::qt::ToPixels(75));
    EXPECT_EQ(caption->mapTo(&win, QPoint(caption->width(), 0)).x(), after.optionsLeft + after.optionsWidth);
    // The models say where the panes are.
    auto& w = f.w();
    EXPECT_EQ(ui::qt::ToPixels(w.form.Width()), after.window);
    EXPECT_EQ(ui::qt::ToPixels(w.picSlider2.Left()), win.splitterBar(2)->x());
    EXPECT_EQ(ui::qt::ToPixels(w.frmOptions.Left()), win.optionsPane()->x());
}

INSTANTIATE_TEST_SUITE_P(Qt, SplitterDrag,
                         ::testing::Values(BarCase{"FirstRight", 1, 40, 0}, BarCase{"FirstLeft", 1, -40, 0},
                                           BarCase{"SecondRight", 2, 40, 0}, BarCase{"SecondLeft", 2, -40, 0},
                                           BarCase{"SecondPastTheScreen", 2, 40, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtSplitter, TheFirstBarStopsAtTheTreesLeftEdge) {
    QtWindowFixture f;
    f.addStore();
    f.start();
    auto& win = f.win();
    win.resize(700, 520);
    Settle();
    const Panes before = Panes::Of(win);
    Drag d{win.splitterBar(1), {}};
    d.press();
    for (int i = 0; i < 10; ++i) d.moveBy(-60);
    EXPECT_EQ(d.bar->shownGeometry().x(), win.treeView()->x());
    d.release();
    Settle();
    const Panes after = Panes::Of(win);
    EXPECT_EQ(after.tree, 0);
    EXPECT_EQ(after.gridLeft + after.gridWidth, before.gridLeft + before.gridWidth);
    EXPECT_EQ(after.window, before.window);
}

// A real window to type into: active, so that the focus moves as for a user.
void Activate(QWidget& win) {
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
}

TEST(QtDisabledWindow, ClicksAndKeysGoNowhereAndItsLookStays) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    auto& win = f.win();
    Activate(win);
    int clicks = 0, checks = 0, boxes = 0, runs = 0;
    w.trvFolders.NodeClick = [&](ui::TreeNode&) { ++clicks; };
    w.trvFolders.NodeCheck = [&](ui::TreeNode&) { ++checks; };
    w.chkShowAllFolders.Click = [&] { ++boxes; };
    w.cmdRun.setEnabled(true);
    w.cmdRun.Click = [&] { ++runs; };
    QCheckBox* all = win.checkBox(w.chkShowAllFolders);

    ui::TreeNode& archive = f.node("Archive");
    const QModelIndex ai = win.treeModel()->indexOf(&archive);
    auto clickAll = [&] {
        QTest::mouseClick(win.treeView()->viewport(), Qt::LeftButton, {},
                          win.treeView()->visualRect(ai).center() + QPoint(20, 0));
        QTest::mouseClick(win.treeView()->viewport(), Qt::LeftButton, {}, win.treeView()->checkRect(ai).center());
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(8, all->height() / 2));
        QTest::mouseClick(win.cleanButton(), Qt::LeftButton);
        win.treeView()->setFocus();
        QTest::keyClick(win.treeView(), Qt::Key_Down);
    };
    w.form.setEnabled(false);
    clickAll();
    EXPECT_EQ(clicks + checks + boxes + runs, 0);
    EXPECT_FALSE(archive.Checked());
    EXPECT_EQ(w.chkShowAllFolders.Value(), 0);
    // Nothing greyed out, the focus kept.
    EXPECT_TRUE(win.treeView()->isEnabled());
    EXPECT_TRUE(all->isEnabled());

    w.form.setEnabled(true);
    clickAll();
    EXPECT_GT(clicks, 0);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(runs, 1);
}

TEST(QtDisabledWindow, AShortcutDoesNothingWhileDisabled) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    Activate(f.win());
    int refreshes = 0;
    w.mnuRefreshCurrent.Click = [&] { ++refreshes; };
    w.form.setEnabled(false);
    QTest::keyClick(f.win().treeView(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 0);
    w.form.setEnabled(true);
    QTest::keyClick(f.win().treeView(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 1);
}

// The row loop disables the window and pumps: a click on another folder
// that arrives meanwhile is not handled inside the loop.
TEST(QtDisabledWindow, AClickDuringTheRowLoopIsNotHandledInsideIt) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    auto& win = f.win();
    ui::TreeNode& archive = f.node("Archive");
    const QModelIndex ai = win.treeModel()->indexOf(&archive);
    const QPoint p = win.treeView()->visualRect(ai).center() + QPoint(20, 0);
    int nested = 0;
    bool inLoop = false;
    auto click = w.trvFolders.NodeClick;
    w.trvFolders.NodeClick = [&](ui::TreeNode& n) {
        if (inLoop) ++nested;
        click(n);
    };
    // While the window is disabled, the pump delivers a click on Archive.
    w.form.setEnabled(false);
    inLoop = true;
    QWidget* vp = win.treeView()->viewport();
    QCoreApplication::postEvent(vp, new QMouseEvent(QEvent::MouseButtonPress, QPointF(p), QPointF(vp->mapToGlobal(p)),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(vp, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p), QPointF(vp->mapToGlobal(p)),
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    f.program->pump.intervalMs = 0;
    w.DoEvents();
    inLoop = false;
    w.form.setEnabled(true);
    Settle();
    EXPECT_EQ(nested, 0);
    EXPECT_NE(w.trvFolders.SelectedItem(), &archive);
}

// A click on the arrow opens or shuts the branch through the logic's Expand
// and Collapse events, and is no click on the node.
TEST(QtTreeArrow, ClickOnTheArrowExpandsAndCollapsesAndNothingElse) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    auto& win = f.win();
    ui::TreeNode& archive = f.node("Archive");
    ASSERT_FALSE(archive.Expanded());
    ui::TreeNode* selected = w.trvFolders.SelectedItem();
    int expands = 0, collapses = 0, clicks = 0, releases = 0;
    auto expand = w.trvFolders.Expand, collapse = w.trvFolders.Collapse;
    w.trvFolders.Expand = [&](ui::TreeNode& n) {
        ++expands;
        expand(n);
    };
    w.trvFolders.Collapse = [&](ui::TreeNode& n) {
        ++collapses;
        collapse(n);
    };
    w.trvFolders.NodeClick = [&](ui::TreeNode&) { ++clicks; };
    w.trvFolders.MouseUp = [&](int, int, double, double) { ++releases; };
    const QModelIndex ai = win.treeModel()->indexOf(&archive);

    QTest::mouseClick(win.treeView()->viewport(), Qt::LeftButton, {}, win.treeView()->arrowRect(ai).center());
    EXPECT_TRUE(archive.Expanded());
    EXPECT_TRUE(win.treeView()->isExpanded(ai));
    EXPECT_EQ(expands, 1);
    QTest::mouseClick(win.treeView()->viewport(), Qt::LeftButton, {}, win.treeView()->arrowRect(ai).center());
    EXPECT_FALSE(archive.Expanded());
    EXPECT_FALSE(win.treeView()->isExpanded(ai));
    EXPECT_EQ(collapses, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(w.trvFolders.SelectedItem(), selected);
}

// Over the sample store: the keys in the grid, shortcuts and windows.
class QtKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store = new SampleStore(120); }
    static void TearDownTestSuite() {
        delete store;
        store = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(store->ok());
        f.start(store->root());
        ASSERT_TRUE(f.w().cache.AllFoldersLoaded);
        f.win().resize(780, 560);
        f.win().move(f.win().screen()->availableGeometry().topLeft());
        Activate(f.win());
    }
    void TearDown() override {
        if (f.program && f.program->help) f.program->help->closeAll();
    }
    static SampleStore* store;
    QtMaildirWindow f;
};
SampleStore* QtKeys::store = nullptr;

// At start-up, and again after the tree is rebuilt.
TEST_F(QtKeys, TheTreeHasTheFocusAtStartUpAndAfterARefresh) {
    EXPECT_EQ(QApplication::focusWidget(), &f.tree());
    f.clickCell(1, f.column("Subject"));
    ASSERT_EQ(QApplication::focusWidget(), &f.grid());
    f.program->box.autoAnswer = ui::vbOK;
    f.win().action(f.w().mnuRefresh)->trigger();
    f.program->box.autoAnswer.reset();
    Settle();
    // The window's focus is on the tree, whichever window is active now.
    EXPECT_EQ(f.win().focusWidget(), &f.tree());
}

TEST_F(QtKeys, DownThreeTimesThenEnterOpensTheRowReached) {
    const int subject = f.column("Subject");
    f.clickHeader(subject);
    ASSERT_GE(f.viewRows(), 5);
    f.clickCell(1, subject);
    for (int i = 0; i < 3; ++i) QTest::keyClick(f.grid().viewport(), Qt::Key_Down);
    EXPECT_EQ(f.w().grdItems.Row, 4);
    QTest::keyClick(f.grid().viewport(), Qt::Key_Return);
    Settle();
    ASSERT_TRUE(f.viewer->lastWindow);
    EXPECT_EQ(f.viewer->lastWindow->windowTitle(), f.cell(4, subject));
}

// A click makes its row current for the keys, and the focus stays in the
// grid: marking by row repaints it with the grid switched off for a moment.
TEST_F(QtKeys, TheKeysGoOnFromTheRowClicked) {
    const int subject = f.column("Subject");
    for (int byRow : {0, 1}) {
        SCOPED_TRACE(byRow);
        if (byRow) {
            QCheckBox* box = f.win().checkBox(f.w().chkSelectByRow);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            ASSERT_EQ(f.w().chkSelectByRow.Value(), 1);
        }
        for (int row : {1, 3}) {
            SCOPED_TRACE(row);
            f.clickCell(row, subject);
            Settle();
            EXPECT_EQ(QApplication::focusWidget(), &f.grid());
            EXPECT_EQ(f.w().grdItems.Row, row);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            EXPECT_EQ(f.w().grdItems.Row, row + 1);
        }
    }
    // Boxes the clicks did not reach keep their values.
    EXPECT_EQ(f.w().chkCollapseFolders.Value(), 0);
}

TEST_F(QtKeys, TabLeavesTheGridForTheNextControl) {
    f.clickCell(1, f.column("Subject"));
    ASSERT_EQ(QApplication::focusWidget(), &f.grid());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), &f.grid());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), &f.grid());
}

// The click whose press takes the focus from the subject box runs the
// box's Validate first; a release that comes while it runs is kept.
TEST_F(QtKeys, TheFirstClickAfterTypingASubjectIsNotSwallowed) {
    auto& w = f.w();
    f.clickBox(w.chkSelectSubject);
    QLineEdit* subject = f.win().subjectEdit();
    subject->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), subject);
    QTest::keyClicks(subject, "Re:");
    QTest::keyClick(subject, Qt::Key_Return);
    auto validate = w.txtSelectSubject.Validate;
    f.program->pump.intervalMs = 0;
    // Refreshing the rows pumps events, as on a big store.
    w.txtSelectSubject.Validate = [&](bool& cancel) {
        w.DoEvents();
        validate(cancel);
    };
    QCheckBox* box = f.win().checkBox(w.chkShowUnselectedItems);
    const int before = w.chkShowUnselectedItems.Value();
    const QPoint p(8, box->height() / 2);
    // The release is already queued when the press is handled.
    QCoreApplication::postEvent(box,
                                new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p), QPointF(box->mapToGlobal(p)),
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QTest::mousePress(box, Qt::LeftButton, {}, p);
    Settle();
    EXPECT_FALSE(box->isDown());
    EXPECT_NE(w.chkShowUnselectedItems.Value(), before);
    EXPECT_EQ(box->isChecked(), w.chkShowUnselectedItems.Value() == 1);
}

TEST_F(QtKeys, ShortcutsRunTheMenuCommands) {
    auto& w = f.w();
    int refreshes = 0;
    auto refresh = w.mnuRefreshCurrent.Click;
    w.mnuRefreshCurrent.Click = [&] {
        ++refreshes;
        refresh();
    };
    QTest::keyClick(&f.tree(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 1);
    Settle();

    {
        BoxAnswerer no(QMessageBox::No);
        QTest::keyClick(&f.tree(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_EQ(no.seen.size(), 1u);
        EXPECT_EQ(no.seen[0].text, "Quit Quillon?");
    }
    EXPECT_TRUE(w.Loaded);

    Activate(f.win());
    QTest::keyClick(&f.tree(), Qt::Key_F1);
    Settle();
    quillon::qt::HelpViewer* help = f.program->help->viewer();
    ASSERT_TRUE(help);
    ASSERT_TRUE(help->isVisible());
    Activate(*help);
    QTest::keyClick(help->browser(), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(f.program->help->viewer() && f.program->help->viewer()->isVisible());
}

// Centred on the main window, and on the screen.
void ExpectCentredOn(QWidget& win, QWidget& main) {
    const QRect avail = main.screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(win.frameGeometry())) << win.objectName().toStdString();
    const QPoint d = win.frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(std::abs(d.x()), 2) << win.objectName().toStdString();
    EXPECT_LE(std::abs(d.y()), 2) << win.objectName().toStdString();
}

TEST_F(QtKeys, HelpAndItemWindowsOpenCentredOnTheMainWindow) {
    // Where the windows used to go: to the bottom left, off the screen.
    f.win().move(f.win().screen()->availableGeometry().topLeft() + QPoint(10, 20));
    Settle();
    f.win().action(f.w().mnuQuillonHelp)->trigger();
    Settle();
    quillon::qt::HelpViewer* help = f.program->help->viewer();
    ASSERT_TRUE(help && help->isVisible());
    ExpectCentredOn(*help, f.win());
    help->close();

    const int subject = f.column("Subject");
    f.doubleClickCell(1, subject);
    Settle();
    ASSERT_TRUE(f.viewer->lastWindow);
    ExpectCentredOn(*f.viewer->lastWindow, f.win());
    // Escape closes it.
    Activate(*f.viewer->lastWindow);
    QTest::keyClick(f.viewer->lastWindow, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(!f.viewer->lastWindow || !f.viewer->lastWindow->isVisible());
}

TEST_F(QtKeys, ColumnHeadersShowTheSortColumnAndDirection) {
    QHeaderView* h = f.grid().horizontalHeader();
    const int date = f.column("Date"), subject = f.column("Subject");
    ASSERT_TRUE(h->isSortIndicatorShown());
    EXPECT_EQ(h->sortIndicatorSection(), date);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    f.clickHeader(subject);
    Settle();
    EXPECT_EQ(h->sortIndicatorSection(), subject);
    EXPECT_EQ(h->sortIndicatorOrder(), f.w().gridState.SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    const bool first = f.w().gridState.SortAscending;
    f.clickHeader(subject);
    Settle();
    EXPECT_NE(f.w().gridState.SortAscending, first);
    EXPECT_EQ(h->sortIndicatorOrder(), f.w().gridState.SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// The Type column shows its longest names whole, and the Date column a
// whole date, in every layout.
TEST_F(QtKeys, TheTypeAndDateColumnsFitTheirTexts) {
    f.win().resize(1024, 640);
    Settle();
    auto check = [&](const char* layout) {
        Settle();
        const int type = f.column("Type");
        ASSERT_GT(type, 0) << layout;
        for (const char* name : {"Appointment", "Meeting Response", "Distribution List", "Journal Entry"})
            EXPECT_LE(f.grid().fontMetrics().horizontalAdvance(QString::fromUtf8(name)) + 8, f.grid().columnWidth(type))
                << layout << ": " << name;
        // And the dates, bold for unread items.
        QFont bold = f.grid().font();
        bold.setBold(true);
        const int date = f.column("Date");
        ASSERT_GT(date, 0) << layout;
        QApplication::processEvents();
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(QStringLiteral("2024-12-28")) + 8, f.grid().columnWidth(date))
            << layout;
    };
    f.clickNodeLabel(f.node("Inbox"));
    check("mail");
    f.clickNodeLabel(f.node("Calendar"));
    check("calendar");
    f.clickBox(f.w().chkShowAllFolders);
    ASSERT_EQ(f.w().chkShowAllFolders.Value(), 1);
    check("all folders");
}

// The bar shows items loaded of all items while loading, and is gone after.
TEST(QtProgress, LoadingShowsItemsLoadedOfAllItems) {
    SampleStore store(600);
    ASSERT_TRUE(store.ok());
    QtMaildirWindow f;
    f.create(store.root());
    f.program->pump.intervalMs = 0;
    std::vector<std::pair<int, int>> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressBar* bar = f.win().progressBar();
        if (bar->isVisible()) seen.emplace_back(bar->value(), bar->maximum());
    });
    poll.start(0);
    f.program->box.autoAnswer = ui::vbOK;
    f.program->load();
    poll.stop();
    ASSERT_TRUE(f.w().cache.AllFoldersLoaded);
    ASSERT_GE(seen.size(), 2u);
    int64_t all = 0;
    for (int32_t fi = 1; fi <= f.w().cache.FolderData.UBound(); ++fi) all += f.w().cache.FolderData(fi).ItemCount;
    for (auto [v, m] : seen) {
        EXPECT_EQ(m, all);
        EXPECT_LE(v, m);
    }
    EXPECT_LT(seen.front().first, seen.back().first);
    EXPECT_FALSE(f.win().progressBar()->isVisible());
}

// With Confirm Items on, the bar has moved on by one at each item's question.
TEST(QtProgress, ACleaningRunAdvancesAfterEachItem) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    f.w().trvFolders.userToggleCheck(f.node("Inbox"));
    w.chkConfirmItems.setValue(1);
    ASSERT_TRUE(w.cmdRun.Enabled());
    std::vector<std::string> texts;
    std::vector<int> values, maxima;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QProgressBar* bar = f.win().progressBar();
        texts.push_back(box->text().toStdString());
        values.push_back(bar->isVisible() ? bar->value() : -1);
        maxima.push_back(bar->isVisible() ? bar->maximum() : -1);
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        b->click();
    });
    poll.start(5);
    QTest::mouseClick(f.win().cleanButton(), Qt::LeftButton);
    poll.stop();
    // The count, then a question per item, then the result.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(values.front(), -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(values[static_cast<size_t>(i) + 1], i) << texts[static_cast<size_t>(i) + 1];
        EXPECT_EQ(maxima[static_cast<size_t>(i) + 1], 5);
    }
    EXPECT_EQ(values.back(), -1) << texts.back();
    EXPECT_FALSE(f.win().progressBar()->isVisible());
}

}  // namespace

namespace {

// The help file's topic map serves What's This help but is no part of the
// page a user reads.
TEST(QtHelpFile, TheTopicMapIsReadButNotShown) {
    QFile f(QStringLiteral(QUILLON_SOURCE_DIR "/help/Quillon20.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string html = f.readAll().toStdString();
    const auto map = HelpTopics::ReadTopicMap(html);
    EXPECT_EQ(map.at("trvFolders"), 1010);
    EXPECT_EQ(map.at("chkType(42)"), 1360);
    QTextDocument page;
    page.setHtml(QString::fromStdString(html));
    const QString shown = page.toPlainText();
    EXPECT_TRUE(shown.contains("Quillon Help"));
    for (const char* hidden : {"Topic map", "chkMarkSubFolders", "picSlider2", "mnuWhatsThis"})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(hidden))) << hidden;
}

// The bar's text fits on one line however large the store: "8700 of 100000"
// once came out on two lines, its lower half cut off.
TEST(QtProgress, TheTextFitsTheBar) {
    QtWindowFixture f;
    f.addStore();
    f.start();
    QProgressBar* bar = f.win().progressBar();
    for (int64_t total : {int64_t(120), int64_t(3000), int64_t(100000), int64_t(300000), int64_t(2000000)}) {
        SCOPED_TRACE(total);
        f.w().host.progress.Set(total - 1, total);
        Settle();
        ASSERT_TRUE(bar->isVisible());
        const QFontMetrics fm(bar->font());
        // Room for the text and a digit's width on either side.
        EXPECT_GE(bar->width(), fm.horizontalAdvance(bar->text()) + 2 * fm.horizontalAdvance(QLatin1Char('0')))
            << bar->text().toStdString() << " in " << bar->width();
        EXPECT_LE(bar->height(), fm.height() * 2);
    }
    f.w().host.progress.End();
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace

namespace {

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A bar that moves on by much (a twentieth of the run or more) shows its new
// value with the window's next paint, not at once: painting at once drew the
// whole window with it, the grid's new rows too, past the pump's rate.
TEST(QtProgress, ANewValueWaitsForTheWindowsNextPaint) {
    QtWindowFixture f;
    f.addStore();
    f.start();
    QProgressBar* bar = f.win().progressBar();
    f.w().host.progress.Set(1, 100);
    Settle();
    ASSERT_TRUE(bar->isVisible());
    PaintCount grid, barPaints;
    f.win().gridView()->viewport()->installEventFilter(&grid);
    bar->installEventFilter(&barPaints);
    for (int64_t done : {int64_t(40), int64_t(99)}) {
        SCOPED_TRACE(done);
        grid.paints = barPaints.paints = 0;
        f.win().gridView()->viewport()->update();  // as after new rows
        f.w().host.progress.Set(done, 100);
        EXPECT_EQ(bar->value(), done);
        EXPECT_EQ(grid.paints, 0);
        EXPECT_EQ(barPaints.paints, 0);
        Settle();
        EXPECT_GE(grid.paints, 1);
        EXPECT_GE(barPaints.paints, 1);
        EXPECT_EQ(bar->value(), done);
    }
    f.w().host.progress.End();
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
