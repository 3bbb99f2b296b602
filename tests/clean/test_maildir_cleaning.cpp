/*
 * Runs the cleaning window against real Maildir trees in temporary directories and checks that no
 * message is lost when other clients or failing system calls interfere. A test writes its files
 * first, then load() builds the connector and the window, mark() and run() act through simulated
 * clicks, and the tree is read again and compared by content, since a move may change names.
 * Faults are armed in the system call object shared with the connector. Other clients are played
 * by direct changes on disk, by hooks that fire during a run, or by a renaming thread. The last
 * test compares the reloaded bin with what a second window loads from the same files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "app/frmRemoveItems.h"
#include "store/maildir/MaildirFolder.h"
#include "store/test_maildir_tree.h"
#include "testkit/WindowFixture.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;
using namespace quillon::maildir;
using namespace quillon::maildir::test;
using Strings = std::vector<std::string>;

namespace {

// Same whole-text comparison as for the fake store: a box has to show exactly this sentence.
const std::string kNotAll = "Not all items could be deleted";
bool Has(const Strings& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// A window over one Maildir++ store: INBOX, .Trash (Deleted Items), .Archive.
struct MaildirRun {
    // Members are destroyed in reverse order, so the window goes first, then the connector, pump
    // and box it was given, and the tree last.
    TempTree t;
    // Shared, so a test can arm faults after the connector has been built. A test that wants its
    // own object must put it here before load(), which hands it on.
    std::shared_ptr<FaultySysCalls> sys = std::make_shared<FaultySysCalls>();
    ui::ScriptedMessageBox box;
    ui::ScriptedEventPump pump;
    std::unique_ptr<MaildirConnector> conn;
    std::unique_ptr<frmRemoveItems> w;

    MaildirRun() {
        t.Maildir("");
        t.Maildir(".Trash");
        t.Maildir(".Archive");
        box.autoOk = true;
    }
    frmRemoveItems& load() {
        conn = std::make_unique<MaildirConnector>(std::vector<std::string>{t.Path()}, nullptr, sys);
        w = std::make_unique<frmRemoveItems>(WindowServices{box, pump, *conn});
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(w->startUp.Start_Outlook());
        w->startUp.Load_Interface();
        box.clearRecord();
        return *w;
    }
    ui::TreeNode& node(const std::string& path) { return testkit::NodeAt(*w, path); }
    void mark(const std::string& path) {
        ui::TreeNode& n = node(path);
        // The click toggles, so on a folder that is already marked it would take the mark away.
        if (!n.Checked()) w->trvFolders.userToggleCheck(n);
        // A failure here leaves mark() but not the calling test, which goes on with its next line.
        ASSERT_TRUE(n.Checked());
    }
    Strings run(std::initializer_list<int> answers) {
        // Drops the boxes of earlier runs, so the returned texts belong to this run alone. The
        // answers are queued in the order in which the boxes are expected.
        box.clearRecord();
        for (int a : answers) box.queue(a);
        w->cmdRun.userClick();
        Strings v;
        for (auto& b : box.boxes()) v.push_back(b.text);
        return v;
    }
    // Contents of every message file below the root, whatever its name or folder.
    std::multiset<std::string> mail() const {
        // A multiset keeps equal contents apart by count, so a message that was doubled shows up
        // as well as one that was lost.
        std::multiset<std::string> out;
        for (const auto& line : t.Snapshot()) {
            // A snapshot line is the path, "=" and the contents. It is cut at the first "=", so
            // the paths must not contain one.
            const std::string path = line.substr(0, line.find('='));
            // INBOX is the root itself, so its paths begin with "cur/" or "new/" without a slash
            // in front and need the prefix tests. Files in tmp/ are left out, because a copy still
            // being written is not yet a message.
            if (path.find("/cur/") != std::string::npos || path.find("/new/") != std::string::npos ||
                path.rfind("cur/", 0) == 0 || path.rfind("new/", 0) == 0)
                out.insert(line.substr(line.find('=') + 1));
        }
        return out;
    }
    std::multiset<std::string> contentsIn(const std::string& folder) const {
        std::multiset<std::string> out;
        for (const char* sub : {"/cur", "/new"})
            for (const auto& n : t.Files(folder + sub)) out.insert(t.Read(folder + sub + "/" + n));
        return out;
    }
};

// Has to equal what TempTree::Message writes for the same subject, byte for byte, since the tests
// compare file contents with it.
std::string Msg(const std::string& subject) {
    return "From: Ann <ann@example.org>\nSubject: " + subject + "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\nBody of " +
           subject + "\n";
}

TEST(MaildirCleaning, MovesMarkedMailIntoTrash) {
    MaildirRun m;
    m.t.Message(".Archive/cur/100.a:2,S", "One");
    m.t.Message(".Archive/cur/101.a:2,", "Two");
    auto& w = m.load();
    const auto before = m.mail();
    m.mark("Archive");
    const Strings shown = m.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, "2 items were moved to the \"Deleted Items\" folder.")) << testing::PrintToString(shown);
    // Equal contents over the whole tree show that nothing was lost or doubled. The next check is
    // still needed to show that the mail ended up in the bin.
    EXPECT_EQ(m.mail(), before);
    EXPECT_EQ(m.contentsIn(".Trash"), (std::multiset<std::string>{Msg("One"), Msg("Two")}));
    EXPECT_FALSE(w.plan.DeleteFailed);
}

// Another client set a flag (rename in cur/) or took the message from new/
// to cur/ after loading: still found by its base name and moved.
TEST(MaildirCleaning, FileRenamedByAnotherClientIsStillMoved) {
    MaildirRun m;
    m.t.Message(".Archive/cur/100.a:2,", "Flagged");
    m.t.Message(".Archive/new/101.b", "Fresh");
    auto& w = m.load();
    const auto before = m.mail();
    // Changes both names after loading. 100.a gains the flag F in place, while 101.b changes its
    // directory and gets an info part, so neither file is where the window last saw it.
    ASSERT_EQ(rename(m.t.Path(".Archive/cur/100.a:2,").c_str(), m.t.Path(".Archive/cur/100.a:2,FS").c_str()), 0);
    ASSERT_EQ(rename(m.t.Path(".Archive/new/101.b").c_str(), m.t.Path(".Archive/cur/101.b:2,S").c_str()), 0);
    m.mark("Archive");
    const Strings shown = m.run({ui::vbOK});
    EXPECT_FALSE(Has(shown, kNotAll)) << testing::PrintToString(shown);
    EXPECT_EQ(m.mail(), before);
    EXPECT_EQ(m.contentsIn(".Trash"), (std::multiset<std::string>{Msg("Flagged"), Msg("Fresh")}));
    EXPECT_TRUE(m.contentsIn(".Archive").empty());
    (void)w;
}

// One message is missing and the other is intact. The missing one must be reported without
// stopping the run or spoiling the count of the rest.
TEST(MaildirCleaning, FileRemovedByAnotherClientFailsAlone) {
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        MaildirRun m;
        m.t.Message(".Archive/cur/100.a:2,S", "Gone");
        m.t.Message(".Archive/cur/101.a:2,S", "Stays");
        auto& w = m.load();
        // Removed after load(), so the window still lists two messages.
        ASSERT_EQ(unlink(m.t.Path(".Archive/cur/100.a:2,S").c_str()), 0);
        m.mark("Archive");
        if (permanent) w.chkPermanentDelete.setValue(1);
        const Strings shown = permanent ? m.run({ui::vbOK, ui::vbYes}) : m.run({ui::vbOK});
        EXPECT_TRUE(Has(shown, kNotAll)) << testing::PrintToString(shown);
        EXPECT_TRUE(Has(shown, std::string("1 item was ") +
                                   (permanent ? "deleted." : "moved to the \"Deleted Items\" folder.")));
        // With a permanent delete the remaining message passes through the bin and must be gone
        // from there too.
        EXPECT_EQ(m.contentsIn(".Trash"),
                  permanent ? std::multiset<std::string>{} : std::multiset<std::string>{Msg("Stays")});
        // The flag must also be cleared when an item failed, not just after a run without errors.
        EXPECT_FALSE(w.plan.CleaningInProgress);
    }
}

// Both files have the same name, so a plain rename into .Trash/cur would replace the older message
// without any error.
TEST(MaildirCleaning, NameClashInTrashKeepsBoth) {
    MaildirRun m;
    m.t.Write(".Archive/cur/100.a:2,S", Msg("Archived"));
    m.t.Write(".Trash/cur/100.a:2,S", Msg("Already binned"));
    auto& w = m.load();
    m.mark("Archive");
    const Strings shown = m.run({ui::vbOK});
    // Each file has its own EntryID: the listed message is moved (under a
    // new name) and the older file of that name stays as it was.
    EXPECT_FALSE(Has(shown, kNotAll)) << testing::PrintToString(shown);
    EXPECT_TRUE(Has(shown, "1 item was moved to the \"Deleted Items\" folder.")) << testing::PrintToString(shown);
    EXPECT_EQ(m.contentsIn(".Trash"), (std::multiset<std::string>{Msg("Already binned"), Msg("Archived")}));
    // Read by name, because the set of contents alone does not tell which of the two messages kept
    // the old name.
    EXPECT_EQ(m.t.Read(".Trash/cur/100.a:2,S"), Msg("Already binned"));
    EXPECT_TRUE(m.contentsIn(".Archive").empty());
    (void)w;
}

// One failure to test: the name becomes part of the test's name, so it must consist of letters and
// digits, and arm sets the fault on the object the connector already uses.
struct MoveFault {
    const char* name;
    std::function<void(FaultySysCalls&)> arm;
};

class MaildirMoveFaults : public ::testing::TestWithParam<MoveFault> {};

TEST_P(MaildirMoveFaults, ItemFailsRunCompletesNothingLost) {
    MaildirRun m;
    m.t.Message(".Archive/cur/100.a:2,S", "Fails");
    m.t.Message(".Archive/cur/101.a:2,S", "Moves");
    auto& w = m.load();
    const auto before = m.mail();
    m.mark("Archive");
    // Armed after loading and marking, so the fault strikes the run and not the listing of the
    // folder.
    GetParam().arm(*m.sys);
    const Strings shown = m.run({ui::vbOK});
    EXPECT_TRUE(Has(shown, kNotAll)) << testing::PrintToString(shown);
    EXPECT_TRUE(Has(shown, "1 item was moved to the \"Deleted Items\" folder."));
    // The message that could not be moved must still exist once, with its contents unchanged.
    EXPECT_EQ(m.mail(), before);
    EXPECT_EQ(m.contentsIn(".Trash"), std::multiset<std::string>{Msg("Moves")});
    EXPECT_FALSE(w.plan.CleaningInProgress);
}

INSTANTIATE_TEST_SUITE_P(Clean, MaildirMoveFaults,
                         ::testing::Values(MoveFault{"NoSpace",
                                                     [](FaultySysCalls& s) {
                                                         // The fault is tied to one file name, so 100.a fails
                                                         // while 101.a goes through in the same run.
                                                         s.failName = "100.a:2,S";
                                                         s.failErrno = ENOSPC;
                                                     }},
                                           MoveFault{"NoAccess",
                                                     [](FaultySysCalls& s) {
                                                         s.failName = "100.a:2,S";
                                                         s.failErrno = EACCES;
                                                     }}),
                         [](const auto& i) { return std::string(i.param.name); });

// Trash on another filesystem: the copy path, with a failure at every step
// in turn; the message exists at least once at every point.
TEST(MaildirCleaning, CrossDeviceCopyFailingAtEachStep) {
    // The first run has no failure and counts the system calls of a whole move. The loop then
    // repeats the move in a new tree for each of these calls and lets that one fail.
    int steps = 0;
    {
        MaildirRun m;
        m.t.Message(".Archive/cur/100.a:2,S", "Copied");
        m.load();
        // The first rename reports that source and target are on different filesystems, which
        // forces the copy although both are in one tree.
        m.sys->exdevFirstRename = true;
        m.mark("Archive");
        // Taken after loading and marking, so that steps covers the run alone.
        const int start = m.sys->calls;
        const Strings shown = m.run({ui::vbOK});
        EXPECT_FALSE(Has(shown, kNotAll)) << testing::PrintToString(shown);
        EXPECT_EQ(m.contentsIn(".Trash"), std::multiset<std::string>{Msg("Copied")});
        EXPECT_TRUE(m.contentsIn(".Archive").empty());
        steps = m.sys->calls - start;
    }
    // With too few steps the loop below would test next to nothing and still pass.
    ASSERT_GT(steps, 2);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE(k);
        MaildirRun m;
        m.t.Message(".Archive/cur/100.a:2,S", "Copied");
        m.load();
        m.sys->exdevFirstRename = true;
        m.mark("Archive");
        // The number is absolute: with 40 calls made so far and k = 3, call 43 is the one to fail.
        m.sys->failAt = m.sys->calls + k;
        m.run({ui::vbOK});
        const auto all = m.mail();
        // Two copies are accepted, since a failure after the copy and before the removal of the
        // source can leave both. None at all would be a lost message.
        EXPECT_GE(all.count(Msg("Copied")), 1u);
        // A copy that was given up must not leave its partial file in the tmp/ of any of the three
        // folders.
        EXPECT_EQ(m.t.Files(".Trash/tmp").size() + m.t.Files("tmp").size() + m.t.Files(".Archive/tmp").size(), 0u);
    }
}

// A message that arrives after the run has begun was not among those the user agreed to clean, so
// it must stay whether the folder's items come from the cache or are read during the run.
TEST(MaildirCleaning, MailDeliveredDuringTheRunIsKept) {
    for (bool fromCache : {true, false}) {
        SCOPED_TRACE(fromCache);
        MaildirRun m;
        m.t.Message(".Archive/cur/100.a:2,S", "Shown");
        m.t.Message("cur/050.a:2,S", "Inbox mail");
        auto& w = m.load();
        m.mark("Archive");
        m.mark("Inbox");
        // Resetting the record takes away the cached items of Archive, so the run has to read that
        // folder from disk.
        if (!fromCache) w.cache.FolderData.Reset_Folder_Node(w.cache.TagIndex(m.node("Archive")));
        // Delivers from within the event pump, which means while the run is under way and not
        // before it.
        m.pump.at(1, [&] { m.t.Message(".Archive/new/200.late", "Late"); });
        const Strings shown = m.run({ui::vbOK});
        EXPECT_EQ(m.contentsIn(".Archive"), std::multiset<std::string>{Msg("Late")}) << testing::PrintToString(shown);
        EXPECT_EQ(m.contentsIn(".Trash"), (std::multiset<std::string>{Msg("Shown"), Msg("Inbox mail")}));
    }
}

// The tree holds a link to a complete Maildir elsewhere. Removing folders must not reach through
// it, whatever becomes of the link itself.
TEST(MaildirCleaning, DeleteFoldersNeverFollowsASymlinkOut) {
    TempTree outside;
    outside.Maildir("");
    outside.Message("cur/1.x:2,S", "Outside");
    const auto outsideBefore = outside.Snapshot();
    MaildirRun m;
    m.t.Maildir(".Old");
    m.t.Message(".Old/cur/1.o:2,S", "Old");
    ASSERT_EQ(symlink(outside.Path().c_str(), m.t.Path(".Linked").c_str()), 0);
    auto& w = m.load();
    w.chkDeleteFolders.setValue(1);
    m.mark("Old");
    bool linkShown = true;
    // Either outcome is accepted: the link may be listed as a folder and marked, or finding its
    // node throws. linkShown is printed on failure to tell which it was.
    try {
        m.mark("Linked");
    } catch (const std::runtime_error&) {
        linkShown = false;  // not offered as a folder at all
    }
    const Strings shown = m.run({ui::vbOK, ui::vbYes});
    EXPECT_EQ(outside.Snapshot(), outsideBefore) << linkShown << testing::PrintToString(shown);
    // Shows that folders really were removed, without which the unchanged outside tree would prove
    // little.
    EXPECT_FALSE(m.t.Exists(".Old"));
}

}  // namespace

namespace {

// Delivers into new/ at the moment a folder removal takes tmp/ away.
class DeliveringSysCalls : public FaultySysCalls {
public:
    std::function<void()> onRemoveTmp;
    int UnlinkAt(int d, const char* p, int f) override {
        // The hook is taken out before it is called, so it fires for the first tmp/ directory
        // removed and not again for the next folder. The mail is therefore there just before the
        // real removal goes on.
        if ((f & AT_REMOVEDIR) && std::string(p) == "tmp" && onRemoveTmp) std::exchange(onRemoveTmp, nullptr)();
        return FaultySysCalls::UnlinkAt(d, p, f);
    }
};

TEST(MaildirCleaning, DeleteFoldersNamesAFolderAnotherClientKeepsFilling) {
    MaildirRun m;
    auto sys = std::make_shared<DeliveringSysCalls>();
    m.sys = sys;
    m.t.Maildir(".Busy");
    m.t.Message(".Busy/cur/1.b:2,S", "Old busy");
    m.t.Maildir(".Quiet");
    m.t.Message(".Quiet/cur/2.q:2,S", "Quiet");
    auto& w = m.load();
    w.chkDeleteFolders.setValue(1);
    m.mark("Busy");
    m.mark("Quiet");
    // Set after load(), so nothing done while loading can trigger the delivery.
    sys->onRemoveTmp = [&] { m.t.Message(".Busy/new/3.arrived", "Arrived"); };
    // The count, the caution, then the report of the folder that stays.
    const Strings shown = m.run({ui::vbOK, ui::vbYes, ui::vbNo});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(),
              "1 folder was deleted.\r\n\r\n1 folder was not removed completely and stays with what is left in it: "
              "\"Busy\".")
        << testing::PrintToString(shown);
    EXPECT_FALSE(m.t.Exists(".Quiet"));
    // The old mail went as asked; what arrived stays, in a whole folder.
    EXPECT_EQ(m.contentsIn(".Busy"), std::multiset<std::string>{Msg("Arrived")});
    // A Maildir needs its three directories even when they are empty, so a folder that stays must
    // have them all.
    for (const char* sub : {".Busy/cur", ".Busy/new", ".Busy/tmp"}) EXPECT_TRUE(m.t.Exists(sub)) << sub;
}

// Calls ResultText directly with the four combinations of removed and partly removed folders. When
// just partly removed ones exist, the sentence about no deleted folders is dropped, and when both
// exist a blank line separates the two sentences.
TEST(MaildirCleaning, ResultOfDeleteFoldersWithPartlyRemovedFolders) {
    struct Case {
        int32_t removed;
        std::vector<std::string> partly;
        const char* text;
    };
    const Case cases[] = {
        {0, {}, "No folders were deleted."},
        {2, {}, "2 folders were deleted."},
        {0, {"A"}, "1 folder was not removed completely and stays with what is left in it: \"A\"."},
        {1,
         {"A", "B"},
         "1 folder was deleted.\r\n\r\n2 folders were not removed completely and stay with what is left in them: "
         "\"A\", \"B\"."},
    };
    MaildirRun m;
    auto& w = m.load();
    for (const Case& c : cases) {
        // The names are read from the plan and not passed in, so they must be set before each
        // call.
        w.plan.PartlyRemoved = c.partly;
        EXPECT_EQ(w.cleaning.ResultText(c.removed, true), c.text);
    }
}

// Another client renaming the messages of a folder at full speed: flag
// changes in cur/ and new/ -> cur/, each message under one name at a time.
class Renamer {
public:
    // Every third message starts in new/ without flags and the others in cur/ as read: 3000
    // messages give 1000 in new/. The bases run from "1000.r.host" upwards.
    Renamer(const TempTree& t, const std::string& folder, int count) : t_(t), folder_(folder) {
        for (int i = 0; i < count; ++i) {
            const std::string base = std::to_string(1000 + i) + ".r.host";
            const bool fresh = i % 3 == 0;
            names_.push_back(fresh ? "new/" + base : "cur/" + base + ":2,S");
            t.Write(folder + "/" + names_.back(), Msg("Message " + base));
            bases_.push_back(base);
        }
    }
    // Destroying a std::thread that is still joinable ends the program, so the thread is also
    // stopped when a test returns early.
    ~Renamer() { Stop(); }
    void Start() {
        // Must be set before the thread starts, or its loop could end at once.
        run_ = true;
        thread_ = std::thread([this] {
            // A fixed seed gives the same sequence of picks in every run. The shift drops the
            // lowest bits, which repeat after short periods in a generator of this kind.
            unsigned seed = 7;
            while (run_) {
                seed = seed * 1103515245u + 12345u;
                const size_t i = (seed >> 8) % names_.size();
                // An empty name is a message this client has given up, so it picks another one.
                if (names_[i].empty()) continue;
                const std::string& base = bases_[i];
                // A message goes from new/ to ":2," in cur/, then to ":2,S", and from there on
                // back and forth between ":2,FS" and ":2,S", so there is always a next name that
                // differs from the present one.
                std::string next = names_[i].rfind("new/", 0) == 0 ? "cur/" + base + ":2,"
                                   : names_[i].back() == 'S' && names_[i][names_[i].size() - 2] == ','
                                       ? "cur/" + base + ":2,FS"
                                       : "cur/" + base + ":2,S";
                // A rename within one filesystem is atomic, so the message can be found under the
                // old or the new name at any moment. While the thread runs, names_ is used by it
                // alone and needs no lock.
                if (::rename(t_.Path(folder_ + "/" + names_[i]).c_str(), t_.Path(folder_ + "/" + next).c_str()) == 0) {
                    names_[i] = next;
                    ++renames;
                } else {
                    names_[i].clear();  // moved away by the cleaning run
                }
            }
        });
    }
    // May be called more than once, as it is by the tests and then by the destructor. After it
    // returns, the files no longer change.
    void Stop() {
        run_ = false;
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<std::string>& bases() const { return bases_; }
    // Lets a test check that renaming really took place. It is atomic because the thread counts
    // while others may read.
    std::atomic<long> renames{0};

private:
    // A reference, so the tree must outlive this object. The tests declare it after the MaildirRun
    // for that reason.
    const TempTree& t_;
    std::string folder_;
    std::vector<std::string> names_, bases_;
    std::atomic<bool> run_{false};
    std::thread thread_;
};

// Every message of a folder loaded while another client renames its files
// is in exactly one slot, readable and with its EntryID.
TEST(MaildirUnderLoad, LoadingWhileAnotherClientRenamesKeepsEveryMessageOnce) {
    MaildirRun m;
    Renamer r(m.t, ".Archive", 3000);
    // Started before load(), so that the renames overlap with the listing of the folder.
    r.Start();
    auto& w = m.load();
    r.Stop();
    // Without a single rename the test would pass without having tested anything.
    EXPECT_GT(r.renames.load(), 0);
    const FolderRecord& rec = w.cache.RecordOf(m.node("Archive"));
    std::map<std::string, int> seen;
    int empty = 0;
    for (int32_t i = 1; i <= rec.ItemCount; ++i) {
        const ItemData& d = rec.Items(i);
        if (d.ItemClass == -1 || d.EntryID.empty()) {
            ++empty;
            continue;
        }
        ++seen[d.EntryID];
    }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(rec.ItemCount, 3000);
    // The base name is the EntryID. A missing message gives 0 here and a doubled one 2, and
    // together with the count of 3000 this also rules out entries that belong to no message.
    for (const std::string& b : r.bases()) EXPECT_EQ(seen[b], 1) << b;
}

// Messages renamed by another client while a run counts and moves them are
// still those messages: every one is moved, none fails.
TEST(MaildirUnderLoad, MoveRunWhileAnotherClientRenamesMovesEveryMessage) {
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        MaildirRun m;
        Renamer r(m.t, ".Archive", 1500);
        auto& w = m.load();
        m.mark("Archive");
        if (permanent) w.chkPermanentDelete.setValue(1);
        // Started after loading, so the names the window knows go out of date before and during
        // the run.
        r.Start();
        const Strings shown = permanent ? m.run({ui::vbOK, ui::vbYes}) : m.run({ui::vbOK});
        // Stopped before the folders are read, so the checks see a tree at rest.
        r.Stop();
        EXPECT_FALSE(Has(shown, kNotAll)) << testing::PrintToString(shown);
        EXPECT_TRUE(m.contentsIn(".Archive").empty());
        EXPECT_EQ(m.contentsIn(".Trash").size(), permanent ? 0u : 1500u);
    }
}

// --- Deleted Items reloaded after a move -------------------------------------

// Mail of every kind the summary reader tells apart, read and unread, with
// encoded headers and mbsync's names; the bin holds an older message.
void VariedArchive(const TempTree& t) {
    // Builds a calendar message around one component, whose name is also used in the subject. The
    // extra lines are put between others, so each must bring its own line end.
    auto cal = [](const std::string& comp, const std::string& extra) {
        return "Subject: " + comp +
               " item\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:" + comp +
               "\r\nUID:1\r\nDTSTAMP:20240105T120000Z\r\n" + extra +
               "DESCRIPTION:Quarterly planning with everyone in the team\r\nEND:" + comp + "\r\nEND:VCALENDAR\r\n";
    };
    t.Message(".Archive/cur/100.a:2,S", "Read plain");
    // Covers both header encodings, Q and B, and a date whose day depends on the time zone: 23:30
    // on 2 January at -0800 is 07:30 on 3 January in UTC.
    t.Write(".Archive/cur/101.a:2,",
            "From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <j@example.org>\nSubject: =?UTF-8?B?w4RwZmVsIHVuZCBCaXJuZW4=?=\n"
            "Date: Tue, 2 Jan 2024 23:30:00 -0800\n\nunread\n");
    // These names carry ",U=17" and the like before the flags, so the base name is more than the
    // leading number and host.
    t.Message(".Archive/cur/1700000000.M1P1.host,U=17:2,S", "mbsync read");
    t.Message(".Archive/cur/1700000001.M2P2.host,U=18:2,F", "mbsync flagged unread");
    t.Write(".Archive/cur/102.ev:2,S", cal("VEVENT", "DTSTART:20240110T080000Z\r\nDTEND:20240110T093000Z\r\n"));
    t.Write(".Archive/cur/103.td:2,", cal("VTODO", "DUE:20240201T170000Z\r\n"));
    t.Write(".Archive/cur/104.nd:2,S", "From: bob@example.org\nSubject: no date at all\n\nx\n");
    t.Write(".Archive/cur/106.vc:2,S",
            "Subject: Card\nContent-Type: text/vcard\n\nBEGIN:VCARD\nFN:Ann Example\nEND:VCARD\n");
    t.Message(".Archive/new/105.n", "fresh in new");
    t.Message(".Trash/cur/050.old:2,S", "Old");
}
// Eight in cur/ and one in new/. It must follow any change to the files written above, as the
// expected counts are built from it.
constexpr int kVaried = 9;  // messages in .Archive

// The record of a folder knows the index of the bin its mail goes to. Callers check that it is
// greater than zero before they use it.
int32_t BinIndex(frmRemoveItems& w, const std::string& from) {
    return w.cache.RecordOf(testkit::NodeAt(w, from)).DeletedItemsIndex;
}

// Every slot of the record as the grid and the filter read it, in order
// (sorted when `inOrder` is false).
Strings SlotsOf(frmRemoveItems& w, int32_t fi, bool inOrder = true) {
    const FolderRecord& r = w.cache.FolderData(fi);
    Strings v;
    for (int32_t i = 1; i <= r.ItemCount; ++i) {
        // Joins the fields into one text, so a failed comparison shows which field of which slot
        // differs.
        const ItemData& d = r.Items(i);
        v.push_back(std::to_string(d.ItemClass) + "|" + d.Subject.str() + "|" + d.Excerpt.str() + "|" +
                    d.EntryID.str() + "|" + (d.Unread ? "unread" : "read") + "|" + std::to_string(d.ItemDate));
    }
    if (!inOrder) std::sort(v.begin(), v.end());
    return v;
}

// The grid in the one-folder view of record fi: every cell of every row
// (without the row's key, which is its slot, and sorted when `inOrder` is
// false).
Strings RowsOf(frmRemoveItems& w, int32_t fi, bool inOrder = true) {
    w.chkShowAllFolders.setValue(0);
    // Clicks the node that belongs to the record, which brings its folder into the grid. Nodes
    // count from 1.
    for (int i = 1; i <= w.trvFolders.Count(); ++i)
        if (FolderCache::TagIndex(w.trvFolders.Nodes(i)) == fi) w.trvFolders.userClickNode(w.trvFolders.Nodes(i));
    Strings v;
    for (int r = 0; r < w.grdItems.Rows(); ++r) {
        std::string line;
        // Column 0 holds the key, which depends on the slot, so it is left out when the order may
        // differ.
        for (int c = inOrder ? 0 : 1; c < w.grdItems.Cols(); ++c) line += w.grdItems.TextMatrix(r, c) + "|";
        v.push_back(line);
    }
    if (!inOrder) std::sort(v.begin(), v.end());
    return v;
}

// Until the coarse clock, which stamps directory changes, is past now: a
// change made then is not one of the same tick as ours.
void PastThisTick() {
    struct timespec fine {
    }, coarse{};
    clock_gettime(CLOCK_REALTIME, &fine);
    // The coarse clock moves in steps behind the fine one. If it steps every 4 ms and the fine
    // clock read 10.0037 s, it shows 10.000 at first and the loop ends when it reaches 10.004. An
    // equal time is not enough.
    do clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    while (coarse.tv_sec < fine.tv_sec || (coarse.tv_sec == fine.tv_sec && coarse.tv_nsec <= fine.tv_nsec));
}

// The bin's rows after a move run are those a new session loads from the
// same files, field by field and in order, whether the reload took what the
// move carried or another client changed the bin in between (then the
// files are read again). Row mode moves in the grid's order, and the bin's
// listing keeps its arrivals in the order they came, where a new session
// sorts them by name: the same rows, in another order.
TEST(BinReload, RowsAfterAMoveAreThoseANewSessionLoads) {
    struct Case {
        const char* what;
        bool rowMode;                                 // also: compared regardless of order
        std::function<void(const TempTree&)> change;  // another client, between the move and the reload
    };
    // Finds the file by its base name, because the flags are part of the name, and returns the
    // path relative to the root of the tree.
    auto inBin = [](const TempTree& t, const std::string& base) {
        for (const std::string& f : t.Files(".Trash/cur"))
            if (f.rfind(base, 0) == 0) return ".Trash/cur/" + f;
        ADD_FAILURE() << base << " not in the bin";
        return std::string();
    };
    const std::vector<Case> cases = {
        {"nothing else", false, nullptr},
        {"nothing else, row mode", true, nullptr},
        {"a flag set", false,
         [&](const TempTree& t) {
             const std::string f = inBin(t, "101.a");
             // The name ends in ":2,", so adding the letter gives ":2,S", the same message marked
             // as read.
             fs::rename(t.Path(f), t.Path(f + "S"));
         }},
        {"a file replaced under its name", false,
         [&](const TempTree& t) {
             // Written in tmp/ and then renamed over the old file, so the name stays the same
             // while the file behind it is another one.
             t.Message(".Trash/tmp/x", "replaced by another client");
             fs::rename(t.Path(".Trash/tmp/x"), t.Path(inBin(t, "100.a")));
         }},
        {"a delivery", false, [](const TempTree& t) { t.Message(".Trash/new/300.d", "delivered meanwhile"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaildirRun m;
        VariedArchive(m.t);
        auto& w = m.load();
        m.mark("Archive");
        if (c.rowMode) {
            w.chkShowAllFolders.setValue(1);
            w.chkSelectByRow.setValue(1);
        }
        bool changed = false;
        // The box with the result comes up after the move and before the bin is reloaded, which is
        // the gap another client has to hit. The changed flag keeps the change to a single time.
        m.box.onBox = [&](const ui::RecordedBox& b) {
            if (!c.change || changed || b.text.find("moved to the") == std::string::npos) return;
            changed = true;
            PastThisTick();
            c.change(m.t);
        };
        const int32_t bin = BinIndex(w, "Archive");
        ASSERT_GT(bin, 0);
        auto& store = dynamic_cast<MaildirFolder&>(*w.cache.FolderData(bin).Folder).Store();
        // The counter belongs to the store and may have moved before, so the difference over the
        // run is what counts.
        const uint64_t carriedBefore = store.CarriedTaken();
        const Strings shown = m.run({ui::vbOK});
        ASSERT_TRUE(Has(shown, std::to_string(kVaried) + " items were moved to the \"Deleted Items\" folder."))
            << testing::PrintToString(shown);
        // Makes sure the change was really made, or a case would pass as if nobody had interfered.
        EXPECT_EQ(changed, c.change != nullptr);
        ASSERT_TRUE(w.cache.FolderData(bin).Loaded);
        // Carried only while nobody else touched the bin.
        EXPECT_EQ(store.CarriedTaken() - carriedBefore, c.change ? 0u : uint64_t(kVaried));
        const bool inOrder = !c.rowMode;
        const Strings slots = SlotsOf(w, bin, inOrder), rows = RowsOf(w, bin, inOrder);

        // The second session starts after the run and reads the same directory through the real
        // system calls, with no records or carried data from the first window.
        MaildirConnector conn({m.t.Path()}, nullptr, SysCalls::Real());
        ui::ScriptedMessageBox box;
        box.autoOk = true;
        ui::ScriptedEventPump pump;
        frmRemoveItems fresh(WindowServices{box, pump, conn});
        ASSERT_TRUE(fresh.startUp.Start_Outlook());
        fresh.startUp.Load_Interface();
        const int32_t freshBin = BinIndex(fresh, "Archive");
        ASSERT_GT(freshBin, 0);
        const Strings want = SlotsOf(fresh, freshBin, inOrder);
        // Nine moved messages and the older one make 10, or 11 with the delivery. Checking the
        // number guards against both windows missing the same message and still agreeing.
        EXPECT_EQ(want.size(), size_t(kVaried + 1 + (c.what == std::string("a delivery") ? 1 : 0)));
        EXPECT_EQ(slots, want);
        // The slots can agree while the grid shows something else, so the displayed rows are
        // compared as well.
        EXPECT_EQ(rows, RowsOf(fresh, freshBin, inOrder));
    }
}

}  // namespace
