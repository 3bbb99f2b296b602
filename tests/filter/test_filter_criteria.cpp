/*
 * Drives a filter through the controls of a real window and checks which items pass. Cases put
 * text, dates and check box values into the controls, then ask w.filter directly; a second fixture
 * fills a cached folder and asks about whole records, where the folder's mark and the unread flag
 * count as well. Another table fires control events and watches two side effects, the grid's
 * redraw switches and the state of cmdRun, to see which refresh steps ran. The tests rely on the
 * window's starting state: the subject, date and type criteria are off and unread items are
 * included.
 */
#include <gtest/gtest.h>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Members are initialised in declaration order, so f has to stay above w: w is a reference to the
// window that f makes.
struct FilterTest : ::testing::Test {
    WindowFixture f;
    frmRemoveItems& w = f.make();
};

// The two flags are ints because they go straight into check box values, 1 for ticked and 0 for
// clear.
struct SubjectCase {
    const char* text;
    int matchCase, matchWord;
    const char* subject;
    bool passes;
};

class SubjectMatch : public FilterTest, public ::testing::WithParamInterface<SubjectCase> {};

// The criterion is switched on first, since the text and the two match boxes have no effect while
// chkSelectSubject is clear.
TEST_P(SubjectMatch, FollowsTextMatchCaseAndMatchWord) {
    const SubjectCase& c = GetParam();
    w.chkSelectSubject.setValue(1);
    w.txtSelectSubject.setText(c.text);
    w.chkMatchCase.setValue(c.matchCase);
    w.chkMatchWord.setValue(c.matchWord);
    EXPECT_EQ(w.filter.Check_Subject(c.subject), c.passes);
}

// Without Match Case both sides are upper-cased before comparing, which can change their length:
// "Straße" becomes "STRASSE" and is then a prefix of "STRASSENBAU". With Match Case the text stays
// as typed, so the same pair fails. "Inv" fails against "Invoice" because a subject shorter than
// the text cannot start with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectMatch,
    ::testing::Values(
        // Leading blanks count only with Match Case.
        SubjectCase{"  invoice", 0, 0, "INVOICE 2003", true}, SubjectCase{"  invoice", 1, 0, "INVOICE 2003", false},
        SubjectCase{"  invoice", 1, 0, "invoice 2003", false}, SubjectCase{"  invoice", 1, 0, "  invoice 2003", true},
        // Prefix versus whole subject; trailing blanks never count.
        SubjectCase{"Re", 0, 0, "Re: minutes", true}, SubjectCase{"Re", 0, 0, "Report", true},
        SubjectCase{"Re", 0, 1, "Re: minutes", false}, SubjectCase{"Re", 0, 1, "Report", false},
        SubjectCase{"Re", 0, 1, "Re   ", true}, SubjectCase{"Re  ", 1, 1, "Re", true},
        SubjectCase{"Invoice", 0, 0, "Inv", false},
        // An empty text: every subject as a prefix, only blank subjects as a whole.
        SubjectCase{"", 0, 0, "anything", true}, SubjectCase{"", 0, 1, "   ", true}, SubjectCase{"", 0, 1, "", true},
        SubjectCase{"", 0, 1, "x", false},
        // Other scripts are compared case-blind too, and only without Match Case.
        SubjectCase{"αθήνα", 0, 0, "ΑΘΉΝΑ 2004", true}, SubjectCase{"αθήνα", 1, 0, "ΑΘΉΝΑ 2004", false},
        SubjectCase{"οδός", 0, 1, "ΟΔΌΣ", true}, SubjectCase{"привет", 0, 0, "ПРИВЕТ мир", true},
        SubjectCase{"привет", 0, 1, "ПРИВЕТ мир", false}, SubjectCase{"grüße", 0, 1, "GRÜSSE", true},
        SubjectCase{"Straße", 0, 0, "STRASSENBAU", true}, SubjectCase{"Straße", 1, 0, "STRASSENBAU", false},
        SubjectCase{"ÉTÉ", 0, 1, "été", true}));

// Text and Match Word are set so that "Report" would fail if they were consulted; chkSelectSubject
// is left clear, so they are not.
TEST_F(FilterTest, SubjectCriterionOffPassesEverything) {
    w.txtSelectSubject.setText("nothing like it");
    w.chkMatchWord.setValue(1);
    EXPECT_TRUE(w.filter.Check_Subject("Report"));
}

TEST(UpperCase, KeepsInvalidBytesAndUpperCasesAroundThem) {
    // The literals are split because a hex escape takes in every hex digit that follows, so
    // "\xffb" would be read as one escape. 0xff never occurs in UTF-8 and the final 0xc3 is a lead
    // byte with nothing after it; both must come through unchanged, while the letters a and b
    // around them are still converted.
    EXPECT_EQ(FilterCriteria::UpperCase("a\xff"
                                        "b\xc3"),
              "A\xff"
              "B\xc3");
    // The digraph maps to a single capital, but sharp s grows to two letters, and so does its
    // capital form, so that both spellings compare equal.
    EXPECT_EQ(FilterCriteria::UpperCase("ǆ ß ẞ"), "Ǆ SS SS");
}

struct DateCase {
    VbDate cutoff, item;
    bool passes;
};
class CutoffDate : public FilterTest, public ::testing::WithParamInterface<DateCase> {};

// Only the day counts, on either side of the comparison.
TEST_P(CutoffDate, IncludesTheCutoffDay) {
    w.chkSelectDate.setValue(1);
    w.dtpCutoffDate.setValue(GetParam().cutoff);
    EXPECT_EQ(w.filter.Check_Date(GetParam().item), GetParam().passes);
}

// A cutoff of 1 March 9:30 still admits an item from 18:00 that day, but not one from midnight on
// 2 March, so the cutoff's time of day neither shortens nor extends the range.
INSTANTIATE_TEST_SUITE_P(Cases, CutoffDate,
                         ::testing::Values(DateCase{MakeDate(2003, 3, 1), MakeDate(2003, 3, 1), true},
                                           DateCase{MakeDate(2003, 3, 1), MakeDate(2003, 3, 2), false},
                                           DateCase{MakeDate(2003, 3, 1), MakeDate(2003, 2, 28), true},
                                           DateCase{MakeDate(2003, 3, 1), MakeDateTime(2003, 3, 1, 23, 59, 0), true},
                                           DateCase{MakeDateTime(2003, 3, 1, 9, 30, 0), MakeDate(2003, 3, 1), true},
                                           DateCase{MakeDateTime(2003, 3, 1, 9, 30, 0),
                                                    MakeDateTime(2003, 3, 1, 18, 0, 0), true},
                                           DateCase{MakeDateTime(2003, 3, 1, 9, 30, 0), MakeDate(2003, 3, 2), false}));

// The item lies decades after the cutoff and passes only because chkSelectDate is clear.
TEST_F(FilterTest, DateCriterionOffPassesEverything) {
    w.dtpCutoffDate.setValue(MakeDate(2003, 3, 1));
    EXPECT_TRUE(w.filter.Check_Date(MakeDate(2030, 1, 1)));
}

TEST_F(FilterTest, TypeFollowsTheBoxOfTheClassNumber) {
    EXPECT_TRUE(w.filter.Check_Type(53));  // criterion off
    w.chkSelectType.setValue(1);
    // With the criterion on and no box ticked nothing passes, not even a class that has a box.
    for (int cls : {43, 26, 40, 42, 48, 44, 53}) EXPECT_FALSE(w.filter.Check_Type(cls)) << cls;
    w.chkType(43)->setValue(1);
    EXPECT_TRUE(w.filter.Check_Type(43));
    EXPECT_FALSE(w.filter.Check_Type(53));  // a meeting request has no box
    EXPECT_FALSE(w.filter.Check_Type(26));
    // Boxes add up: ticking this one admits a further class while 43 stays ticked.
    w.chkType(44)->setValue(1);
    EXPECT_TRUE(w.filter.Check_Type(44));
}

// One store with an Inbox whose three cached items the tests set.
struct RecordTest : ::testing::Test {
    WindowFixture f;
    // A pointer rather than a reference, because the store must be in place before SetUp makes the
    // window.
    frmRemoveItems* w = nullptr;
    int node = 0, folder = 0;
    void SetUp() override {
        auto store = AddStore(f.world, "Postfach");
        auto inbox = store->AddFolder("Inbox");
        inbox->AddMail(3);
        f.world.defaultInbox = inbox;
        w = &f.make();
        // A failed ASSERT leaves SetUp at once and the test body is skipped, so the indexes below
        // are never used half set.
        ASSERT_TRUE(w->startUp.Start_Outlook());
        w->tree.Build_Folder_Tree();
        w->tree.Set_Start_Folder();
        // The node index is known only once the start folder has been selected, and the folder's
        // cache index is then read from that node's tag.
        node = w->cache.CurrentNodeIndex;
        folder = FolderCache::TagIndex(w->trvFolders.Nodes(node));
        // Slots count from 1. Items 1 and 2 share class and date and differ in subject and in the
        // unread flag, true for item 2; item 3 has another class and a later date. Each criterion
        // can therefore be made to split them.
        ItemArray& items = w->cache.FolderData(folder).Items;
        items(1) = testkit::Slot(43, "Sender", "Report", MakeDate(2003, 1, 1), false, "a");
        items(2) = testkit::Slot(43, "Sender", "Lunch", MakeDate(2003, 1, 1), true, "b");
        items(3) = testkit::Slot(26, "", "Meeting", MakeDate(2003, 6, 1), false, "c");
        // The folder's mark is one of the terms, so without it no item would be selected.
        w->trvFolders.Nodes(node).setChecked(true);
    }
    bool Sel(int item) { return w->filter.Check_Filtered_Record(node, folder, item); }
};

// Each criterion is switched off again before the next comes on, so a changed result can be put
// down to one term. "re" takes "Report" but not "Meeting", the cutoff of 1 March takes January but
// not June, and box 26 takes only item 3. Item 3 is still selected just before the folder is
// unmarked, so the mark alone turns it away.
TEST_F(RecordTest, AllFiveTermsDecide) {
    EXPECT_TRUE(Sel(1));
    EXPECT_TRUE(Sel(2));
    EXPECT_TRUE(Sel(3));
    w->chkSelectUnread.setValue(0);
    EXPECT_FALSE(Sel(2));  // unread, although no criterion is on
    EXPECT_TRUE(Sel(1));
    w->chkSelectSubject.setValue(1);
    w->txtSelectSubject.setText("re");
    EXPECT_TRUE(Sel(1));
    EXPECT_FALSE(Sel(3));
    w->chkSelectSubject.setValue(0);
    w->chkSelectDate.setValue(1);
    w->dtpCutoffDate.setValue(MakeDate(2003, 3, 1));
    EXPECT_TRUE(Sel(1));
    EXPECT_FALSE(Sel(3));
    w->chkSelectDate.setValue(0);
    w->chkSelectType.setValue(1);
    w->chkType(26)->setValue(1);
    EXPECT_FALSE(Sel(1));
    EXPECT_TRUE(Sel(3));
    w->trvFolders.Nodes(node).setChecked(false);
    EXPECT_FALSE(Sel(3));  // the folder is not marked
}

TEST_F(RecordTest, ItemBeyondTheArrayIsNotSelected) {
    EXPECT_FALSE(Sel(4));
    // Item 2 was selectable a moment ago; after the array shrinks to one slot its index is
    // refused, so the bound is taken from the array at the time of the call.
    w->cache.FolderData(folder).Items.ReDimPreserve(1);
    EXPECT_FALSE(Sel(2));
}

// Which redraw switches a handler made, to tell the refresh sequence apart.
struct RedrawLog : ui::GridListener {
    // One character per switch in order of arrival: "-" for off and "+" for on, so "-+" is a
    // single off and on pair and an empty log means redrawing was never touched.
    std::string log;
    void gridReset() override {}
    void rowsAppended(int, int) override {}
    void rowsRemoved(int, int) override {}
    void cellsChanged(int, int) override {}
    void headerChanged() override {}
    void redrawChanged(bool on) override { log += on ? "+" : "-"; }
};

struct HandlerCase {
    // Also used as the test's name suffix, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::function<void(frmRemoveItems&)> act;
    const char* redraw;   // redraw switches seen
    bool buttonsUpdated;  // Enable_Command_Buttons ran
};
class FilterHandlers : public FilterTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(FilterHandlers, RunTheirRefreshSequence) {
    const HandlerCase& c = GetParam();
    RedrawLog redraw;
    // The grid keeps a plain pointer to this local object, so it has to be detached before the
    // test body ends; the window outlives it.
    w.grdItems.listener = &redraw;
    // Nothing is marked: a recomputation of the command buttons disables Clean.
    w.cmdRun.setEnabled(true);
    c.act(w);
    EXPECT_EQ(redraw.log, c.redraw);
    // The button was enabled by hand, so finding it disabled means the recomputation ran, and
    // finding it still enabled means it did not.
    EXPECT_EQ(!w.cmdRun.Enabled(), c.buttonsUpdated);
    EXPECT_TRUE(w.grdItems.Redraw());
    // No handler may raise a message box on the way.
    EXPECT_TRUE(f.box.boxes().empty());
    w.grdItems.listener = nullptr;
}

int Key(int k) { return k; }

// The table separates three outcomes. Settled choices such as a ticked box, Enter or a closed
// calendar redraw the grid and update the buttons. Typing a subject or leaving a field redraws
// only. Setting the date from code or pressing another key in the date field does neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterHandlers,
    ::testing::Values(
        HandlerCase{"MatchCase", [](frmRemoveItems& w) { w.chkMatchCase.setValue(1); }, "-+", true},
        HandlerCase{"MatchWord", [](frmRemoveItems& w) { w.chkMatchWord.setValue(1); }, "-+", true},
        HandlerCase{"SelectUnread", [](frmRemoveItems& w) { w.chkSelectUnread.setValue(0); }, "-+", true},
        HandlerCase{"TypeBox", [](frmRemoveItems& w) { w.chkType(42)->setValue(1); }, "-+", true},
        HandlerCase{"CalendarClosed", [](frmRemoveItems& w) { w.dtpCutoffDate.CloseUp(); }, "-+", true},
        HandlerCase{"DateEnter",
                    [](frmRemoveItems& w) {
                        int k = Key(13);
                        w.dtpCutoffDate.KeyDown(k, 0);
                    },
                    "-+", true},
        HandlerCase{"DateOtherKey",
                    [](frmRemoveItems& w) {
                        int k = Key(38);
                        w.dtpCutoffDate.KeyDown(k, 0);
                    },
                    "", false},
        HandlerCase{"DateFocusLeaves",
                    [](frmRemoveItems& w) {
                        bool c = false;
                        w.dtpCutoffDate.Validate(c);
                    },
                    "-+", false},
        HandlerCase{"DateEdited", [](frmRemoveItems& w) { w.dtpCutoffDate.setValue(MakeDate(2001, 1, 1)); }, "", false},
        HandlerCase{"SubjectTyping",
                    [](frmRemoveItems& w) {
                        // Changing the text and the key press together must give just one redraw
                        // pair.
                        w.txtSelectSubject.setText("R");
                        int k = 'R';
                        w.txtSelectSubject.KeyPress(k);
                    },
                    "-+", false},
        HandlerCase{"SubjectEnter",
                    [](frmRemoveItems& w) {
                        int k = 13;
                        w.txtSelectSubject.KeyPress(k);
                    },
                    "-+", true},
        HandlerCase{"SubjectFocusLeaves",
                    [](frmRemoveItems& w) {
                        bool c = false;
                        w.txtSelectSubject.Validate(c);
                    },
                    "-+", false},
        HandlerCase{"SelectDate", [](frmRemoveItems& w) { w.chkSelectDate.setValue(1); }, "-+", true},
        HandlerCase{"SelectSubject", [](frmRemoveItems& w) { w.chkSelectSubject.setValue(1); }, "-+", true},
        HandlerCase{"SelectTypeKeepsRedrawing", [](frmRemoveItems& w) { w.chkSelectType.setValue(1); }, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Switching a criterion off only disables its detail controls and greys the text box to the form's
// colour; the typed text is kept for the next time it is switched on.
TEST_F(FilterTest, SelectBoxesEnableTheirDetailControls) {
    w.chkSelectDate.setValue(1);
    EXPECT_TRUE(w.dtpCutoffDate.Enabled());
    w.chkSelectDate.setValue(0);
    EXPECT_FALSE(w.dtpCutoffDate.Enabled());

    w.chkSelectSubject.setValue(1);
    w.txtSelectSubject.setText("invoice");
    EXPECT_TRUE(w.txtSelectSubject.Enabled());
    EXPECT_EQ(w.txtSelectSubject.BackColor(), ui::kWindowBackground);
    w.chkSelectSubject.setValue(0);
    // The element type is spelled out because the controls differ in type and a bare braced list
    // would not deduce a common base pointer.
    for (ui::Control* c : std::initializer_list<ui::Control*>{&w.txtSelectSubject, &w.chkMatchCase, &w.chkMatchWord})
        EXPECT_FALSE(c->Enabled()) << c->Name;
    EXPECT_EQ(w.txtSelectSubject.BackColor(), w.form.BackColor());
    EXPECT_EQ(w.txtSelectSubject.Text(), "invoice");

    w.chkSelectType.setValue(1);
    for (int cls : frmRemoveItems::kTypeClasses) EXPECT_TRUE(w.chkType(cls)->Enabled());
    w.chkSelectType.setValue(0);
    for (int cls : frmRemoveItems::kTypeClasses) EXPECT_FALSE(w.chkType(cls)->Enabled());
}

}  // namespace
