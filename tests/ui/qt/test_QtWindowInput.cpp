// The main window driven through its real widgets, over a sample Maildir.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include "QtSampleStore.h"
#include "qt/HelpViewer.h"
#include "qt/QtHelpHost.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Drives the main window with clicks on its Qt widgets and checks that the form model, the widgets
// and the grid agree afterwards. The fixture builds one sample store per suite and a fresh window
// for each test, so marks, ticks and sorting never carry over. Two parameterised suites reuse the
// fixture: one walks tables of option boxes that enable or disable each other, the other picks
// controls for their help topic. Several tests first assert that the starting state differs from
// the expected result, since the later check would otherwise pass without any effect of the click.
const QColor kMarked(0, 255, 255);
const QColor kWhite(255, 255, 255);

// One store for the suite: these tests only read it.
class QtWindowInput : public ::testing::Test {
protected:
    // Runs once per suite, and the parameterised suites inherit it, so each suite builds its own
    // store in the one static pointer. TearDownTestSuite frees it before the next suite starts.
    static void SetUpTestSuite() { store = new SampleStore(200); }
    static void TearDownTestSuite() {
        delete store;
        store = nullptr;
    }
    // A failed ASSERT here keeps the test body from running, so the tests may rely on a visible
    // window with all folders loaded.
    void SetUp() override {
        ASSERT_TRUE(store->ok());
        f.start(store->root());
        ASSERT_TRUE(f.win().isVisible());
        ASSERT_TRUE(f.w().cache.AllFoldersLoaded);
    }
    static SampleStore* store;
    // Not static: GoogleTest makes a new fixture object for each test, and with it a new window.
    QtMaildirWindow f;

    // Grid rows count from 1, so the text of row r lands at index r - 1.
    [[nodiscard]] std::vector<std::string> columnTexts(int col) const {
        std::vector<std::string> v;
        for (int r = 1; r <= f.viewRows(); ++r) v.push_back(f.cell(r, col).toStdString());
        return v;
    }
    // Rows whose mark cell reads 1, and check that exactly these are painted.
    [[nodiscard]] std::vector<int> markedRows() const {
        // The colour check uses EXPECT because ASSERT needs a function that returns void. Unmarked
        // rows are checked too: they must be white, so paint left over from an earlier mark fails
        // here.
        std::vector<int> v;
        const int subject = f.column("Subject");
        for (int r = 1; r <= f.viewRows(); ++r) {
            const bool marked = f.cell(r, 1) == "1";
            if (marked) v.push_back(r);
            EXPECT_EQ(f.back(r, subject), marked ? kMarked : kWhite) << "row " << r;
        }
        return v;
    }
};
SampleStore* QtWindowInput::store = nullptr;

TEST_F(QtWindowInput, ClickingAFolderShowsItsNameAndItsRows) {
    auto& w = f.w();
    ASSERT_EQ(f.win().folderLabel()->text(), "Current Folder: Inbox");
    ui::TreeNode& sent = f.node("Sent Items");
    // The node's tag leads to the folder's entry in the cache, and the same index is what each
    // grid row carries as its RowData.
    const int32_t sentIndex = FolderCache::TagIndex(sent);
    const int32_t sentCount = w.cache.FolderData(sentIndex).ItemCount;
    ASSERT_GT(sentCount, 0);
    // With equal counts the row check after the click would hold even if the grid had not changed.
    ASSERT_NE(f.viewRows(), sentCount);

    f.clickNodeLabel(sent);
    EXPECT_EQ(f.win().folderLabel()->text(), "Current Folder: Sent Items");
    EXPECT_EQ(w.trvFolders.SelectedItem(), &sent);
    ASSERT_EQ(f.viewRows(), sentCount);
    // The right number of rows is not enough: each row must also point to the clicked folder.
    for (int r = 1; r <= f.viewRows(); ++r) EXPECT_EQ(w.grdItems.RowData(r), sentIndex) << "row " << r;
}

TEST_F(QtWindowInput, HeaderClickSortsBySubjectAndASecondClickReverses) {
    const int subject = f.column("Subject");
    ASSERT_GT(subject, 1);
    ASSERT_GT(f.viewRows(), 10);
    auto texts = columnTexts(subject);
    // If the subjects were in order already, the first click would prove nothing.
    ASSERT_FALSE(std::is_sorted(texts.begin(), texts.end()));  // dates first

    f.clickHeader(subject);
    texts = columnTexts(subject);
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    // A column of equal texts counts as sorted in both directions, so the ends must differ.
    EXPECT_NE(texts.front(), texts.back());

    f.clickHeader(subject);
    texts = columnTexts(subject);
    // Read from the back, a descending column is ascending; equal neighbours are still allowed.
    EXPECT_TRUE(std::is_sorted(texts.rbegin(), texts.rend()));
    EXPECT_NE(texts.front(), texts.back());

    // A click on a data row does not sort.
    f.clickCell(3, f.column("Date"));
    // The whole column is compared with the texts from before the click, so two swapped rows with
    // different subjects would show.
    EXPECT_EQ(columnTexts(subject), texts);
}

TEST_F(QtWindowInput, SelectByRowClickCtrlClickAndShiftClickMarkRows) {
    auto& w = f.w();
    f.clickBox(w.chkSelectByRow);
    ASSERT_EQ(w.chkSelectByRow.Value(), 1);
    // The clicks below go as far as row 9.
    ASSERT_GT(f.viewRows(), 10);
    // Nothing is marked yet; the button follows the marks, and goes off again at the end when the
    // last one is removed.
    EXPECT_FALSE(f.win().cleanButton()->isEnabled());
    const int date = f.column("Date");

    f.clickCell(2, date);
    EXPECT_EQ(markedRows(), (std::vector<int>{2}));
    EXPECT_TRUE(f.win().cleanButton()->isEnabled());

    // Ctrl adds row 5 and keeps row 2.
    f.clickCell(5, date, Qt::ControlModifier);
    EXPECT_EQ(markedRows(), (std::vector<int>{2, 5}));

    // The anchor is the Ctrl-clicked row.
    f.clickCell(8, date, Qt::ShiftModifier);
    // Shift replaces the marks with the range from anchor to click: 5 to 8 are marked and row 2 is
    // dropped.
    EXPECT_EQ(markedRows(), (std::vector<int>{5, 6, 7, 8}));

    // Ctrl on a marked row takes out just that row, here from the middle of the range.
    f.clickCell(6, date, Qt::ControlModifier);
    EXPECT_EQ(markedRows(), (std::vector<int>{5, 7, 8}));

    // A plain click leaves only its row; Ctrl+Shift does nothing.
    f.clickCell(3, date);
    EXPECT_EQ(markedRows(), (std::vector<int>{3}));
    f.clickCell(9, date, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(markedRows(), (std::vector<int>{3}));
    // Row 3 is the only one marked, so this Ctrl-click leaves no marks.
    f.clickCell(3, date, Qt::ControlModifier);
    EXPECT_TRUE(markedRows().empty());
    EXPECT_FALSE(f.win().cleanButton()->isEnabled());
}

// The same clicks as in the test above, but with the option box left alone.
TEST_F(QtWindowInput, WithoutSelectByRowClicksMarkNothing) {
    const int date = f.column("Date");
    f.clickCell(2, date);
    f.clickCell(5, date, Qt::ControlModifier);
    EXPECT_TRUE(markedRows().empty());
}

TEST_F(QtWindowInput, DoubleClickOpensTheItemInTheViewer) {
    const int subject = f.column("Subject");
    f.clickHeader(subject);  // a stable order, whatever the dates
    const int row = 4;
    // Read after the sort and before the double-click, so it is the subject of the row that gets
    // opened.
    const QString text = f.cell(row, subject);
    ASSERT_FALSE(text.isEmpty());
    f.doubleClickCell(row, subject);
    // Lets events still queued by the double-click run before the viewer is looked at.
    QApplication::processEvents();
    ASSERT_TRUE(f.viewer->lastWindow);
    EXPECT_TRUE(f.viewer->lastWindow->isVisible());
    EXPECT_EQ(f.viewer->lastWindow->windowTitle(), text);
}

TEST_F(QtWindowInput, TickingInboxWithDeleteFoldersShowsTheRuleAndUnticksIt) {
    auto& w = f.w();
    f.clickBox(w.chkDeleteFolders);
    ASSERT_EQ(w.chkDeleteFolders.Value(), 1);
    ui::TreeNode& inbox = f.node("Inbox");
    const int rows = f.viewRows();

    // Has to be in place before the click, because a modal box would hold up the click until
    // something answers it.
    BoxAnswerer answer(QMessageBox::Ok);
    f.clickNodeCheck(inbox);
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text, "Cannot mark a default folder while \" Delete Folders\" is marked.");
    EXPECT_EQ(answer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answer.seen[0].buttons, QMessageBox::Ok);
    EXPECT_FALSE(inbox.Checked());
    // The model and the view are checked separately: a refused tick must also vanish from what the
    // tree draws.
    EXPECT_EQ(f.indexOf(inbox).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(f.viewRows(), rows);
    EXPECT_FALSE(f.win().cleanButton()->isEnabled());

    // A folder of the user's own may be marked.
    BoxAnswerer none(QMessageBox::Ok);
    // The option is still ticked, so this shows that the rule stops default folders and not every
    // folder.
    f.clickNodeCheck(f.node("ProjectsOld"));
    EXPECT_TRUE(none.seen.empty());
    EXPECT_TRUE(f.node("ProjectsOld").Checked());
    EXPECT_TRUE(f.win().cleanButton()->isEnabled());
}

// Which boxes a ticked option box disables (and enables again when unticked).
struct EnableCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // A pointer to a member, because the table is built before any window exists; the test applies
    // it to its own form with w.*box.
    ui::CheckBox frmRemoveItems::*box;
    std::vector<ui::CheckBox frmRemoveItems::*> disabled;
    // Boxes that must stay enabled while the box is ticked, which catches a rule that disables too
    // much.
    std::vector<ui::CheckBox frmRemoveItems::*> enabled;
};

class QtOptionEnablement : public QtWindowInput, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(QtOptionEnablement, TickingTheBoxDisablesWhatTheRulesSay) {
    auto& w = f.w();
    const EnableCase& c = GetParam();
    QCheckBox* unread = f.win().checkBox(w.chkSelectUnread);
    // Turbo disables this box, so its tick shows whether disabling changes a value. In the
    // SelectByRow case it stays enabled and must simply be left alone.
    ASSERT_TRUE(unread->isChecked());
    auto widget = [&](ui::CheckBox frmRemoveItems::*b) { return f.win().checkBox(w.*b); };
    // A box that was disabled from the start would pass the later check for the wrong reason.
    for (auto b : c.disabled) ASSERT_TRUE(widget(b)->isEnabled()) << (w.*b).Name;

    f.clickBox(w.*c.box);
    ASSERT_EQ((w.*c.box).Value(), 1);
    for (auto b : c.disabled) EXPECT_FALSE(widget(b)->isEnabled()) << (w.*b).Name;
    for (auto b : c.enabled) EXPECT_TRUE(widget(b)->isEnabled()) << (w.*b).Name;
    EXPECT_TRUE(unread->isChecked());  // a disabled box keeps its value

    f.clickBox(w.*c.box);
    ASSERT_EQ((w.*c.box).Value(), 0);
    for (auto b : c.disabled) EXPECT_TRUE(widget(b)->isEnabled()) << (w.*b).Name;
}

using W = frmRemoveItems;
// Both cases sort the same 15 boxes: Turbo disables 8 and leaves 7, SelectByRow disables 6 and
// leaves 9. The two disable each other, but the ticked box itself stays enabled, or it could not
// be unticked. A new option box needs a place in both cases.
INSTANTIATE_TEST_SUITE_P(
    Qt, QtOptionEnablement,
    ::testing::Values(EnableCase{"Turbo",
                                 &W::chkTurbo,
                                 {&W::chkSelectByRow, &W::chkDeleteFolders, &W::chkPermanentDelete, &W::chkConfirmItems,
                                  &W::chkSelectUnread, &W::chkSelectDate, &W::chkSelectSubject, &W::chkSelectType},
                                 {&W::chkTurbo, &W::chkMarkSubFolders, &W::chkCollapseFolders, &W::chkShowAllFolders,
                                  &W::chkShowSelectedItems, &W::chkShowUnselectedItems, &W::chkConfirmFolders}},
                      EnableCase{"SelectByRow",
                                 &W::chkSelectByRow,
                                 {&W::chkMarkSubFolders, &W::chkTurbo, &W::chkDeleteFolders, &W::chkShowSelectedItems,
                                  &W::chkShowUnselectedItems, &W::chkConfirmFolders},
                                 {&W::chkSelectByRow, &W::chkCollapseFolders, &W::chkShowAllFolders,
                                  &W::chkPermanentDelete, &W::chkConfirmItems, &W::chkSelectUnread, &W::chkSelectDate,
                                  &W::chkSelectSubject, &W::chkSelectType}}),
    [](const auto& info) { return std::string(info.param.name); });

// What's This: the next click picks the control under the mouse and shows
// its topic; the click itself changes nothing.
struct PickCase {
    const char* name;
    // The Qt object name handed to findChild. It can hold characters such as parentheses that a
    // test name may not, hence the separate name above.
    const char* control;
    int topic;
    const char* title;
};

class QtWhatsThis : public QtWindowInput, public ::testing::WithParamInterface<PickCase> {};

TEST_P(QtWhatsThis, ClickInWhatsThisModeShowsTheControlsTopic) {
    auto& w = f.w();
    const PickCase& c = GetParam();
    auto* target = f.win().findChild<QWidget*>(c.control);
    ASSERT_NE(target, nullptr) << c.control;
    const int turbo = w.chkTurbo.Value();
    QWidget* clickAt = target;
    // Near the left edge at half height, where a check box has its indicator, so a click that got
    // through would toggle it.
    QPoint at(8, target->height() / 2);
    // A tree takes its mouse events on the viewport. The aim is the check box of Sent Items, so a
    // leaked click would leave a tick that is checked below.
    if (target == &f.tree()) {
        clickAt = f.tree().viewport();
        at = f.tree().checkRect(f.indexOf(f.node("Sent Items"))).center();
    }
    // Queued before the action is triggered: the checks follow trigger() without any wait, so the
    // click has to be handled while that call is still running.
    QTimer::singleShot(0, [&] { QTest::mouseClick(clickAt, Qt::LeftButton, {}, at); });
    f.win().action(w.mnuWhatsThis)->trigger();

    qt::HelpViewer* viewer = f.program->help->viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->currentTopic(), c.topic);
    EXPECT_TRUE(viewer->browser()->toPlainText().startsWith(c.title))
        << viewer->browser()->toPlainText().left(80).toStdString();
    // The click went to the mode, not to the control.
    EXPECT_EQ(w.chkTurbo.Value(), turbo);
    EXPECT_FALSE(f.node("Sent Items").Checked());
    // No control may be left holding a topic number after the pick.
    for (ui::Control* ctl : w.AllControls()) EXPECT_EQ(ctl->WhatsThisHelpID, 0) << ctl->Name;
    viewer->close();
}

INSTANTIATE_TEST_SUITE_P(Qt, QtWhatsThis,
                         ::testing::Values(PickCase{"Turbo", "chkTurbo", 1200, "Turbo"},
                                           PickCase{"MailType", "chkType(43)", 1360, "Item types"},
                                           PickCase{"FolderTree", "trvFolders", 1010, "Folder tree"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every control of the window has a widget (or menu entry) by its name,
// which is how What's This finds it.
TEST_F(QtWindowInput, EveryControlHasAWidgetNamedAfterIt) {
    for (ui::Control* c : f.w().AllControls()) {
        const QString name = QString::fromStdString(c->Name);
        // Menu entries are QActions and not widgets, so either kind of object will do.
        const bool widget = f.win().findChild<QWidget*>(name) != nullptr;
        const bool action = f.win().findChild<QAction*>(name) != nullptr;
        EXPECT_TRUE(widget || action) << c->Name;
    }
    // The two lines are looked up by their literal names, whatever AllControls lists.
    EXPECT_NE(f.win().findChild<QWidget*>("Line1(0)"), nullptr);
    EXPECT_NE(f.win().findChild<QWidget*>("Line1(1)"), nullptr);
}

}  // namespace
