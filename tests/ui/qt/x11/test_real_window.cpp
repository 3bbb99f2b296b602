// The window under Xvfb and openbox, with real clicks, drags and keys from
// xdotool: the faults that show only with a real server and window manager.
// Also makes the screenshot series (QUILLON_SCREENSHOT_DIR, else
// build/screenshots).
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>

#include "../QtPanes.h"
#include "../QtSampleStore.h"
#include "XServer.h"
#include "app/ImapAccountSettings.h"
#include "qt/HelpViewer.h"
#include "qt/ImapAccountDialog.h"
#include "qt/ProgramStores.h"
#include "qt/QtHelpHost.h"
#include "qt/QtMainWindow.h"
#include "testkit/ImapServers.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Runs the window on a real X server, where input from xdotool arrives asynchronously through the
// server and the window manager. Almost every step is therefore an action followed by a wait for
// its visible effect, and keys are sent only once the right widget has focus or the right window
// is active. The fixture skips its tests when no server can run; most tests then call start() for
// a loaded window of fixed place and size, while the loading and IMAP pictures set up their own.
// Screenshots take the whole screen, so the order in which windows open and close matters.
bool WaitFor(const std::function<bool()>& p, int ms = 10000) { return QTest::qWaitFor(p, ms); }

// xdotool moves the pointer in screen coordinates, so a point inside a widget is mapped to global
// ones and written as "x y".
std::string At(QWidget* w, QPoint p) {
    const QPoint g = w->mapToGlobal(p);
    return std::to_string(g.x()) + " " + std::to_string(g.y());
}
// (No --sync: xdotool would wait for a move that does not come when the
// pointer is there already; the server keeps the order anyway.)
void Click(QWidget* w, QPoint p) { Xdo("mousemove " + At(w, p) + " click 1"); }
// The keys go to whichever window has the focus, not to a given widget, so callers must wait for
// focus or activation first. The delay is 30 ms between keys.
void Keys(const std::string& keys) { Xdo("key --delay 30 " + keys); }

// Shown, framed by the window manager, active.
void Ready(QWidget& win) {
    win.show();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    // Until the window manager has added its frame, the frame geometry is as large as the window
    // itself. The result is not checked: this wait only gives the frame time to appear.
    WaitFor([&] { return win.frameGeometry().size() != win.size(); }, 3000);
    win.raise();
    win.activateWindow();
    // Typed keys would otherwise reach the window that was active before.
    WaitFor([&] { return win.isActiveWindow(); }, 5000);
}

void ExpectCentredOn(QWidget& win, QWidget& main) {
    // The available area leaves out space reserved by panels; the window must fit in it with its
    // frame.
    const QRect avail = main.screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(win.frameGeometry())) << win.objectName().toStdString();
    // Both centres include the frames, so callers wait for the frame before they call this.
    const QPoint d = win.frameGeometry().center() - main.frameGeometry().center();
    // Up to 12 pixels off in each direction is accepted: with the main centre at x = 560, a window
    // centred at 572 passes and one at 573 fails.
    EXPECT_LE(std::abs(d.x()), 12) << win.objectName().toStdString();
    EXPECT_LE(std::abs(d.y()), 12) << win.objectName().toStdString();
}

class RealX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a usable server the store stays null, and deleting null in the teardown does
        // nothing.
        if (SkipReason().empty()) store = new SampleStore(1500);
    }
    static void TearDownTestSuite() {
        delete store;
        store = nullptr;
    }
    void SetUp() override {
        // Skipping in SetUp keeps the body from running, but TearDown still runs.
        if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
        ASSERT_TRUE(store && store->ok());
    }
    void TearDown() override {
        // The program may be null here: after a skip nothing was started, and the IMAP test uses a
        // program of its own.
        if (f.program && f.program->help) f.program->help->closeAll();
    }
    // Not part of SetUp, because the screenshot series has to watch the window while it loads and
    // the IMAP test never opens the sample store.
    void start() {
        f.start(store->root());
        ASSERT_TRUE(f.w().cache.AllFoldersLoaded);
        f.win().move(40, 40);
        f.win().resize(1040, 700);
        Ready(f.win());
        // The window manager carries out the resize in its own time, and positions read before
        // that would be stale.
        WaitFor([&] { return f.win().width() == 1040; }, 3000);
    }
    static SampleStore* store;
    QtMaildirWindow f;
};
SampleStore* RealX::store = nullptr;

TEST_F(RealX, DraggingEachBarBy40PixelsMovesItAndThePanes) {
    start();
    auto& win = f.win();
    for (int bar : {1, 2}) {
        SCOPED_TRACE(bar);
        // Taken anew for each bar, so the second round measures from where the first drag left the
        // panes.
        const Panes before = Panes::Of(win);
        ui::qt::QtSplitterBar* b = win.splitterBar(bar);
        Xdo("mousemove --sync " + At(b, b->rect().center()) + " mousedown 1");
        // Moves sent before the press has been handled would not belong to the drag.
        ASSERT_TRUE(WaitFor([&] { return b->dragging(); }));
        // Four steps of 10 pixels make the 40 expected below, and give the bar several move events
        // as a hand would.
        for (int i = 0; i < 4; ++i) Xdo("mousemove_relative --sync -- 10 0");
        // During the drag only the shown position moves; b->x() is still the old place, hence the
        // 40 pixels between them.
        EXPECT_TRUE(WaitFor([&] { return b->shownGeometry().x() == b->x() + 40; })) << b->shownGeometry().x();
        Xdo("mouseup 1");
        // The layout and the window manager take their time.
        if (bar == 1) EXPECT_TRUE(WaitFor([&] { return Panes::Of(win).gridLeft == before.gridLeft + 40; }));
        else EXPECT_TRUE(WaitFor([&] { return Panes::Of(win).optionsLeft == before.optionsLeft + 40; }));
        // Bar 1 shares out a fixed width between tree and grid. Bar 2 leaves the tree alone and
        // makes the whole window 40 pixels wider.
        EXPECT_EQ(win.treeView()->width(), before.tree + (bar == 1 ? 40 : 0));
        EXPECT_EQ(win.width(), before.window + (bar == 2 ? 40 : 0));
        const Panes after = Panes::Of(win);
        if (bar == 1) {
            EXPECT_EQ(after.bar1, before.bar1 + 40);
            EXPECT_EQ(after.gridLeft, before.gridLeft + 40);
            // What the tree gains the grid loses, so the window's width stays the same.
            EXPECT_EQ(after.gridWidth, before.gridWidth - 40);
            EXPECT_EQ(after.window, before.window);
        } else {
            // The grid takes the full 40 pixels, and the options pane moves right without changing
            // its width.
            EXPECT_EQ(after.gridWidth, before.gridWidth + 40);
            EXPECT_EQ(after.bar2, before.bar2 + 40);
            EXPECT_EQ(after.optionsLeft, before.optionsLeft + 40);
            EXPECT_EQ(after.optionsWidth, before.optionsWidth);
            EXPECT_EQ(after.tree, before.tree);
        }
    }
}

TEST_F(RealX, TheArrowExpandsAndCollapsesAndIsNoNodeClick) {
    start();
    auto& w = f.w();
    ui::TreeNode* branch = nullptr;
    // Looks for the first node after node 1 that has children and is collapsed, so that the first
    // click on its arrow must expand it.
    for (int i = 2; i <= w.trvFolders.Count() && !branch; ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        if (n.Child() && !n.Expanded()) branch = &n;
    }
    ASSERT_NE(branch, nullptr);
    ui::TreeNode* selected = w.trvFolders.SelectedItem();
    int clicks = 0;
    // The handler is wrapped, not replaced: the old one is kept and still called, so a stray node
    // click would also have its normal effect on the selection.
    auto click = w.trvFolders.NodeClick;
    w.trvFolders.NodeClick = [&](ui::TreeNode& n) {
        ++clicks;
        click(n);
    };
    const QModelIndex i = f.indexOf(*branch);
    // The arrow's rectangle is in viewport coordinates, so the node must be scrolled into view
    // before the rectangle is asked for.
    f.tree().scrollTo(i);
    Click(f.tree().viewport(), f.tree().arrowRect(i).center());
    EXPECT_TRUE(WaitFor([&] { return branch->Expanded(); }));
    // The rectangle is asked for again, since expanding may have changed the layout.
    Click(f.tree().viewport(), f.tree().arrowRect(i).center());
    EXPECT_TRUE(WaitFor([&] { return !branch->Expanded(); }));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(w.trvFolders.SelectedItem(), selected);
}

TEST_F(RealX, KeysFocusShortcutsAndWhereWindowsOpen) {
    start();
    auto& win = f.win();
    // The tree has the focus at start-up.
    EXPECT_EQ(QApplication::focusWidget(), &f.tree());

    // Down three times, then Enter, opens the row reached.
    const int subject = f.column("Subject");
    // The order is fixed before any row is used, as the title is later compared with the text of
    // row 4.
    f.clickHeader(subject);
    ASSERT_GE(f.viewRows(), 6);
    // A click on row 1 gives the grid the focus and sets the starting row: three times Down leads
    // from 1 to 4.
    Click(f.grid().viewport(), f.cellPoint(1, subject));
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == &f.grid(); }));
    Keys("Down Down Down Return");
    ASSERT_TRUE(WaitFor([&] { return f.viewer->lastWindow && f.viewer->lastWindow->isVisible(); }));
    EXPECT_EQ(f.viewer->lastWindow->windowTitle(), f.cell(4, subject));
    // The centre is measured with the frame, so the frame has to be there first.
    WaitFor([&] { return f.viewer->lastWindow->frameGeometry().size() != f.viewer->lastWindow->size(); }, 3000);
    ExpectCentredOn(*f.viewer->lastWindow, win);
    // Escape goes to the active window; sent too early it would reach the main window.
    WaitFor([&] { return f.viewer->lastWindow->isActiveWindow(); }, 3000);
    Keys("Escape");
    // Either outcome counts as closed: the window is gone, or it is still there but hidden.
    EXPECT_TRUE(WaitFor([&] { return !f.viewer->lastWindow || !f.viewer->lastWindow->isVisible(); }));

    // Tab leaves the grid.
    Ready(win);
    // Focus is put back on the grid by a real click, because the viewer had it in between.
    Click(f.grid().viewport(), f.cellPoint(2, subject));
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == &f.grid(); }));
    Keys("Tab");
    // Focus must land on some other widget; a null focus, as when the window is not active, does
    // not count.
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget() != &f.grid(); }));

    // F1: the help, centred; Escape closes it.
    Keys("F1");
    ASSERT_TRUE(WaitFor([&] { return f.program->help->viewer() && f.program->help->viewer()->isVisible(); }));
    quillon::qt::HelpViewer* help = f.program->help->viewer();
    WaitFor([&] { return help->frameGeometry().size() != help->size(); }, 3000);
    ExpectCentredOn(*help, win);
    WaitFor([&] { return help->isActiveWindow(); }, 3000);
    Keys("Escape");
    EXPECT_TRUE(WaitFor([&] { return !f.program->help->viewer() || !f.program->help->viewer()->isVisible(); }));

    // Ctrl+Q asks as File, Quit does.
    Ready(win);
    {
        // Answers No, so the program keeps running. The block ends its life before the last check.
        BoxAnswerer no(QMessageBox::No);
        Keys("ctrl+q");
        EXPECT_TRUE(WaitFor([&] { return !no.seen.empty(); }));
        // If the box never came, the wait above has already failed, and seen[0] would read past
        // the end of an empty list.
        if (!no.seen.empty()) {
            EXPECT_EQ(no.seen[0].text, "Quit Quillon?");
        }
    }
    // No was answered, so the form must still be loaded.
    EXPECT_TRUE(f.w().Loaded);
}

// After a subject and Enter, the first click on a box takes, every time.
TEST_F(RealX, TheFirstClickAfterTypingASubjectTakes) {
    start();
    auto& w = f.w();
    f.program->pump.intervalMs = 0;
    QCheckBox* subjectBox = f.win().checkBox(w.chkSelectSubject);
    Click(subjectBox, QPoint(8, subjectBox->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return w.chkSelectSubject.Value() == 1; }));
    // The box clicked after each Enter; each round toggles it once.
    QCheckBox* box = f.win().checkBox(w.chkShowUnselectedItems);
    for (const char* text : {"Re:", "Meeting", "Fw"}) {
        SCOPED_TRACE(text);
        QLineEdit* edit = f.win().subjectEdit();
        Click(edit, edit->rect().center());
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == edit; }));
        // Clears the text of the round before, which would otherwise be joined to the new one.
        Keys("ctrl+a BackSpace");
        Xdo(std::string("type --delay 20 '") + text + "'");
        Keys("Return");
        // The model has the text only after Enter has been handled, and the click under test must
        // come after that.
        ASSERT_TRUE(WaitFor([&] { return w.txtSelectSubject.Text() == text; }));
        // The box goes 0, 1, 0 or the reverse over the rounds, so the check is for a change and
        // not for a fixed value.
        const int before = w.chkShowUnselectedItems.Value();
        Click(box, QPoint(8, box->height() / 2));
        EXPECT_TRUE(WaitFor([&] { return w.chkShowUnselectedItems.Value() != before; }));
        // A click whose release got lost would leave the box drawn as pressed.
        EXPECT_TRUE(WaitFor([&] { return !box->isDown(); }));
    }
}

// The date's calendar, opened by a real click on its arrow, picks a day
// and raises CloseUp when it closes, each time (the popup is made on the
// first click, not with the window).
TEST_F(RealX, TheCalendarPopupPicksADayAndRaisesCloseUp) {
    start();
    auto& w = f.w();
    QCheckBox* dateBox = f.win().checkBox(w.chkSelectDate);
    Click(dateBox, QPoint(8, dateBox->height() / 2));
    // The tick also enables the date field, and a click on its arrow before that would do nothing.
    ASSERT_TRUE(WaitFor([&] { return w.chkSelectDate.Value() == 1 && w.dtpCutoffDate.Enabled(); }));
    int closeUps = 0;
    const std::function<void()> was = w.dtpCutoffDate.CloseUp;
    // Counts each closing and then passes it on. The old handler may be empty, and calling an
    // empty std::function throws.
    w.dtpCutoffDate.CloseUp = [&] {
        ++closeUps;
        if (was) was();
    };
    QDateEdit* date = f.win().dateEdit();
    QStyleOptionComboBox opt;
    opt.initFrom(date);
    opt.editable = true;
    opt.frame = true;
    opt.subControls = QStyle::SC_All;
    // A date edit with a calendar popup is drawn like a combo box, so the style is asked where a
    // combo box of this size has its arrow. That holds for any style, which a fixed offset would
    // not.
    const QRect arrow = date->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, date);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Click(date, arrow.center());
        // Looked up again inside the wait in each round, because before the first click there is
        // no calendar to find.
        QCalendarWidget* cal = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            cal = date->findChild<QCalendarWidget*>();
            return cal && cal->window()->isVisible();
        }));
        // Opening must not count as closing: the counter is 0 here in round 1 and 1 in round 2.
        EXPECT_EQ(closeUps, round - 1);
        if (round == 1) {
            // Round 1 closes the popup without a choice, and CloseUp must come all the same.
            Keys("Escape");
        } else {
            // The first of the month shown, picked with a click on its cell.
            const QDate first(cal->yearShown(), cal->monthShown(), 1);
            auto* view = cal->findChild<QTableView*>();
            ASSERT_NE(view, nullptr);
            QModelIndex at;
            // The grid also shows days of the neighbouring months, so "1" can occur twice. Going
            // row by row, the first hit belongs to the month shown, as the next month's days come
            // after it. The inner break leaves only its own loop; at.isValid() ends the outer one.
            for (int r = 0; r < view->model()->rowCount() && !at.isValid(); ++r)
                for (int c = 0; c < view->model()->columnCount(); ++c) {
                    const QModelIndex i = view->model()->index(r, c);
                    // Cells in hidden rows or columns have no valid rectangle and are passed over,
                    // as they cannot be clicked.
                    if (i.data().toString() == "1" && view->visualRect(i).isValid()) {
                        at = i;
                        break;
                    }
                }
            ASSERT_TRUE(at.isValid());
            Click(view->viewport(), view->visualRect(at).center());
            EXPECT_TRUE(WaitFor([&] { return date->date() == first; })) << date->date().toString().toStdString();
        }
        EXPECT_TRUE(WaitFor([&] { return !cal->window()->isVisible(); }));
        // Exactly one CloseUp per closing; a doubled one would make the counter 2 in round 1.
        EXPECT_TRUE(WaitFor([&] { return closeUps == round; })) << closeUps;
    }
}

// The screenshot series: at start, while loading, during a run, an
// appointment in the viewer, the help window.
QString ShotDir() {
    const QString dir = qEnvironmentVariableIsSet("QUILLON_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("QUILLON_SCREENSHOT_DIR")
                            : QStringLiteral(QUILLON_BINARY_DIR "/screenshots");
    // Creates missing parent folders as well, and an existing folder is no error.
    QDir().mkpath(dir);
    return dir;
}
bool Shot(const char* name) {
    QApplication::processEvents();
    // Window id 0 means the whole screen, so window frames and whatever else is open are in the
    // picture.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    // False both when the grab gave nothing and when the file could not be written.
    return !screen.isNull() && screen.save(ShotDir() + "/" + name, "PNG");
}

TEST_F(RealX, ScreenshotSeries) {
    // While loading: the progress bar part way.
    f.create(store->root());
    f.win().move(40, 40);
    f.win().resize(1040, 700);
    f.program->pump.intervalMs = 0;
    bool loadingShot = false;
    QTimer poll;
    // load() returns only when loading is over, so the picture has to be taken from a timer that
    // fires while load() handles events.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressBar* bar = f.win().progressBar();
        if (loadingShot || !f.win().isVisible() || !bar->isVisible()) return;
        // Only the middle third will do: with a maximum of 300, values from 100 to 200.
        if (bar->value() < bar->maximum() / 3 || bar->value() > bar->maximum() * 2 / 3) return;
        // If the shot fails the flag stays false, and the next tick inside the range tries again.
        loadingShot = Shot("window-loading.png");
    });
    poll.start(0);
    // Boxes that come up during loading are answered with OK, as nobody is there to click them.
    f.program->box.autoAnswer = ui::vbOK;
    f.program->load();
    // Back to real boxes: the cleaning run below has to show its questions on screen.
    f.program->box.autoAnswer.reset();
    poll.stop();
    EXPECT_TRUE(loadingShot);
    auto& w = f.w();
    ASSERT_TRUE(w.cache.AllFoldersLoaded);
    Ready(f.win());
    EXPECT_TRUE(Shot("window-start.png"));

    // An appointment in the viewer.
    f.clickNodeLabel(f.node("Calendar"));
    const int type = f.column("Type");
    int row = 0;
    // Rows start at 1, so 0 can stand for "not found"; the loop stops at the first appointment.
    for (int r = 1; r <= f.viewRows() && !row; ++r)
        if (f.cell(r, type) == "Appointment") row = r;
    ASSERT_GT(row, 0);
    f.doubleClickCell(row, f.column("Subject"));
    ASSERT_TRUE(WaitFor([&] { return f.viewer->lastWindow && f.viewer->lastWindow->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.viewer->lastWindow));
    WaitFor(
        [&] {
            return f.viewer->lastWindow->frameGeometry().size() != f.viewer->lastWindow->size() &&
                   f.viewer->lastWindow->isActiveWindow();
        },
        3000);
    EXPECT_TRUE(Shot("viewer-appointment.png"));
    // Closed before the next picture, which would otherwise show it as well.
    f.viewer->lastWindow->close();

    // The help window, centred.
    Ready(f.win());
    f.win().action(w.mnuQuillonHelp)->trigger();
    ASSERT_TRUE(WaitFor([&] { return f.program->help->viewer() && f.program->help->viewer()->isVisible(); }));
    quillon::qt::HelpViewer* help = f.program->help->viewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // Framed and active, so that both the centring check and the picture see the finished window.
    WaitFor([&] { return help->frameGeometry().size() != help->size() && help->isActiveWindow(); }, 3000);
    ExpectCentredOn(*help, f.win());
    EXPECT_TRUE(Shot("help-centred.png"));
    help->close();

    // A run over Inbox with Confirm Items: the picture at the third question.
    Ready(f.win());
    f.clickNodeCheck(f.node("Inbox"));
    ASSERT_TRUE(f.node("Inbox").Checked());
    w.chkConfirmItems.setValue(1);
    int questions = 0;
    bool runShot = false;
    QTimer answer;
    // The click that starts the run returns only when the run has ended, so the questions are
    // answered from this timer while their boxes are open.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Null when there is no modal window or when it is not a message box; the next tick then
        // looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // A box with both Yes and Cancel is taken as the question about one item; the other boxes
        // are dealt with below and not counted.
        if (box->button(QMessageBox::Yes) && box->button(QMessageBox::Cancel)) {
            // Questions 1 and 2 get Yes; the third is pictured and then cancelled.
            if (++questions == 3) {
                (void)QTest::qWaitForWindowExposed(box);  // the shot shows whatever is drawn by then
                QApplication::processEvents();
                // The progress bar must be visible too, or the picture would not show a run in
                // progress.
                runShot = f.win().progressBar()->isVisible() && Shot("window-cleaning.png");
                box->button(QMessageBox::Cancel)->click();
            } else {
                box->button(QMessageBox::Yes)->click();
            }
        } else if (QAbstractButton* b = box->button(QMessageBox::Ok)) {
            // Boxes outside the item questions are closed with OK, or with Yes if they have no OK,
            // so that the run is not held up.
            b->click();
        } else if (QAbstractButton* y = box->button(QMessageBox::Yes)) {
            y->click();
        }
    });
    answer.start(20);
    f.win().cleanButton()->click();
    answer.stop();
    // Exactly 3: a fourth would mean that Cancel did not end the run.
    EXPECT_EQ(questions, 3);
    EXPECT_TRUE(runShot);
}

}  // namespace

namespace {

// File > Add IMAP Account... over the window, typed into for real, and its picture.
TEST_F(RealX, AccountDialogTakesTypedEntriesAndIsPictured) {
    start();
    // Declared outside the handler so that the dialog outlives the call. It is destroyed at the
    // end of the test, before the fixture's window, which is its parent.
    std::unique_ptr<ui::qt::ImapAccountDialog> dialog;
    f.win().setAddAccountHandler([&] {
        dialog = std::make_unique<ui::qt::ImapAccountDialog>(&f.win());
        // show() and not exec(), so that trigger() returns and the test can type into the dialog.
        dialog->show();
    });
    ASSERT_TRUE(f.win().addAccountAction()->isVisible());
    f.win().addAccountAction()->trigger();
    ASSERT_TRUE(dialog);
    Ready(*dialog);
    Click(dialog->server, dialog->server->rect().center());
    // Typed text goes to the focused field, so each field must have the focus before its text is
    // sent.
    ASSERT_TRUE(WaitFor([&] { return dialog->server->hasFocus(); }, 3000));
    Xdo("type --delay 20 imap.example.org");
    Click(dialog->user, dialog->user->rect().center());
    ASSERT_TRUE(WaitFor([&] { return dialog->user->hasFocus(); }, 3000));
    Xdo("type --delay 20 anna@example.org");
    Click(dialog->passCmd, dialog->passCmd->rect().center());
    ASSERT_TRUE(WaitFor([&] { return dialog->passCmd->hasFocus(); }, 3000));
    // The quotes keep the command, which has spaces in it, together as one argument.
    Xdo("type --delay 20 'pass show mail/anna'");
    // Keys arrive in order, so once the last field is complete the two before it are too and can
    // be checked without a wait.
    ASSERT_TRUE(WaitFor([&] { return dialog->passCmd->text() == "pass show mail/anna"; }, 5000));
    EXPECT_EQ(dialog->server->text(), "imap.example.org");
    EXPECT_EQ(dialog->user->text(), "anna@example.org");
    ASSERT_TRUE(dialog->account());
    // The @ in the user name is written as %40, since a plain @ separates user and host in the
    // URL. No port was typed; 993 comes from the dialog.
    EXPECT_EQ(dialog->account()->Url(), "imaps://anna%40example.org@imap.example.org:993");
    EXPECT_TRUE(Shot("account-dialog.png"));
    dialog->reject();
}

}  // namespace

namespace {

// The window on an account of a live Dovecot, for the pictures: the tree is
// the server's, the grid its Inbox.
TEST_F(RealX, WindowOnAnImapAccountIsPictured) {
    // Missing() gives the reason why Dovecot cannot run here, and an empty text means that it can.
    if (const std::string why = quillon::testkit::DovecotServer::Missing(); !why.empty())
        GTEST_SKIP() << "no Dovecot to picture: " << why;
    quillon::testkit::DovecotServer server(quillon::testkit::AccountDovecotOptions());
    ASSERT_TRUE(server.up()) << server.log();
    const char* senders[] = {"Ann Baker <ann@example.org>", "Jürgen Müller <jm@example.de>",
                             "Priya Sharma <priya@example.in>", "noreply@shop.example.com"};
    const char* subjects[] = {"Quarterly report", "Re: Meeting on Thursday", "Your order has shipped",
                              "Holiday photos",   "Invoice 2023-114",        "Newsletter: December"};
    std::vector<std::string> msgs;
    // 24 messages dated 1 to 24 December. Senders repeat every 4 and subjects every 6, so
    // neighbouring rows differ.
    for (int i = 0; i < 24; ++i)
        msgs.push_back(std::string("From: ") + senders[i % 4] +
                       "\r\nTo: tester@example.org\r\nSubject: " + subjects[i % 6] +
                       "\r\nDate: " + std::to_string(1 + i) + " Dec 2023 09:30:00 +0000\r\nMessage-ID: <m" +
                       std::to_string(i) + "@example.org>\r\n\r\nHello.\r\n");
    // Takes from `from` up to but not including `to`, so adjoining calls share no message.
    auto part = [&](int from, int to) { return std::vector<std::string>(msgs.begin() + from, msgs.begin() + to); };
    // Ten of the Inbox's sixteen read.
    auto c = server.Login();
    ASSERT_TRUE(c && c->Create("Archive"));
    // The parts use up all 24 messages: 10 read and 6 unread in the Inbox, 5 in Archive/2023 and 3
    // in Trash.
    ASSERT_TRUE(server.Fill("INBOX", part(0, 10), "\\Seen") && server.Fill("INBOX", part(10, 16)) &&
                server.Fill("Archive/2023", part(16, 21)) && server.Fill("Trash", part(21, 24)))
        << server.log();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A settings file inside the temporary folder keeps the account out of the program's usual
    // settings.
    const std::string settingsFile = tmp.path().toStdString() + "/settings";
    imap::ImapAccount a = *imap::ImapAccount::Parse("imaps://tester@127.0.0.1:" + std::to_string(server.tlsPort()));
    // The account holds a command that prints the password, not the password itself; here it reads
    // a file written by the test server.
    a.passCmd = "cat '" + server.SecretFile("pw", server.password()) + "'";
    // The fingerprint of the test server's own certificate is stored as accepted, so the TLS
    // connection has something to match it against.
    a.acceptedSha256 = server.certificate().Sha256Colons();
    Registry_Routines reg(settingsFile);
    // Saved before the stores are made, as they open the same file again and are given only the
    // account's URL.
    ASSERT_TRUE(app::ImapAccountSettings(reg).Save(a));

    app::ProgramStores stores({a.Url()}, f.viewer, Registry_Routines(settingsFile));
    // Declared after the server and the stores and so destroyed before them: the program never
    // outlives what it reads from.
    ui::qt::QtProgram program(stores.connector());
    // Has to come before load(), which already opens the account.
    stores.wire(program);
    program.box.autoAnswer = ui::vbOK;
    program.load();
    program.box.autoAnswer.reset();
    ASSERT_TRUE(program.w->cache.AllFoldersLoaded);
    program.mainWindow->move(40, 40);
    program.mainWindow->resize(1040, 700);
    Ready(*program.mainWindow);
    WaitFor([&] { return program.mainWindow->width() == 1040; }, 3000);
    ASSERT_GE(program.w->trvFolders.Count(), 1);
    // rfind with position 0 matches only at the start, so this checks that the first node's text
    // begins with the account's URL.
    EXPECT_EQ(program.w->trvFolders.Nodes(1).Text().rfind(a.Url(), 0), 0u);
    // Rows() counts the header row, unlike the 1-based data rows used above: 1 + 16 = 17.
    EXPECT_EQ(program.w->grdItems.Rows(), 17);  // the header and the Inbox's 16
    EXPECT_TRUE(Shot("window-imap.png"));
}

}  // namespace
