/*
 * Drives the real main window with simulated clicks and keys and compares its widgets with the
 * models behind them, in both directions: a model change must show in the widget, and user input
 * must reach the model and raise its event. Most tests take a QtWindowFixture, add a store and
 * call start() before they touch a widget. Message boxes are answered by a BoxAnswerer, which has
 * to exist before the step that opens the box and records what was shown. Where an effect may
 * arrive through queued events, processEvents() runs before the check.
 */
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QtTest/QTest>

#include "QtWindowFixture.h"
#include "qt/QtGridModel.h"
#include "qt/QtGridView.h"
#include "qt/QtWaitWindow.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// One answer to the quit question and its outcome. staysOpen is the expected value of both Loaded
// and the window's visibility, and the opposite of isFinished().
struct QuitCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool staysOpen;
};

class QuitAnswer : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitAnswer, QuitAsksAndOnlyYesClosesTheWindow) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    ASSERT_TRUE(f.win().isVisible());
    // Must be in place before the trigger: the box is opened and answered inside that call, so
    // seen can be read straight afterwards.
    BoxAnswerer answer(GetParam().answer);
    f.win().action(w.mnuQuit)->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text, "Quit Quillon?");
    EXPECT_EQ(answer.seen[0].title, "Quillon");
    EXPECT_EQ(answer.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // Lets pending events run before the outcome is read. For No the three checks below expect
    // true, true, false; for Yes false, false, true.
    QApplication::processEvents();
    EXPECT_EQ(w.Loaded, GetParam().staysOpen);
    EXPECT_EQ(f.win().isVisible(), GetParam().staysOpen);
    EXPECT_EQ(f.program->isFinished(), !GetParam().staysOpen);
}

// The last argument names each case after its answer, so a failure reads as QuitAnswer with the
// suffix /No or /Yes instead of a number.
INSTANTIATE_TEST_SUITE_P(Qt, QuitAnswer,
                         ::testing::Values(QuitCase{"No", QMessageBox::No, true},
                                           QuitCase{"Yes", QMessageBox::Yes, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtMainWindow, ClosingTheWindowUnloadsAndFinishes) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    // Unlike the quit action, this path has no BoxAnswerer: closing the window directly is
    // expected to end the program without a question.
    f.win().close();
    QApplication::processEvents();
    EXPECT_FALSE(w.Loaded);
    EXPECT_FALSE(f.win().isVisible());
    EXPECT_TRUE(f.program->isFinished());
}

TEST(QtMainWindow, StartUpFailureShowsARealCriticalBoxAndEnds) {
    QtWindowFixture f;  // no store at all
    // The program is built by hand instead of through start(), so that the answerer can be set up
    // between construction and load(), where the box appears.
    f.program = std::make_unique<ui::qt::QtProgram>(f.connector);
    BoxAnswerer answer(QMessageBox::Ok);
    f.program->load();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text, "No folders were loaded.");
    EXPECT_EQ(answer.seen[0].icon, QMessageBox::Critical);
    QApplication::processEvents();
    EXPECT_TRUE(f.program->isFinished());
    EXPECT_FALSE(f.win().isVisible());
    EXPECT_FALSE(f.program->waitWindow->isVisible());
}

TEST(QtMainWindow, OptionsMirrorTheirModelsAndClicksGoIntoThem) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    QCheckBox* unread = f.win().checkBox(w.chkSelectUnread);
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(unread->text(), "Include &Unread Items");
    EXPECT_TRUE(unread->isChecked());
    EXPECT_EQ(unread->toolTip(), "Remove unread items.");
    for (int cls : frmRemoveItems::kTypeClasses) ASSERT_NE(f.win().checkBox(*w.chkType(cls)), nullptr);

    int clicks = 0;
    // Kept so that the counting wrapper can pass the click on; assigning Click replaces the former
    // handler. The test before the call covers a handler that was not set.
    auto handler = w.chkSelectUnread.Click;
    w.chkSelectUnread.Click = [&] {
        ++clicks;
        if (handler) handler();
    };
    // Clicks near the left edge, where the box is drawn. The default position is the widget's
    // centre, which can lie outside the part that reacts when the check box is wider than its
    // label.
    QTest::mouseClick(unread, Qt::LeftButton, {}, QPoint(8, unread->height() / 2));
    EXPECT_EQ(w.chkSelectUnread.Value(), 0);
    EXPECT_FALSE(unread->isChecked());
    EXPECT_EQ(clicks, 1);

    // A handler that refuses the change leaves the widget as the model says.
    w.chkSelectUnread.Click = [&] {
        w.chkSelectUnread.Click = nullptr;
        w.chkSelectUnread.setValue(0);
    };
    QTest::mouseClick(unread, Qt::LeftButton, {}, QPoint(8, unread->height() / 2));
    EXPECT_EQ(w.chkSelectUnread.Value(), 0);
    EXPECT_FALSE(unread->isChecked());

    // Set both ways, so the result does not depend on the state that start-up left behind.
    w.chkMatchCase.setEnabled(true);
    EXPECT_TRUE(f.win().checkBox(w.chkMatchCase)->isEnabled());
    w.chkMatchCase.setEnabled(false);
    EXPECT_FALSE(f.win().checkBox(w.chkMatchCase)->isEnabled());

    // A disabled button ignores the mouse, so it is enabled before the click below.
    w.cmdRun.setEnabled(true);
    w.cmdRun.setCaption("&Cancel");
    EXPECT_EQ(f.win().cleanButton()->text(), "&Cancel");
    int runs = 0;
    // Replaces the program's own handler, so the click is only counted and starts no run.
    w.cmdRun.Click = [&] { ++runs; };
    QTest::mouseClick(f.win().cleanButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(f.win().cleanButton()->width(), f.win().cleanButton()->parentWidget()->width());

    w.sbStatusBar.setPanel(2, "Loading Inbox");
    EXPECT_EQ(f.win().statusPanel(2)->text(), "Loading Inbox");
    w.lblCurrentFolder.setCaption("Current Folder: Postfach/Inbox");
    EXPECT_EQ(f.win().folderLabel()->text(), "Current Folder: Postfach/Inbox");
}

// The date's calendar is made when its popup is first opened, not with the
// window; closing the popup raises CloseUp, every time, and only then.
TEST(QtMainWindow, TheCalendarPopupIsMadeWhenOpenedAndClosingItRaisesCloseUp) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    QDateEdit* date = f.win().dateEdit();
    // findChild returns null here because the calendar has not been built yet; after the first
    // click on the arrow the same search has to find it.
    EXPECT_EQ(date->findChild<QCalendarWidget*>(), nullptr);
    w.dtpCutoffDate.setEnabled(true);
    int closeUps = 0;
    w.dtpCutoffDate.CloseUp = [&] { ++closeUps; };
    QStyleOptionComboBox opt;  // the arrow of a popup date box is a combo box's
    // The style works out the arrow's place from this option, so it is filled in as for an
    // editable combo box with a frame. The click below needs a point inside that arrow, since a
    // click in the text part would not open the popup.
    opt.initFrom(date);
    opt.editable = true;
    opt.frame = true;
    opt.subControls = QStyle::SC_All;
    const QRect arrow = date->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, date);
    ASSERT_TRUE(arrow.isValid());
    // Two rounds show that CloseUp also comes when the calendar already exists. Round 1 expects 0
    // while open and 1 after hiding, round 2 expects 1 and then 2.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(date, Qt::LeftButton, {}, arrow.center());
        QCalendarWidget* cal = date->findChild<QCalendarWidget*>();
        ASSERT_NE(cal, nullptr);
        ASSERT_TRUE(cal->window()->isVisible());
        QApplication::processEvents();
        EXPECT_EQ(closeUps, round - 1);  // open, not closed yet
        // The calendar sits inside a popup window of its own; hiding that window, not the calendar
        // widget, is what closing the popup means here.
        cal->window()->hide();
        QApplication::processEvents();
        EXPECT_EQ(closeUps, round);
    }
    // Other windows hidden are not the calendar's.
    f.win().hide();
    QApplication::processEvents();
    EXPECT_EQ(closeUps, 2);
}

TEST(QtMainWindow, DateAndSubjectEntryReachTheModelsAndRaiseTheirEvents) {
    QtWindowFixture f;
    f.addStore();
    auto& w = f.start();
    QDateEdit* date = f.win().dateEdit();
    QLineEdit* subject = f.win().subjectEdit();
    EXPECT_EQ(date->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(date->date(), QDate::currentDate());  // start-up sets today

    w.dtpCutoffDate.setValue(MakeDate(2021, 3, 4));
    EXPECT_EQ(date->text(), "2021-03-04");
    w.dtpCutoffDate.setEnabled(true);
    std::vector<int> keys;
    w.dtpCutoffDate.KeyDown = [&](int& k, int) { keys.push_back(k); };
    date->setFocus();
    // The arrow key steps the section that is current, so the day is chosen first: 4 March becomes
    // 5 March, with month and year unchanged.
    date->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(date, Qt::Key_Up);
    EXPECT_EQ(w.dtpCutoffDate.Value(), MakeDate(2021, 3, 5));
    QTest::keyClick(date, Qt::Key_Return);
    // The model receives its own key codes, not Qt's: 38 for the up arrow and 13 for Return.
    EXPECT_EQ(keys, (std::vector<int>{38, 13}));

    w.txtSelectSubject.setEnabled(true);
    int enters = 0, validated = 0;
    // Counts code 13 alone, so the letters typed into the box leave enters at 0 until Return is
    // pressed.
    w.txtSelectSubject.KeyPress = [&](int& k) {
        if (k == 13) ++enters;
    };
    w.txtSelectSubject.Validate = [&](bool&) { ++validated; };
    subject->setFocus();
    QTest::keyClicks(subject, "Invoice");
    EXPECT_EQ(w.txtSelectSubject.Text(), "Invoice");
    QTest::keyClick(subject, Qt::Key_Return);
    EXPECT_EQ(enters, 1);
    w.txtSelectSubject.setText("");
    EXPECT_EQ(subject->text(), "");

    // Leaving the box validates it; a message box taking the focus does not.
    QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(subject, &away);
    QFocusEvent popup(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(subject, &popup);
    EXPECT_EQ(validated, 1);

    // This value stands for the palette's own base colour, not a fixed one, so the box is compared
    // with a default palette. A plain RGB value must arrive with its components in order.
    w.txtSelectSubject.setBackColor(ui::kWindowBackground);
    EXPECT_EQ(subject->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
    w.txtSelectSubject.setBackColor(ui::RGB(10, 20, 30));
    EXPECT_EQ(subject->palette().color(QPalette::Base), QColor(10, 20, 30));
}

TEST(QtMainWindow, WaitWindowFollowsItsModel) {
    // Declared before the window that refers to it, so the model is still alive when the window is
    // destroyed.
    frmMessageBox m;
    ui::qt::QtWaitWindow win(m);
    EXPECT_FALSE(win.isVisible());
    m.Show();
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(win.text(), "Initializing Outlook.\n\nPlease wait ...");
    m.SetText(frmMessageBox::kBuilding);
    EXPECT_EQ(win.text(), "Building Folder Tree.\n\nPlease wait ...");
    m.Hide();
    EXPECT_FALSE(win.isVisible());
}

TEST(QtMainWindow, GridTakesTheWidthTreeAndOptionsTakeTheHeight) {
    QtWindowFixture f;
    f.addStore();
    f.start();
    auto& win = f.win();
    // Layout work arrives through queued events, so they are run before measuring and again after
    // the resize. Of the 200 extra pixels in width the grid must take all, while the tree must
    // gain the full 100 in height.
    QApplication::processEvents();
    const int treeW = win.treeView()->width(), gridW = win.gridView()->width(), treeH = win.treeView()->height();
    const int cleanW = win.cleanButton()->width();
    win.resize(win.width() + 200, win.height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(win.treeView()->width(), treeW);
    EXPECT_EQ(win.cleanButton()->width(), cleanW);
    EXPECT_EQ(win.gridView()->width(), gridW + 200);
    EXPECT_EQ(win.treeView()->height(), treeH + 100);
}

}  // namespace
