/*
 * Runs the item loader over fake folders and checks what it reads, in which order, and what the
 * user sees of it. Load_Interface does the whole run inside one call, so clicks, refreshes and
 * closing are planned beforehand with afterItem and happen in the event pump right after a chosen
 * item. Afterwards the tests compare the runs of items taken in, the batches of rows offered to
 * the grid, the messages and the folder records. A few tests build the tree and call
 * Cache_Folder_Items themselves, to set check marks before loading starts. The date tests need no
 * run and call the loader's helpers on single items.
 */
#include <gtest/gtest.h>

#include "cache/LoadFixture.h"

using namespace quillon;
using namespace quillon::testkit;
using Strings = std::vector<std::string>;

namespace {

// Text of the first status panel while the Inbox loads; the fixture notes progress only while a
// text of this form is shown.
const std::string kInboxLoading = "Loading Folder \"Inbox\"";

TEST(LoadingRun, FolderOf250OffersRowsPerHundredAndAtTheEnd) {
    LoadFixture f;
    f.inbox->AddMail(250);
    // The time of day is set so that the cut to the whole day can be seen further down.
    f.inbox->items[0]->received = MakeDateTime(2021, 3, 4, 17, 30, 0);
    f.inbox->items[0]->unread = true;
    auto& w = f.start();
    w.startUp.Load_Interface();

    // A batch is noted when the grid's redrawing is switched off, with the folder's ItemCount at
    // that moment. The last 50 items do not fill a hundred and are offered when the folder ends.
    EXPECT_EQ(f.batches, (Strings{"Inbox 100", "Inbox 200", "Inbox 250"}));
    // The count is shown at the start and after each full hundred; the end of the folder adds no
    // 250.
    EXPECT_EQ(f.progress, (Strings{kInboxLoading + "|0", kInboxLoading + "|100", kInboxLoading + "|200"}));
    EXPECT_EQ(w.sbStatusBar.Panel(1), "");  // the run ends with both panels cleared
    EXPECT_EQ(w.sbStatusBar.Panel(2), "");
    const FolderRecord& r = f.rec("Inbox");
    EXPECT_EQ(r.ItemCount, 250);
    EXPECT_EQ(r.Items.UBound(), 250);
    EXPECT_TRUE(r.Loaded);
    EXPECT_EQ(w.trvFolders.Nodes(f.node("Inbox")).ForeColor(), w.cache.LoadedFolderColour);
    EXPECT_EQ(r.Items(1).Subject, "Mail 1");
    EXPECT_EQ(r.Items(1).ItemDate, MakeDate(2021, 3, 4));
    EXPECT_TRUE(r.Items(1).Unread);
    EXPECT_FALSE(r.Items(2).Unread);
    EXPECT_EQ(r.Items(250).Subject, "Mail 250");
    EXPECT_EQ(r.Items(250).Excerpt, "Sender");
    EXPECT_EQ(r.Items(250).ItemClass, 43);
    // The fake folder's vector starts at 0 and the record's slots at 1, so slot 250 belongs to
    // element 249.
    EXPECT_EQ(r.Items(250).EntryID, f.inbox->items[249]->entryId);
    // Redrawing must be on again after the last batch, or the grid would stay frozen.
    EXPECT_TRUE(w.grdItems.Redraw());
    EXPECT_FALSE(w.loader.MAPIUtils);
    EXPECT_EQ(f.texts(), Strings{"All Folders Loaded"});
}

TEST(LoadingRun, SelectedUnloadedFolderTakesOverAfterTheCurrentItem) {
    LoadFixture f;
    f.inbox->AddMail(250);
    f.store->AddFolder("Archive")->AddMail(150, "Old ");
    auto& w = f.start();
    // Starts at a count no folder can have, so the test also fails if the second action never
    // runs.
    int32_t inboxCountAtSwitch = -1;
    f.afterItem("Inbox", 30, [&] { w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Archive"))); });
    f.afterItem("Archive", 1, [&] { inboxCountAtSwitch = f.rec("Inbox").ItemCount; });
    w.startUp.Load_Interface();

    // The clicked folder is read to its end first. The Inbox then goes on at item 31 and is not
    // started over.
    EXPECT_EQ(f.readRuns(), (Strings{"Inbox 1-30", "Archive 1-150", "Inbox 31-250"}));
    // The count is brought up to date when the folder is left, although 30 items make no full
    // batch.
    EXPECT_EQ(inboxCountAtSwitch, 30);
    // Going back to the Inbox is the loader's own business: the folder the user selected stays the
    // current one.
    EXPECT_EQ(w.cache.CurrentNodeIndex, f.node("Archive"));
    EXPECT_EQ(f.rec("Inbox").ItemCount, 250);
    EXPECT_EQ(f.rec("Inbox").Items(31).Subject, "Mail 31");
    EXPECT_EQ(f.rec("Archive").ItemCount, 150);
    EXPECT_EQ(f.texts(), Strings{"All Folders Loaded"});
}

TEST(LoadingRun, SelectingALoadedFolderDoesNotInterrupt) {
    LoadFixture f;
    f.inbox->AddMail(250);
    auto& w = f.start();
    // "Deleted Items" is empty and so loaded since the tree was built. The click changes the
    // current folder but gives the loader nothing to fetch first.
    f.afterItem("Inbox", 30, [&] { w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Deleted Items"))); });
    w.startUp.Load_Interface();

    EXPECT_EQ(f.readRuns(), Strings{"Inbox 1-250"});
    EXPECT_EQ(w.cache.CurrentNodeIndex, f.node("Deleted Items"));
    EXPECT_TRUE(f.rec("Inbox").Loaded);
}

TEST(LoadingRun, RefreshWhileLoadingRebuildsOnceTheRunHasStopped) {
    LoadFixture f;
    f.inbox->AddMail(250);
    auto& w = f.start();
    // The click comes from inside the run, so the tree cannot be rebuilt under it. The run stops
    // after item 50, and the rebuild and the second run are both done before Load_Interface
    // returns.
    f.afterItem("Inbox", 50, [&] { w.startUp.mnuRefresh_Click(); });
    w.startUp.Load_Interface();

    EXPECT_EQ(f.readRuns(), (Strings{"Inbox 1-50", "Inbox 1-250"}));
    // Only the second, complete run announces itself.
    EXPECT_EQ(f.texts(), Strings{"All Folders Loaded"});
    EXPECT_TRUE(w.cache.AllFoldersLoaded);
    EXPECT_FALSE(w.cache.RefreshPending);
}

// A run that ends on an error leaves AllFoldersLoaded False with no run
// active: Refresh All, Refresh Current Folder and the end of a cleaning run
// start loading again instead of waiting for a run that is not there.
struct AfterFailedRunCase {
    // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    std::function<void(LoadFixture&)> act;
    // Runs are collected over the fixture's whole life, so the failed run's entry is put in front
    // of these before comparing.
    Strings reads;  // after the failed run's "Inbox 1-20"
    Strings boxes;
};
class AfterFailedRun : public ::testing::TestWithParam<AfterFailedRunCase> {};

// Sets up a window whose loading run has ended on an error, with the Inbox read and Archive not.
// The cause of the error is removed again at the end, so a test that uses it starts with readable
// folders and no noted messages.
struct FailedRun {
    LoadFixture f;
    std::shared_ptr<FakeFolder> archive;
    FailedRun() {
        f.inbox->AddMail(20);
        archive = f.store->AddFolder("Archive");
        archive->AddMail(5, "Old ");
        auto& w = f.start();
        // The folder cannot be counted once the tree is built.
        f.afterItem("Inbox", 20, [&] { archive->failCount = true; });
        w.startUp.Load_Interface();
        EXPECT_EQ(f.readRuns(), Strings{"Inbox 1-20"});
        EXPECT_FALSE(w.cache.AllFoldersLoaded);
        const Strings shown = f.texts();
        // A constructor cannot use the ASSERT macros, as they return from the function. The check
        // is therefore followed by an if, which keeps an empty list from being indexed.
        EXPECT_FALSE(shown.empty());
        if (!shown.empty()) {
            // The error message names the procedure in which the error was trapped.
            EXPECT_NE(shown[0].find("Trap:      \t\tCache_Folder_Items"), std::string::npos) << shown[0];
        }
        archive->failCount = false;  // readable again
        // Forgets the error message, so that later comparisons see only what the tested action
        // shows.
        f.box.clearRecord();
    }
};

// Runs once for each action in the table below. The action itself has to bring the loading to its
// end, since nothing else here starts a run.
TEST_P(AfterFailedRun, LoadsEverythingAgain) {
    const AfterFailedRunCase& c = GetParam();
    FailedRun run;
    LoadFixture& f = run.f;
    c.act(f);
    Strings reads{"Inbox 1-20"};
    reads.insert(reads.end(), c.reads.begin(), c.reads.end());
    // The same folder read twice stays two entries: a run ends when the next item number is not
    // one higher, so 20 followed by 1 starts a new one.
    EXPECT_EQ(f.readRuns(), reads);
    EXPECT_EQ(f.texts(), c.boxes);
    EXPECT_TRUE(f.w->cache.AllFoldersLoaded);
    EXPECT_TRUE(f.rec("Archive").Loaded);
    EXPECT_EQ(f.rec("Archive").ItemCount, 5);
    EXPECT_FALSE(f.w->loader.RunActive());
}

// The three actions differ in what they read and say. Refresh All reads both folders and announces
// the end, Refresh Current Folder reads the same without a message. Cleaning moves the 20 Inbox
// items, so "Deleted Items" is read in place of the Inbox, and then Archive.
INSTANTIATE_TEST_SUITE_P(
    LoadingRun, AfterFailedRun,
    ::testing::Values(
        AfterFailedRunCase{"RefreshAll",
                           [](LoadFixture& f) { f.w->startUp.mnuRefresh_Click(); },
                           {"Inbox 1-20", "Archive 1-5"},
                           {"All Folders Loaded"}},
        AfterFailedRunCase{"RefreshCurrentFolder",
                           [](LoadFixture& f) { f.w->startUp.mnuRefreshCurrent_Click(); },
                           {"Inbox 1-20", "Archive 1-5"},
                           {}},
        AfterFailedRunCase{"EndOfACleaningRun",
                           [](LoadFixture& f) {
                               f.w->trvFolders.userToggleCheck(f.w->trvFolders.Nodes(f.node("Inbox")));
                               // The answer is queued before the click, because the question comes
                               // up while the click is still being handled.
                               f.box.queue(ui::vbOK);
                               f.w->cmdRun.userClick();
                           },
                           {"Deleted Items 1-20", "Archive 1-5"},
                           {"20 items in 1 folder identified for cleaning.\r\n\r\nPress OK to continue with cleaning.",
                            "20 items were moved to the \"Deleted Items\" folder."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a run, a click makes the folder the current one at once: the
// grid follows every click, also after a run that ended on an error.
TEST(LoadingRun, ClicksAfterAFailedRunShowEachFolder) {
    FailedRun run;
    LoadFixture& f = run.f;
    auto& w = *f.w;
    w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Archive")));
    EXPECT_EQ(w.cache.CurrentNodeIndex, f.node("Archive"));
    w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Inbox")));
    EXPECT_EQ(w.cache.CurrentNodeIndex, f.node("Inbox"));
    // The first grid row is the header, so it is taken off. The 20 items read before the error are
    // still in the cache and can be shown.
    EXPECT_EQ(w.grdItems.Rows() - 1, 20);
}

// Leaving in the middle of a run has to end it silently: neither the message about unreadable
// items nor the one about all folders may follow.
TEST(LoadingRun, QuitOrCloseMidLoadEndsWithoutFurtherMessages) {
    struct Case {
        const char* name;
        std::function<void(LoadFixture&)> act;
        Strings boxes;
    };
    const std::vector<Case> cases{
        {"quit",
         [](LoadFixture& f) {
             // Queued first, since the question is asked within mnuQuit_Click.
             f.box.queue(ui::vbYes);
             f.w->startUp.mnuQuit_Click();
         },
         {"Quit Quillon?"}},
        {"close", [](LoadFixture& f) { f.w->Close(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture f;
        f.inbox->AddMail(250);
        // This is item 10, which is passed well before the action at item 50, so the run already
        // has a failed item when the window goes.
        f.inbox->items[9]->failRead = true;  // would end a normal run with a message
        auto& w = f.start();
        f.afterItem("Inbox", 50, [&] { c.act(f); });
        w.startUp.Load_Interface();

        // Item 10 is part of the run although it could not be read, and nothing is taken in after
        // item 50.
        EXPECT_EQ(f.readRuns(), Strings{"Inbox 1-50"});
        EXPECT_EQ(f.texts(), c.boxes);
        EXPECT_FALSE(w.Loaded);
        EXPECT_FALSE(w.loader.MAPIUtils);
    }
}

TEST(LoadingRun, FolderThatGrewGetsExtraSlotsAndANewCaption) {
    LoadFixture f;
    f.inbox->AddMail(150);
    f.store->AddFolder("Archive")->AddMail(20);
    auto& w = f.start();
    f.afterItem("Inbox", 30, [&] {
        f.inbox->AddMail(30, "New ");
        // The click makes the loader leave the Inbox and come back to it, so the growth falls
        // between two passes.
        w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Archive")));
    });
    w.startUp.Load_Interface();

    const FolderRecord& r = f.rec("Inbox");
    // The tree was built with 150 slots; 30 are added on the second pass, and those already filled
    // are kept.
    EXPECT_EQ(r.Items.UBound(), 180);
    EXPECT_EQ(r.ItemCount, 180);
    EXPECT_EQ(r.Items(180).Subject, "New 30");
    EXPECT_EQ(w.trvFolders.Nodes(f.node("Inbox")).Text(), "Inbox - (180)");
    // The second pass offers its last rows with the new total, not with the old 150.
    EXPECT_EQ(f.batches.back(), "Inbox 180");
}

TEST(LoadingRun, FolderThatShrankBetweenPassesCountsOnlyLoadedSlots) {
    LoadFixture f;
    f.inbox->AddMail(150);
    f.store->AddFolder("Archive")->AddMail(20);
    auto& w = f.start();
    f.afterItem("Inbox", 30, [&] {
        f.inbox->items.resize(50);  // another client removed the last 100
        w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Archive")));
    });
    w.startUp.Load_Interface();

    // The second pass starts at 31 and ends at the folder's present end, 50, not at the 150
    // counted when the tree was built.
    EXPECT_EQ(f.readRuns(), (Strings{"Inbox 1-30", "Archive 1-20", "Inbox 31-50"}));
    // Only filled slots count, so the 100 items that are gone do not show up as empty rows.
    EXPECT_EQ(f.rec("Inbox").ItemCount, 50);
    EXPECT_TRUE(f.rec("Inbox").Loaded);
}

TEST(LoadingRun, FolderEmptyAtBuildStaysLoadedAndIsNeverLoaded) {
    LoadFixture f;
    f.inbox->AddMail(5);
    auto empty = f.store->AddFolder("Empty");
    auto& w = f.start();
    // The mail arrives when the folder already counts as loaded, so the run passes it by, and it
    // stays at 0 items without an array.
    f.afterItem("Inbox", 1, [&] { empty->AddMail(5); });
    w.startUp.Load_Interface();

    EXPECT_EQ(f.readRuns(), Strings{"Inbox 1-5"});
    EXPECT_TRUE(f.rec("Empty").Loaded);
    EXPECT_FALSE(f.rec("Empty").Items.exists());
    EXPECT_EQ(f.rec("Empty").ItemCount, 0);
    EXPECT_EQ(w.trvFolders.Nodes(f.node("Empty")).ForeColor(), w.cache.LoadedFolderColour);
}

TEST(LoadingRun, UnreadableItemsBecomeEmptySlotsAndTheRunSaysSo) {
    LoadFixture f;
    f.inbox->AddMail(6);
    // Elements 2, 3 and 4 are the slots 3, 4 and 5. Each fails at another point of reading, so
    // each slot keeps a different part of its item.
    f.inbox->items[2]->failSender = true;
    f.inbox->items[3]->failRead = true;
    f.inbox->items[4]->failDates = true;
    auto& w = f.start();
    // The two start values differ on purpose: if neither action ran, the comparison of the depths
    // would still fail.
    int32_t depthAfter2 = -1, depthAfter6 = -2;
    f.afterItem("Inbox", 2, [&] { depthAfter2 = w.es().depth(); });
    f.afterItem("Inbox", 6, [&] { depthAfter6 = w.es().depth(); });
    w.startUp.Load_Interface();

    const FolderRecord& r = f.rec("Inbox");
    EXPECT_EQ(r.ItemCount, 6);
    // A class of -1 marks a slot whose item could not be read in full. What was read before the
    // error stays in it.
    EXPECT_EQ(r.Items(3).ItemClass, -1);
    EXPECT_EQ(r.Items(3).Subject, "Mail 3");  // read before the sender failed
    EXPECT_EQ(r.Items(3).EntryID, f.inbox->items[2]->entryId);
    EXPECT_EQ(r.Items(3).Excerpt, "");
    EXPECT_EQ(r.Items(4).ItemClass, -1);
    // Here reading failed from the beginning, so not even the subject is known.
    EXPECT_EQ(r.Items(4).Subject, "");
    EXPECT_EQ(r.Items(5).ItemClass, -1);
    EXPECT_EQ(r.Items(5).Subject, "Mail 5");
    // The item after the three failed ones is read normally: an error costs its own slot and not
    // the rest of the folder.
    EXPECT_EQ(r.Items(6).ItemClass, 43);
    EXPECT_EQ(r.Items(6).Excerpt, "Sender");
    // Failed items leave no names of their own on the trail.
    EXPECT_EQ(depthAfter6, depthAfter2);
    // The message about failed items comes once for the whole run, not once for each item, and
    // before the closing one.
    ASSERT_EQ(f.texts(), (Strings{"Not all items could be loaded.", "All Folders Loaded"}));
    EXPECT_EQ(f.box.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);
}

TEST(LoadingRun, ExcerptIsSenderForMailAndBodyStartOtherwise) {
    struct Case {
        int32_t cls;
        std::string body, sender, excerpt;
    };
    // The start of the body is 20 characters, not 20 bytes: four two-byte letters, a space and 15
    // digits make 20 characters in 24 bytes. For class 43 the sender is taken and the body
    // ignored.
    const std::vector<Case> cases{
        {44, "short", "x", "short"},
        {44, "", "x", ""},
        {48, "exactly twenty chars", "x", "exactly twenty chars"},
        {26, "a body that is longer than twenty", "x", "a body that is longe"},
        {40, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F 1234567890123456789", "x",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F 123456789012345"},
        {43, "the body is not used", "Anna Berg", "Anna Berg"},
    };
    LoadFixture f;
    for (const Case& c : cases) {
        FakeItemData d;
        d.cls = c.cls;
        d.body = c.body;
        d.sender = c.sender;
        f.inbox->AddItem(d);
    }
    auto& w = f.start();
    w.startUp.Load_Interface();
    const FolderRecord& r = f.rec("Inbox");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.Items(static_cast<int32_t>(i) + 1).ItemClass, cases[i].cls);
        EXPECT_EQ(r.Items(static_cast<int32_t>(i) + 1).Excerpt, cases[i].excerpt);
    }
}

TEST(LoadingRun, CheckedFoldersComeBeforeTheRest) {
    LoadFixture f;
    f.inbox->AddMail(3);
    f.store->AddFolder("A")->AddMail(2);
    f.store->AddFolder("B")->AddMail(2);
    // Uses make() and calls the steps one by one, because Load_Interface would build the tree and
    // load it in one go, with no moment to check a folder in between.
    auto& w = f.make();
    ASSERT_TRUE(w.startUp.Start_Outlook());
    w.tree.Build_Folder_Tree();
    w.tree.Set_Start_Folder();
    w.gridRows.Set_Grid_Columns();  // as Load_Interface does: the selected folder's rows need them
    w.trvFolders.Nodes(f.node("B")).setChecked(true);
    w.loader.Cache_Folder_Items();
    // Cache_Folder_Items does not announce the end itself when called directly, so there is no
    // message here.
    EXPECT_TRUE(f.texts().empty());

    // The selected folder comes first, then the checked one, then the rest, although A stands
    // before B in the tree.
    EXPECT_EQ(f.readRuns(), (Strings{"Inbox 1-3", "B 1-2", "A 1-2"}));
    EXPECT_TRUE(w.cache.AllFoldersLoaded);
    EXPECT_EQ(w.sbStatusBar.Panel(1), "");
    EXPECT_EQ(w.sbStatusBar.Panel(2), "");
}

TEST(LoadingRun, NewRowsAreOfferedByShowAllFoldersAndChecks) {
    struct Case {
        bool selected, checked;
        int showAll;
        bool offered;
    };
    // With the box off, the selected folder gets its rows and check marks do not matter. With it
    // on, checked folders get theirs and the selection does not matter.
    const std::vector<Case> cases{
        {true, false, 0, true}, {true, false, 1, false}, {true, true, 1, true},
        {false, true, 1, true}, {false, true, 0, false}, {false, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << c.checked << c.showAll);
        LoadFixture f;
        f.inbox->AddMail(3);
        f.store->AddFolder("Other")->AddMail(3);
        auto& w = f.start();
        w.tree.Build_Folder_Tree();
        w.tree.Set_Start_Folder();
        // Set_Start_Folder has selected the Inbox, so "Other" serves as the folder that is not
        // selected.
        const int n = f.node(c.selected ? "Inbox" : "Other");
        w.trvFolders.Nodes(n).setChecked(c.checked);
        w.chkShowAllFolders.setValue(c.showAll);
        // Takes both the record's index, from the node's tag, and the node's own index, as the two
        // are kept apart.
        EXPECT_EQ(w.loader.Add_100_New_Rows(FolderCache::TagIndex(w.trvFolders.Nodes(n)), n), c.offered);
    }
}

struct FakeDates {
    int32_t cls;
    VbDate received, end, due, completed, modified;
    VbDate expected;
};

TEST(ItemDates, DateByClassReducedToTheDay) {
    // The dates lie on different days, so a result shows which field it came from. The time 23:59
    // would give the next day if the date were rounded instead of cut.
    const VbDate r = MakeDateTime(2021, 3, 4, 17, 30, 0), e = MakeDateTime(2021, 5, 6, 8, 0, 0),
                 m = MakeDateTime(2020, 2, 2, 23, 59, 0), later = MakeDateTime(2020, 9, 9, 1, 0, 0);
    // Classes 43, 53 and 57 use the received date, 26 and 42 the end, 40 and 52 the last change.
    // For a task a due date of 2019 loses against a change in 2020, while one of 2022 wins.
    const std::vector<FakeDates> cases{
        {43, r, e, kNoDate, kNoDate, m, MakeDate(2021, 3, 4)},
        {53, r, e, kNoDate, kNoDate, m, MakeDate(2021, 3, 4)},
        {57, r, e, kNoDate, kNoDate, m, MakeDate(2021, 3, 4)},
        {26, r, e, kNoDate, kNoDate, m, MakeDate(2021, 5, 6)},
        {42, r, e, kNoDate, kNoDate, m, MakeDate(2021, 5, 6)},
        {40, r, e, kNoDate, kNoDate, m, MakeDate(2020, 2, 2)},
        {52, r, e, kNoDate, kNoDate, m, MakeDate(2020, 2, 2)},
        // Tasks: the latest of modification, completion and due date that is set.
        {48, r, e, kNoDate, kNoDate, m, MakeDate(2020, 2, 2)},
        {48, r, e, kNoDate, later, m, MakeDate(2020, 9, 9)},
        {48, r, e, later, kNoDate, m, MakeDate(2020, 9, 9)},
        {48, r, e, MakeDate(2019, 1, 1), kNoDate, m, MakeDate(2020, 2, 2)},
        {48, r, e, MakeDate(2022, 1, 1), later, m, MakeDate(2022, 1, 1)},
    };
    LoadFixture f;
    auto& w = f.make();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const FakeDates& c = cases[i];
        auto d = std::make_shared<FakeItemData>();
        d->cls = c.cls;
        d->received = c.received;
        d->end = c.end;
        d->due = c.due;
        d->completed = c.completed;
        d->modified = c.modified;
        FakeItem item(f.inbox, d);
        // The helper is called on an item outside any run, so the window needs no connection and
        // no tree.
        EXPECT_EQ(w.loader.Get_Item_Date(item), c.expected);
    }
}

TEST(ItemDates, LaterDateSkipsTheNotSetDate) {
    struct Case {
        VbDate a, b, expected;
    };
    // The second date has a time of day and is expected back with it: cutting to the day is left
    // to Get_Item_Date.
    const VbDate d1 = MakeDate(2020, 1, 1), d2 = MakeDateTime(2020, 6, 1, 12, 0, 0);
    // A time of day on the "not set" date still means not set, so kNoDate + 0.5 loses against a
    // real date on either side. With both unset the result is unset too.
    const std::vector<Case> cases{
        {kNoDate, d1, d1}, {kNoDate + 0.5, d1, d1},     {d1, kNoDate, d1}, {d1, kNoDate + 0.25, d1}, {d2, d1, d2},
        {d1, d2, d2},      {kNoDate, kNoDate, kNoDate},
    };
    LoadFixture f;
    auto& w = f.make();
    for (const Case& c : cases) EXPECT_EQ(w.loader.Get_Later_Date(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(ItemDates, UnreadThatCannotBeReadIsFalse) {
    LoadFixture f;
    auto& w = f.make();
    auto d = std::make_shared<FakeItemData>();
    d->unread = true;
    FakeItem item(f.inbox, d);
    EXPECT_TRUE(w.loader.Check_Unread(item));
    // The item shares this data, so the change reaches the item already made. Unread is still true
    // in it, and the answer is False only because reading fails.
    d->failRead = true;
    EXPECT_FALSE(w.loader.Check_Unread(item));
}

}  // namespace

// Refresh Current Folder on the folder being loaded starts it over: the
// slots read before the refresh are not kept as loaded.
TEST(LoadingRun, RefreshCurrentFolderWhileItLoadsReloadsItFromTheStart) {
    LoadFixture f;
    f.inbox->AddMail(250);
    auto& w = f.start();
    f.afterItem("Inbox", 60, [&] {
        // Changed after item 1 was read, so the new subject can get into slot 1 only if the folder
        // is read again from the start.
        f.inbox->items[0]->subject = "Changed after the refresh";
        w.startUp.mnuRefreshCurrent_Click();
    });
    w.startUp.Load_Interface();

    // The run in progress is given up at item 60 and does not go on at 61, as it would after a
    // mere change of folder.
    EXPECT_EQ(f.readRuns(), (Strings{"Inbox 1-60", "Inbox 1-250"}));
    EXPECT_EQ(f.rec("Inbox").Items(1).Subject, "Changed after the refresh");
    EXPECT_EQ(f.rec("Inbox").ItemCount, 250);
}

// A pass that stopped right at the folder's last item still offers the rows
// read since the last batch once the folder is found complete.
TEST(LoadingRun, FolderStoppedAtItsLastItemStillOffersItsLastRows) {
    LoadFixture f;
    f.inbox->AddMail(150);
    f.store->AddFolder("Archive")->AddMail(10);
    auto& w = f.start();
    // The steps are called one by one so that the Inbox can be checked and the box set before
    // loading begins.
    w.tree.Build_Folder_Tree();
    w.tree.Assigne_Deleted_Items_Folders();
    w.tree.Set_Start_Folder();
    w.gridRows.Set_Grid_Columns();
    // The Inbox is shown among the marked folders, so every row offered for it appears.
    ui::TreeNode& inbox = w.trvFolders.Nodes(f.node("Inbox"));
    inbox.setChecked(true);
    w.chkShowAllFolders.setValue(1);
    // Selecting Archive stops the Inbox right at its last item; selecting the
    // Inbox again stops Archive, and the Inbox is then found complete.
    f.afterItem("Inbox", 150, [&] { w.trvFolders.userClickNode(w.trvFolders.Nodes(f.node("Archive"))); });
    // Archive has 10 items, so this click too comes at a folder's last item, and neither folder
    // has anything left to read.
    f.afterItem("Archive", 10, [&] { w.trvFolders.userClickNode(inbox); });
    w.loader.Cache_Folder_Items();

    // There is no third run: coming back to the Inbox takes in no item, it only finishes the
    // folder.
    EXPECT_EQ(f.readRuns(), (Strings{"Inbox 1-150", "Archive 1-10"}));
    EXPECT_TRUE(f.rec("Inbox").Loaded);
    // Rows were offered at 100, and again for 101..150 once the folder was complete.
    int inboxRows = 0;
    // A row's data is the index of its folder's record, which picks out the Inbox rows. Row 0 is
    // the header and is skipped.
    for (int r = 1; r < w.grdItems.Rows(); ++r)
        if (w.grdItems.RowData(r) == FolderCache::TagIndex(inbox)) ++inboxRows;
    EXPECT_EQ(inboxRows, 150);
    // Marks how far the folder's items have been offered: 100 after the first batch, 150 after the
    // last, so no row is added twice.
    EXPECT_EQ(f.rec("Inbox").LastGridItem, 150);
    EXPECT_TRUE(f.texts().empty());
}
