/*
 * Runs whole cleanings over the fake store and checks the order of removals, the error reports,
 * the progress lines and what is left. Each test builds folders, loads the window, marks folders,
 * sets options and then runs with a list of answers for the boxes. Faults are put in after
 * loading, so that they hit the run and not the load. Results are read from three places: the
 * boxes shown, the store's log and the folders' own items.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "clean/CleanFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The tail of a summary; tests put the count in front, as in "4 items were ".
const std::string kMoved = "moved to the \"Deleted Items\" folder.";
const std::string kNotAll = "Not all items could be deleted";

// Compares whole texts, so "4 items were ..." is not satisfied by "14 items were ...".
bool Has(const Strings& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }
// Picks out the error reports by their opening words and keeps the order in which they were shown.
Strings Reports(const CleanFixture& f) {
    Strings out;
    for (const auto& b : f.box.boxes())
        if (b.text.rfind("An processing error has occurred.", 0) == 0) out.push_back(b.text);
    return out;
}
// The line end is part of the match, so an item "Ar 1" is not found in a report about "Ar 10".
bool Reads(const std::string& report, const std::string& process, const std::string& item) {
    return report.find("  Process:   \t" + process + "\r\n") != std::string::npos &&
           report.find("  Item:      \t" + item + "\r\n") != std::string::npos;
}
// Taken before a run to keep the original order, since the run empties the folder's own list.
Strings Ids(const std::vector<std::shared_ptr<FakeItemData>>& v) {
    Strings out;
    for (auto& d : v) out.push_back(d->entryId);
    return out;
}
// Cuts the second word, the id, out of the log lines that begin with the verb. For "move" the id
// starts at 5 and ends at the next blank; with no further blank, substr stops at the end of the
// line. Matching at position 0 keeps "remove" lines out of a search for "move".
Strings Removed(const CleanFixture& f, const std::string& verb) {
    Strings out;
    for (const auto& l : f.world.log)
        if (l.rfind(verb + " ", 0) == 0)
            out.push_back(l.substr(verb.size() + 1, l.find(' ', verb.size() + 1) - verb.size() - 1));
    return out;
}

// A folder whose cache was reset: cleaned from its live items.
void Unload(CleanFixture& f, const std::string& path) {
    f.w->cache.FolderData.Reset_Folder_Node(f.w->cache.TagIndex(f.node(path)));
}

// Live items are walked from last to first, so that taking one out does not shift the places of
// those still to come. Of the four in Archive, 4, 3 and 1 match and go in that order; with the one
// in Inbox that makes the 4 reported.
TEST(LiveItems, DescendingWalkWithTheFilterOnLiveItems) {
    CleanFixture f;
    f.inbox->AddMail(1);
    auto archive = f.store->AddFolder("Archive");
    for (const char* s : {"old 1", "new 2", "old 3", "old 4"}) archive->AddItem({.subject = s});
    f.inbox->items[0]->subject = "old inbox";
    const std::string inboxId = f.inbox->items[0]->entryId;
    // A copy of the list, so the ids can still be looked up by their first positions after the
    // run.
    auto all = archive->items;
    auto& w = f.load();
    f.mark({"Inbox", "Archive"});
    Unload(f, "Archive");
    w.txtSelectSubject.setText("old");
    w.chkSelectSubject.setValue(1);
    const Strings shown = f.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, "4 items were " + kMoved)) << testing::PrintToString(shown);
    const Strings moved = Removed(f, "move");
    // Archive sorts before Inbox in the tree.
    EXPECT_EQ(moved, (Strings{all[3]->entryId, all[2]->entryId, all[0]->entryId, inboxId}));
    EXPECT_EQ(CleanFixture::subjects(*archive), Strings{"new 2"});
    EXPECT_TRUE(f.rec("Archive").Loaded);  // reloaded at the end
    EXPECT_EQ(f.rec("Archive").ItemCount, 1);
}

// One bad item must not stop the folder: "Ar 1", "Ar 3" and the Inbox item still go, which gives
// the count of 3. The last vbNo answers the error report.
TEST(LiveItems, UnreadableItemFailsAloneAndIsReported) {
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        CleanFixture f;
        f.inbox->AddMail(1);
        auto archive = f.store->AddFolder("Archive");
        archive->AddMail(3, "Ar ");
        auto& w = f.load();
        f.mark({"Inbox", "Archive"});
        Unload(f, "Archive");
        if (permanent) w.chkPermanentDelete.setValue(1);
        // Set after loading, so the failure meets the run's read of the live item.
        archive->items[1]->failRead = true;  // the file vanished
        const Strings shown = f.run(permanent ? std::initializer_list<int>{ui::vbOK, ui::vbYes, ui::vbNo}
                                              : std::initializer_list<int>{ui::vbOK, ui::vbNo});
        const Strings reports = Reports(f);
        ASSERT_EQ(reports.size(), 1u);
        // The subject cannot be read, so the report names the folder in its place.
        EXPECT_TRUE(Reads(reports[0], "Filtered Delete - Set Object", "Folder - Archive")) << reports[0];
        EXPECT_TRUE(Has(shown, kNotAll));
        EXPECT_TRUE(Has(shown, std::string("3 items were ") + (permanent ? "deleted." : kMoved)));
        ASSERT_EQ(archive->items.size(), 1u);
        EXPECT_TRUE(archive->items[0]->failRead);
        EXPECT_FALSE(w.plan.CleaningInProgress);
    }
}

// Here the item can be read and it is the change that fails, so the report carries the subject,
// and its label depends on whether the run moves or deletes.
TEST(LiveItems, FailedChangeReportsWithTheModesLabel) {
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        CleanFixture f;
        f.inbox->AddMail(1);
        auto archive = f.store->AddFolder("Archive");
        archive->AddMail(2, "Ar ");
        const std::string locked = archive->items[0]->entryId;
        auto& w = f.load();
        f.mark({"Archive"});
        f.mark({"Inbox"});
        Unload(f, "Archive");
        if (permanent) w.chkPermanentDelete.setValue(1);
        // Matches on the id alone, so the same hook refuses both the move and the permanent
        // removal.
        f.world.beforeChange = [&](const std::string& op) {
            if (op.find(locked) != std::string::npos) throw AppError(ErrNo::IoFailure, "FakeStore", "locked");
        };
        const Strings shown = f.run(permanent ? std::initializer_list<int>{ui::vbOK, ui::vbYes, ui::vbNo}
                                              : std::initializer_list<int>{ui::vbOK, ui::vbNo});
        const Strings reports = Reports(f);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(Reads(reports[0], permanent ? "Filtered Delete - Delete" : "Filtered Delete - Move", "Ar 1"))
            << reports[0];
        EXPECT_TRUE(Has(shown, kNotAll));
        EXPECT_EQ(CleanFixture::subjects(*archive), Strings{"Ar 1"});
    }
}

// The refused item is the 500th of 1000, in the middle of the walk, so the 499 items before it in
// the folder prove that the walk goes on after a failure.
TEST(Turbo, ThousandItemsOneRefusedDescending) {
    CleanFixture f;
    f.inbox->AddMail(1000);
    const Strings ids = Ids(f.inbox->items);
    auto& w = f.load();
    f.mark({"Inbox"});
    w.chkTurbo.setValue(1);
    f.world.beforeChange = [&](const std::string& op) {
        // The hook gets "Remove " with a capital, while the log lines read below start with
        // "remove ".
        if (op == "Remove " + ids[499]) throw AppError(ErrNo::IoFailure, "FakeStore", "locked");
    };
    const Strings shown = f.run({ui::vbOK, ui::vbYes, ui::vbNo});
    const Strings reports = Reports(f);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(Reads(reports[0], "Turbo Delete - Unable to delete item", "Folder - Inbox")) << reports[0];
    EXPECT_TRUE(Has(shown, kNotAll));
    EXPECT_TRUE(Has(shown, "999 items were deleted."));
    EXPECT_EQ(Ids(f.inbox->items), Strings{ids[499]});
    // Last to first, without the refused item, which leaves no line in the log.
    Strings expected(ids.rbegin(), ids.rend());
    expected.erase(std::find(expected.begin(), expected.end(), ids[499]));
    EXPECT_EQ(Removed(f, "remove"), expected);
}

// A folder that grew since loading has more items than cached slots.
TEST(Turbo, FolderThatGrewSinceLoading) {
    CleanFixture f;
    f.inbox->AddMail(2);
    auto& w = f.load();
    // Added after loading: the cache knows 2 items and the folder now holds 5. Both the opening
    // count and the removal have to go by the 5.
    f.inbox->AddMail(3, "Late ");
    f.mark({"Inbox"});
    w.chkTurbo.setValue(1);
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], CountText("5 items in 1 folder identified for cleaning."));
    EXPECT_TRUE(Has(shown, "5 items were deleted."));
    EXPECT_FALSE(Has(shown, kNotAll));
    EXPECT_TRUE(f.inbox->items.empty());
}

// Yes in a report silences the rest of that folder only.
TEST(Turbo, SilencingLastsOneFolder) {
    // All six removals fail, yet only two reports appear: the Yes to A's first report covers A's
    // other two items, and B starts reporting afresh.
    CleanFixture f;
    auto a = f.store->AddFolder("A");
    a->AddMail(3, "A ");
    auto b = f.store->AddFolder("B");
    b->AddMail(3, "B ");
    auto& w = f.load();
    f.mark({"A", "B"});
    w.chkTurbo.setValue(1);
    f.world.beforeChange = [&](const std::string& op) {
        if (op.rfind("Remove ", 0) == 0) throw AppError(ErrNo::IoFailure, "FakeStore", "locked");
    };
    // The first two answers start the run, the third goes to A's report and the fourth to B's.
    f.run({ui::vbOK, ui::vbYes, ui::vbYes, ui::vbYes});
    const Strings reports = Reports(f);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(Reads(reports[0], "Turbo Delete - Unable to delete item", "Folder - A"));
    EXPECT_TRUE(Reads(reports[1], "Turbo Delete - Unable to delete item", "Folder - B"));
    EXPECT_EQ(a->items.size(), 3u);
    EXPECT_EQ(b->items.size(), 3u);
}

// The folder count starts again at 0 in each folder while the total runs on: 150 after A, 170
// after B, and still 170 for the empty C. A's 150 items are enough to reach the progress line at
// 100.
TEST(Progress, TotalsCarryAcrossFolders) {
    CleanFixture f;
    f.store->AddFolder("A")->AddMail(150);
    f.store->AddFolder("B")->AddMail(20);
    f.store->AddFolder("C");
    auto& w = f.load();
    f.mark({"A", "B", "C"});
    // Drops the lines recorded before the run.
    f.progress.clear();
    f.run({ui::vbOK});
    // Each recorded line is panel 1, a bar, then panel 2; nothing before the bar means that panel
    // 1 was blank.
    auto has = [&](const std::string& s) { return Has(f.progress, s); };
    EXPECT_TRUE(has("Cleaning Folder \"A\"|Checked: 0, Deleted: Folder - 0, Total - 0"));
    EXPECT_TRUE(has("Cleaning Folder \"A\"|Checked: 100, Deleted: Folder - 100, Total - 100"));
    EXPECT_TRUE(has("Cleaning Folder \"B\"|Checked: 0, Deleted: Folder - 0, Total - 150"));
    EXPECT_TRUE(has("Cleaning Folder \"C\"|Checked: 0, Deleted: Folder - 0, Total - 170"));
    EXPECT_TRUE(has("|Total Processed:  170"));
    EXPECT_EQ(w.sbStatusBar.Panel(1), "");
    EXPECT_EQ(w.sbStatusBar.Panel(2), "");
}

// A's 12 items must all be in the total by the time B's first line is written.
TEST(Progress, TurboFirstLineOfTheSecondFolder) {
    CleanFixture f;
    f.store->AddFolder("A")->AddMail(12);
    f.store->AddFolder("B")->AddMail(5);
    auto& w = f.load();
    f.mark({"A", "B"});
    w.chkTurbo.setValue(1);
    f.progress.clear();
    f.run({ui::vbOK, ui::vbYes});
    EXPECT_TRUE(Has(f.progress, "Cleaning Folder \"B\"|Checked: 0, Deleted: Folder - 0, Total - 12"));
}

TEST(Confirmations, FolderAnsweredNoIsSkippedAndUnchecked) {
    CleanFixture f;
    f.store->AddFolder("A")->AddMail(2, "A ");
    auto b = f.store->AddFolder("B");
    b->AddMail(2, "B ");
    auto& w = f.load();
    f.mark({"A", "B"});
    w.chkConfirmFolders.setValue(1);
    w.chkShowAllFolders.setValue(1);  // nodes stay checked after cleaning, unless skipped
    // OK accepts the opening count, No skips A and Yes cleans B, so box 3 is already the summary.
    const Strings shown = f.run({ui::vbOK, ui::vbNo, ui::vbYes});
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[1], "Move items in \"A\" folder to \"Deleted Items\" folder?");
    EXPECT_EQ(shown[2], "Move items in \"B\" folder to \"Deleted Items\" folder?");
    EXPECT_EQ(shown[3], "2 items were " + kMoved);
    EXPECT_FALSE(f.node("A").Checked());
    EXPECT_TRUE(f.node("B").Checked());
    EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"B 1", "B 2"}));
}

TEST(Confirmations, ItemAnsweredCancelStopsTheRun) {
    CleanFixture f;
    f.store->AddFolder("A")->AddMail(3, "A ");
    f.store->AddFolder("B")->AddMail(3, "B ");
    auto& w = f.load();
    f.mark({"A", "B"});
    w.chkConfirmItems.setValue(1);
    // A loaded folder is asked about from its first item on. No keeps "A 1", Yes moves "A 2", and
    // Cancel at "A 3" ends the run before B is reached. What was moved by then stays moved and is
    // counted.
    const Strings shown = f.run({ui::vbOK, ui::vbNo, ui::vbYes, ui::vbCancel});
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[1], "Move item \"A 1\" to \"Deleted Items\" folder?");
    EXPECT_EQ(shown[4], "1 item was " + kMoved);
    EXPECT_EQ(CleanFixture::subjects(*f.bin), Strings{"A 2"});
    EXPECT_FALSE(w.plan.CleaningInProgress);
}

// Parent P holds five marked folders; the user cancels while the third is cleaned.
TEST(Cancel, DuringTheThirdFolderNothingMoreIsDeleted) {
    for (bool deleteFolders : {false, true}) {
        SCOPED_TRACE(deleteFolders);
        CleanFixture f;
        auto p = f.store->AddFolder("P");
        p->AddMail(2, "P ");
        for (const char* n : {"F1", "F2", "F3", "F4", "F5"}) p->AddFolder(n)->AddMail(2, std::string(n) + " ");
        auto& w = f.load();
        if (deleteFolders) w.chkDeleteFolders.setValue(1);
        f.mark({"P"});  // its sub-folders with it
        // With folder deletion on, marking P is enough; otherwise the five are marked by name.
        if (!deleteFolders) f.mark({"P/F1", "P/F2", "P/F3", "P/F4", "P/F5"});
        ASSERT_TRUE(f.node("P/F5").Checked());
        const std::string third = "P/F3";
        // Clicking cmdRun while a run is going asks whether to quit. The moment is found by the
        // "<<<<" in the node's text when deleting folders, and by the status line when moving
        // items.
        f.when(
            [&] { return deleteFolders ? f.node(third).Text().find("<<<<") != std::string::npos : f.cleaning("F3"); },
            [&] { w.cmdRun.userClick(); });
        const Strings shown = deleteFolders ? f.run({ui::vbOK, ui::vbYes, ui::vbYes}) : f.run({ui::vbOK, ui::vbYes});
        // Position of the quit question: folder deletion shows two boxes before it, moving only
        // one.
        const size_t quit = deleteFolders ? 2 : 1;
        ASSERT_GT(shown.size(), quit) << testing::PrintToString(shown);
        EXPECT_EQ(shown[quit], "Quit processing records?");
        if (deleteFolders) {
            // F3 was already under way when the cancel came, but it must not be removed.
            EXPECT_EQ(f.world.log, (Strings{"rmfolder Postfach/P/F1", "rmfolder Postfach/P/F2"}));
            EXPECT_TRUE(Has(shown, "2 folders were deleted."));
        } else {
            EXPECT_EQ(CleanFixture::subjects(*f.bin), (Strings{"F1 1", "F1 2", "F2 1", "F2 2"}));
            EXPECT_TRUE(Has(shown, "4 items were " + kMoved));
        }
        // P keeps its own two items in either mode.
        EXPECT_EQ(p->items.size(), 2u);
        EXPECT_EQ(w.cmdRun.Caption(), "&Clean");
    }
}

// Each folder goes after everything below it: Deep, A, B, then Old. The exact log also shows that
// the mail in Old is not moved or removed on its own but goes with its folder.
TEST(DeleteFolders, ChildrenBeforeParents) {
    CleanFixture f;
    auto old = f.store->AddFolder("Old");
    old->AddMail(1);
    old->AddFolder("A")->AddFolder("Deep");
    old->AddFolder("B");
    auto& w = f.load();
    w.chkDeleteFolders.setValue(1);
    f.mark({"Old"});
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    EXPECT_EQ(f.world.log, (Strings{"rmfolder Postfach/Old/A/Deep", "rmfolder Postfach/Old/A",
                                    "rmfolder Postfach/Old/B", "rmfolder Postfach/Old"}));
    EXPECT_TRUE(Has(shown, "4 folders were deleted."));
    EXPECT_THROW(f.node("Old"), std::runtime_error);
    // The option is switched off again by the run, so the next clean does not delete folders
    // unless it is chosen anew.
    EXPECT_EQ(w.chkDeleteFolders.Value(), 0);
}

// The tree renumbers its nodes after a removal: the current folder's index
// follows its node, and is 0 when the node went with the removed folder.
struct CurrentAfterRemovalCase {
    const char* name;
    const char* removed;
    const char* current;  // nullptr: removed with it
};
class CurrentAfterRemoval : public ::testing::TestWithParam<CurrentAfterRemovalCase> {};

// Three places are tried for the current folder: after the removed one, before it, and inside it.
TEST_P(CurrentAfterRemoval, FollowsItsNode) {
    const CurrentAfterRemovalCase& c = GetParam();
    CleanFixture f;
    f.store->AddFolder("A")->AddFolder("Sub")->AddMail(1, "S ");
    f.store->AddFolder("B")->AddMail(1, "B ");
    f.store->AddFolder("C")->AddMail(1, "C ");
    auto& w = f.load();
    w.chkDeleteFolders.setValue(1);
    f.mark({c.removed});
    // With no expected folder the current one is "A/Sub", which disappears along with A.
    const std::string current = c.current ? c.current : "A/Sub";
    w.trvFolders.userClickNode(f.node(current));
    ASSERT_EQ(w.cache.CurrentNodeIndex, f.node(current).Index());
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    // Removing A also takes Sub and counts 2; removing C counts 1.
    ASSERT_TRUE(Has(shown, "1 folder was deleted.") || Has(shown, "2 folders were deleted."))
        << testing::PrintToString(shown);
    EXPECT_THROW(f.node(c.removed), std::runtime_error);
    if (c.current) EXPECT_EQ(w.cache.CurrentNodeIndex, f.node(c.current).Index());
    else EXPECT_EQ(w.cache.CurrentNodeIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(DeleteFolders, CurrentAfterRemoval,
                         ::testing::Values(CurrentAfterRemovalCase{"LaterNode", "A", "C"},
                                           CurrentAfterRemovalCase{"EarlierNode", "C", "B"},
                                           CurrentAfterRemovalCase{"RemovedWithIt", "A", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The walk must not recurse: a tree this deep would exhaust the stack.
TEST(DeleteFolders, TenThousandDeepChain) {
    CleanFixture f;
    auto top = f.store->AddFolder("Deep");
    auto d = top;
    // Each turn adds one level below the last, so with the top folder there are 10001.
    for (int i = 0; i < 10000; ++i) d = d->AddFolder("d");
    auto& w = f.load();
    w.chkDeleteFolders.setValue(1);
    f.mark({"Deep"});
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    EXPECT_TRUE(Has(shown, "10001 folders were deleted."));
    ASSERT_FALSE(f.world.log.empty());
    // The top folder comes last, as children go before parents at this depth too.
    EXPECT_EQ(f.world.log.back(), "rmfolder Postfach/Deep");
    EXPECT_EQ(std::count(f.store->subs.begin(), f.store->subs.end(), top), 0);
}

TEST(DeleteFolders, FolderNoLongerListedByItsParentIsLeft) {
    CleanFixture f;
    auto old = f.store->AddFolder("Old");
    auto& w = f.load();
    w.chkDeleteFolders.setValue(1);
    f.mark({"Old"});
    // Done after marking, so the window still has a checked node for a folder that its parent no
    // longer lists. The run passes over it without a report and without counting it as a failure.
    f.store->subs.erase(std::find(f.store->subs.begin(), f.store->subs.end(), old));
    const Strings shown = f.run({ui::vbOK, ui::vbYes});
    EXPECT_TRUE(f.world.log.empty());
    EXPECT_TRUE(Reports(f).empty());
    EXPECT_FALSE(Has(shown, kNotAll));
    EXPECT_TRUE(Has(shown, "No folders were deleted."));
}

struct FolderFailCase {
    const char* name;
    // Applied after loading and marking, to break one step of the deletion for Target alone.
    std::function<void(CleanFixture&, FakeFolder& target)> fault;
    const char* label;
};

class FolderFailures : public ::testing::TestWithParam<FolderFailCase> {};

// Another/Other is marked as well and must still be deleted, which shows that a failure on Target
// does not end the run. Target keeps its mail and its place under Old.
TEST_P(FolderFailures, ReportedWithTheirLabel) {
    const FolderFailCase& c = GetParam();
    CleanFixture f;
    auto old = f.store->AddFolder("Old");
    auto target = old->AddFolder("Target");
    target->AddMail(1);
    f.store->AddFolder("Another")->AddFolder("Other");
    auto& w = f.load();
    w.chkDeleteFolders.setValue(1);
    f.mark({"Old/Target", "Another/Other"});
    c.fault(f, *target);
    Strings shown;
    try {
        shown = f.run({ui::vbOK, ui::vbYes, ui::vbNo});
    } catch (const ui::ScriptedAbort&) {
        // A run cut short by the scripted boxes fails here with the texts shown so far, instead of
        // as an unexplained exception.
        FAIL() << testing::PrintToString(f.texts());
    }
    const Strings reports = Reports(f);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(Reads(reports[0], c.label, "Target")) << reports[0];
    EXPECT_TRUE(Has(shown, kNotAll));
    EXPECT_TRUE(Has(shown, "1 folder was deleted."));  // the other one
    EXPECT_EQ(target->items.size(), 1u);
    EXPECT_EQ(std::count(old->subs.begin(), old->subs.end(), target), 1);
    // After a failure the node is unchecked and its "<<<<" sign is taken off again.
    EXPECT_FALSE(f.node("Old/Target").Checked());
    EXPECT_EQ(f.node("Old/Target").Text().find("<<<<"), std::string::npos);
    EXPECT_THROW(f.node("Another/Other"), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Clean, FolderFailures,
    ::testing::Values(FolderFailCase{"SetParent", [](CleanFixture&, FakeFolder& t) { t.parent.reset(); },
                                     "Delete Folder - Set Parent"},
                      FolderFailCase{"SetCollection",
                                     [](CleanFixture&, FakeFolder& t) { t.parent.lock()->failFolders = true; },
                                     "Delete Folder - Set Collection"},
                      FolderFailCase{"Remove",
                                     [](CleanFixture& f, FakeFolder&) {
                                         // Names the full path, so the removal of Other goes
                                         // through.
                                         f.world.beforeChange = [](const std::string& op) {
                                             if (op == "RemoveFolder Postfach/Old/Target")
                                                 throw AppError(ErrNo::IoFailure, "FakeStore", "busy");
                                         };
                                     },
                                     "Delete Folder - Remove"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
