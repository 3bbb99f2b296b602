/*
 * Checks the trail of procedure names kept for error reports and the messages built from it.
 * ProcGuard puts names on the ErrorStack, a normal exit takes them off, and an exception leaves
 * them there, so the handler can still see where the error arose. The handler makes the error
 * pending, calls Display, then clears the trail and releases its guard, or leaves all of that to
 * Trap. ProcessError reports from the same pending error but asks whether to silence further
 * messages. A scripted message box records each text for comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ErrorStack.h"
#include "support/ProcessError.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;

namespace {

// Handed to the stack and expected again, word for word, in the report texts.
const std::string kContact = "Quillon support <support@quillon.example>";

// The box and the pending error are declared before the stack because it is built from them;
// members are initialised in the order of declaration.
struct Trail : ::testing::Test {
    ui::ScriptedMessageBox box;
    PendingError err;
    ErrorStack stack{box, err, kContact};
    // Lets boxes close without a scripted reply. A queued reply still counts, as the vbYes in the
    // last test shows.
    Trail() { box.autoOk = true; }
    void Raise(int32_t number, const std::string& source, const std::string& description) {
        err.Set(AppError(number, source, description));
    }
};

TEST_F(Trail, GrowsInStepsOfTenAndListsOldestFirst) {
    EXPECT_EQ(stack.capacity(), 10);
    std::string expected;
    // Eleven names are one more than the first capacity, so the last push forces the step from 10
    // to 20. Each name brings its own line break in front, which is why the text starts with one.
    for (int i = 1; i <= 11; ++i) {
        stack.PUSH("Proc" + std::to_string(i));
        expected += "\r\nProc" + std::to_string(i);
    }
    EXPECT_EQ(stack.depth(), 11);
    EXPECT_EQ(stack.capacity(), 20);
    stack.DisplayStack();
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text, expected);
    EXPECT_EQ(box.boxes()[0].style, ui::vbOKOnly);  // no icon
    EXPECT_EQ(box.boxes()[0].title, "Quillon");
}

TEST_F(Trail, PopStopsAtEmptyAndIgnoresCountsBelowOne) {
    stack.PUSH("A");
    stack.PUSH("B");
    // Zero and negative counts must do nothing; taken as a plain subtraction, -1 would make the
    // depth grow to 3.
    for (int n : {0, -1}) {
        stack.POP(n);
        EXPECT_EQ(stack.depth(), 2) << n;
    }
    // Three from a trail of two stops at 0. Popping and clearing an empty trail is allowed as
    // well.
    stack.POP(3);
    EXPECT_EQ(stack.depth(), 0);
    stack.POP(1);
    stack.Clear();
    EXPECT_EQ(stack.depth(), 0);
    // An empty trail still brings up a box, with empty text.
    stack.DisplayStack();
    EXPECT_EQ(box.boxes().back().text, "");
}

TEST_F(Trail, ReportLayoutsByteForByte) {
    struct Case {
        bool withTrail;
        int32_t number;
        std::string text;
    };
    const std::string head = "Please note the following ";
    // The trail picks the layout. With entries the report has a Location line holding the newest
    // one, "Inner - Step"; without, that line is gone and the opening sentences differ. Trap is
    // the name handed to Display in both.
    const Case cases[] = {
        {true, -2147221233,
         "An error has occurred.\r\n\r\n" + head + "Source, Location and Description and notify\r\n" + kContact +
             "\r\n\r\nSource:    \tMaildir\r\nTrap:      \t\tcmdRun_Click\r\nLocation:  \tInner - Step\r\n"
             "Descripton:\tThe item is gone\r\nNumber:    \t-2147221233"},
        {false, 9,
         "An un-referenced error has occurred.\r\n\r\n" + head + "Source and Description and notify\r\n" + kContact +
             "\r\n\r\nSource:    \tMaildir\r\nTrap:      \t\tcmdRun_Click\r\nDescripton:\tThe item is gone\r\n"
             "Number:    \t9"},
    };
    for (const Case& c : cases) {
        // Both records outlast a case: the box keeps old messages and Display leaves the trail
        // standing, so the counts below need a fresh start.
        box.clearRecord();
        stack.Clear();
        if (c.withTrail) {
            stack.PUSH("cmdRun_Click");
            stack.PUSH("Inner");
            stack.PUSH("Inner - Step");
        }
        Raise(c.number, "Maildir", "The item is gone");
        stack.Display("cmdRun_Click");
        // Two boxes in either case: the trail is shown after the report even when it is empty.
        ASSERT_EQ(box.boxes().size(), 2u);
        EXPECT_EQ(box.boxes()[0].text, c.text);
        EXPECT_EQ(box.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);
        EXPECT_EQ(box.boxes()[1].text, stack.StackText());  // then the trail
        // The report leaves the trail alone and clears the pending error.
        EXPECT_EQ(stack.depth(), c.withTrail ? 3 : 0);
        EXPECT_EQ(err.Number, 0);
        EXPECT_EQ(err.Source, "");
    }
}

// Procedures that record themselves with a guard: names stay on the trail
// while an error travels up, and go on a normal exit.
void Innermost(ErrorStack& s) {
    ProcGuard g(s, "Innermost");
    // A step adds an entry below the procedure's own name instead of replacing it, so this
    // procedure leaves two entries when it throws.
    g.step("Innermost - Reading Item");
    throw AppError(ErrNo::NotFound, "Maildir", "gone");
}
void Middle(ErrorStack& s) {
    ProcGuard g(s, "Middle");
    Innermost(s);
}
void Quiet(ErrorStack& s) {
    ProcGuard g(s, "Quiet");
    // The guard has two entries by now, and its normal end must remove both.
    g.step("Quiet - Step");
}

TEST_F(Trail, ErrorThreeLevelsDownNamesTheInnermostStepAndTheTrap) {
    // This guard's entry is the oldest on the trail and the only one left once Quiet has returned.
    ProcGuard trap(stack, "mnuUnmark_Click");
    Quiet(stack);
    EXPECT_EQ(stack.depth(), 1);  // normal exits pop what they pushed
    try {
        Middle(stack);
        // FAIL leaves the test at once, so the report below is not read from an empty record.
        FAIL() << "no error";
    } catch (const AppError& e) {
        // The error has to be pending before Display, which takes number, source and description
        // from there and clears them afterwards.
        err.Set(e);
        EXPECT_EQ(stack.StackText(), "\r\nmnuUnmark_Click\r\nMiddle\r\nInnermost\r\nInnermost - Reading Item");
        stack.Display("mnuUnmark_Click");
        stack.Clear();
        // Comes after Clear, when the guard's own entry has gone with the rest; the depth must be
        // 0 from here on.
        trap.release();
    }
    const std::string& report = box.boxes()[0].text;
    // The two lines name different ends of the trail: Trap the handler that caught the error,
    // Location the step that threw it.
    EXPECT_NE(report.find("Trap:      \t\tmnuUnmark_Click\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Location:  \tInnermost - Reading Item\r\n"), std::string::npos) << report;
    EXPECT_EQ(stack.depth(), 0);
}

// The trap helper is the hand-written trap above: the same report, the
// error shown, the trail empty, also after the handler's guard ends.
TEST_F(Trail, TrapHelperReportsLikeTheHandWrittenTrap) {
    {
        ProcGuard trap(stack, "mnuUnmark_Click");
        try {
            Middle(stack);
        } catch (const AppError& e) {
            err.Set(e);
            stack.Display("mnuUnmark_Click");
            stack.Clear();
            trap.release();
        }
    }
    // The texts are copied out because clearRecord below drops the boxes they come from.
    std::vector<std::string> handWritten;
    for (const auto& b : box.boxes()) handWritten.push_back(b.text);
    ASSERT_FALSE(handWritten.empty());
    box.clearRecord();
    // Nothing may be left pending from the first half, or the helper could seem to work without
    // setting the error itself.
    err.Clear();
    {
        ProcGuard trap(stack, "mnuUnmark_Click");
        try {
            Middle(stack);
        } catch (const std::exception& e) {
            // Only a std::exception is handed over, yet the reports must be equal, so Trap has to
            // recover the number and source of the AppError.
            trap.Trap(e, "mnuUnmark_Click");
        }
    }
    std::vector<std::string> helper;
    for (const auto& b : box.boxes()) helper.push_back(b.text);
    EXPECT_EQ(helper, handWritten);
    EXPECT_NE(helper[0].find("gone"), std::string::npos) << helper[0];  // the error was pending when shown
    EXPECT_EQ(stack.depth(), 0);

    // A trail grown past its first ten entries starts again at ten.
    for (int i = 0; i < 15; ++i) stack.PUSH("P");
    // Fifteen names have brought the capacity to 20; Reset gives back the room as well as emptying
    // the trail.
    stack.Reset();
    EXPECT_EQ(stack.depth(), 0);
    EXPECT_EQ(stack.capacity(), 10);
}

TEST_F(Trail, ProcessingErrorTextAndSuppressionPerInstance) {
    Raise(-5, "Maildir", "No space left on device");
    ProcessError first(box, err);
    // The reply must be queued before the call, since the box is answered while
    // DisplayProcessingError runs.
    box.queue(ui::vbYes);
    first.DisplayProcessingError("Filtered Delete - Move", "Invoice 42");
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text,
              "An processing error has occurred.\r\n\r\nThe following item could not be processed:\r\n"
              "  Source:    \tMaildir\r\n  Process:   \tFiltered Delete - Move\r\n  Item:      \tInvoice 42\r\n"
              "  Descripton:\tNo space left on device\r\n  Number:    \t-5\r\n\r\nSuppress further messages?");
    EXPECT_EQ(box.boxes()[0].style, ui::vbYesNo);
    EXPECT_TRUE(first.SuppressMessages());
    first.DisplayProcessingError("Filtered Delete - Move", "Invoice 43");
    EXPECT_EQ(box.boxes().size(), 1u);  // silenced for this run
    EXPECT_EQ(err.Number, -5);          // and the pending error is left alone

    // Shares box and pending error with the first, so a box that shows again proves that the
    // silence belongs to the object.
    ProcessError second(box, err);
    box.queue(ui::vbNo);
    box.queue(ui::vbNo);
    second.DisplayProcessingError("Turbo Delete - Unable to delete item", "Folder - Inbox");
    second.DisplayProcessingError("Turbo Delete - Unable to delete item", "Folder - Inbox");
    // The record was not cleared in between: one box from the first run and two from this one.
    EXPECT_EQ(box.boxes().size(), 3u);  // a new run shows again; No keeps showing
    EXPECT_FALSE(second.SuppressMessages());
}

}  // namespace
