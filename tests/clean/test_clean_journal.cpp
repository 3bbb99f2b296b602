// The undo journal on disk: what a run wrote is read back (fields with tabs
// and breaks too), a cut-off last line does not spoil what came before, an
// undo is recorded once, and the newest ten runs are kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "clean/CleanJournal.h"

namespace fs = std::filesystem;
using namespace quillon;

namespace {

struct StateDir {
    fs::path dir;
    std::string old;
    StateDir() {
        std::string t = (fs::temp_directory_path() / "quillon-journal-XXXXXX").string();
        EXPECT_TRUE(mkdtemp(t.data()));
        dir = t;
        if (const char* o = getenv("XDG_STATE_HOME")) old = o;
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
    }
    ~StateDir() {
        if (old.empty()) unsetenv("XDG_STATE_HOME");
        else setenv("XDG_STATE_HOME", old.c_str(), 1);
        fs::remove_all(dir);
    }
    [[nodiscard]] size_t Count() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir / "Quillon")) n += e.path().extension() == ".journal";
        return n;
    }
};

std::vector<ItemChange> Batch(std::initializer_list<const char*> ids) {
    std::vector<ItemChange> b;
    for (const char* id : ids) b.push_back({id, {}, false, {}, {}, {}});
    return b;
}

TEST(CleanJournal, ReadsBackMovesAndLeavesOutWhatDidNotMove) {
    StateDir s;
    {
        CleanJournal j;
        std::vector<ItemChange> b = Batch({"a", "b\tc", "d"});
        j.Intent("/store", ".Old", b);
        b[0].Done = true;
        b[0].NewEntryID = "a2";
        b[0].Before = ".Old/cur/a:2,S";
        b[0].After = ".Trash/cur/a:2,S";
        b[1].Done = true;
        b[1].Before = ".Old/cur/b\tc\nd\\e\r:2,";
        // b[2] failed
        j.Outcome("/store", ".Old", b);
        j.End();
    }
    std::optional<JournalRun> run = CleanJournal::Last();
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->Undone);
    ASSERT_EQ(run->Items.size(), 2u);
    EXPECT_TRUE(run->Items[0].Moved);
    EXPECT_EQ(run->Items[0].NewEntryID, "a2");
    EXPECT_EQ(run->Items[0].After, ".Trash/cur/a:2,S");
    EXPECT_EQ(run->Items[1].EntryID, "b\tc");
    EXPECT_EQ(run->Items[1].Before, ".Old/cur/b\tc\nd\\e\r:2,");
    CleanJournal::MarkUndone(*run);
    EXPECT_TRUE(CleanJournal::Last()->Undone);
}

TEST(CleanJournal, AKilledRunKeepsItsIntentsAndWhatWasDone) {
    StateDir s;
    std::string path;
    {
        CleanJournal j;
        std::vector<ItemChange> b = Batch({"x", "y"});
        j.Intent("/s", "F", b);
        for (auto& c : b) c.Done = true;
        j.Outcome("/s", "F", b);
        std::vector<ItemChange> c = Batch({"z"});
        j.Intent("/s", "F", c);
        // killed here: no outcome, no end line; a torn line follows
    }
    for (const auto& e : fs::directory_iterator(s.dir / "Quillon")) path = e.path().string();
    std::ofstream(path, std::ios::app) << "M\t/s\tF";
    std::optional<JournalRun> run = CleanJournal::Last();
    ASSERT_TRUE(run);
    ASSERT_EQ(run->Items.size(), 3u);
    EXPECT_TRUE(run->Items[0].Moved);
    EXPECT_TRUE(run->Items[1].Moved);
    EXPECT_EQ(run->Items[2].EntryID, "z");
    EXPECT_FALSE(run->Items[2].Moved);
    EXPECT_TRUE(CleanJournal::LastUndoable());
}

// The verdict on the run just finished is known without reading its
// file; a file changed since (an Undo by another window, a rewrite of the
// same size) is read again.
TEST(CleanJournal, AFinishedRunsFileChangedSinceIsReadAgain) {
    StateDir s;
    {
        CleanJournal j;
        std::vector<ItemChange> b = Batch({"x", "y"});
        j.Intent("/s", "F", b);
        for (auto& c : b) c.Done = true;
        j.Outcome("/s", "F", b);
        j.End();
    }
    std::string path;
    for (const auto& e : fs::directory_iterator(s.dir / "Quillon")) path = e.path().string();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(CleanJournal::LastUndoable());
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Same size, no move left in it, written a moment later.
    std::string rewritten = text;
    for (size_t at = 0; (at = rewritten.find("\nM\t", at)) != std::string::npos;) rewritten[at + 1] = 'N';
    ASSERT_NE(rewritten, text);
    const auto before = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rewritten;
    fs::last_write_time(path, before + std::chrono::seconds(1));
    EXPECT_FALSE(CleanJournal::LastUndoable());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_TRUE(CleanJournal::LastUndoable());
    CleanJournal::MarkUndone(*CleanJournal::Last());
    EXPECT_FALSE(CleanJournal::LastUndoable());
}

// What is sure to be on disk after each step: an intent always (with any
// outcome before it); an outcome at once when it is the run's first with
// moves or something failed, else with the next sync. Cut back to that, the
// file still reads as a journal.
TEST(CleanJournal, OutcomesReachTheDiskNoLaterThanTheNextIntent) {
    StateDir s;
    CleanJournal j;
    auto outcome = [&](std::initializer_list<const char*> ids, bool allDone) {
        std::vector<ItemChange> b = Batch(ids);
        for (auto& c : b) c.Done = true;
        if (!allDone) b.back().Done = false;
        j.Intent("/s", "F", b);
        EXPECT_EQ(j.Durable(), fs::file_size(j.Path()));
        j.Outcome("/s", "F", b);
    };
    auto onDisk = [&] { return j.Durable() == fs::file_size(j.Path()); };
    struct Step {
        std::initializer_list<const char*> ids;
        bool allDone, synced;
    };
    // A first batch whose moves all failed does not count as the first with moves.
    for (const Step& st : {Step{{"a"}, false, true}, Step{{"d"}, true, true}, Step{{"e", "f"}, true, false},
                           Step{{"g"}, false, true}, Step{{"h"}, true, false}}) {
        outcome(st.ids, st.allDone);
        EXPECT_EQ(onDisk(), st.synced) << *st.ids.begin();
    }
    const size_t before = j.Durable();
    j.Settle();
    EXPECT_TRUE(onDisk());
    EXPECT_GT(j.Durable(), before);
    // The system goes down before "h"'s outcome reached the disk.
    fs::resize_file(j.Path(), before);
    std::optional<JournalRun> run = CleanJournal::Last();
    ASSERT_TRUE(run);
    std::string moved, intents;
    for (const JournalItem& x : run->Items) (x.Moved ? moved : intents) += x.EntryID;
    EXPECT_EQ(moved, "def");
    EXPECT_EQ(intents, "h");
}

// Each outcome completes the latest intent of the same store, folder and
// EntryID that has none yet; what did not move drops out, the rest keeps the
// order of the intents.
TEST(CleanJournal, OutcomesMatchTheirIntents) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;  // kind folder entryid
        const char* want;                // folder:entryid, + when moved
    };
    const Case cases[] = {
        {"moved and not", {"I F a", "I F b", "M F a", "N F b"}, "F:a+"},
        {"tried again", {"I F a", "N F a", "I F a", "M F a"}, "F:a+"},
        {"twice in a batch", {"I F a", "I F a", "M F a"}, "F:a F:a+"},
        {"an outcome without intent", {"M F x"}, "F:x+"},
        {"same id, two folders", {"I F a", "I G a", "M F a"}, "F:a+ G:a"},
        {"order kept", {"I F a", "I F b", "I F c", "N F b", "M F c", "M F a"}, "F:a+ F:c+"},
        {"nothing moved", {"I F a", "N F a", "I F b"}, "F:b"},
        {"undone", {"I F a", "M F a", "U"}, "F:a+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateDir s;
        fs::create_directories(s.dir / "Quillon");
        std::ofstream out(s.dir / "Quillon" / "clean-20270101-000000-000000-1.journal");
        out << "Quillon clean journal 1\nR\t2027-01-01 00:00:00\n";
        for (const char* l : c.lines) {
            const std::string t(l);
            const std::string kind = t.substr(0, 1);
            const std::string folder = t.size() > 2 ? t.substr(2, 1) : "", id = t.size() > 4 ? t.substr(4) : "";
            if (kind == "U") {
                out << "U\n";
                continue;
            }
            out << kind << "\t/s\t" << folder << "\t" << id;
            if (kind == "M") out << "\tnew-" << id << "\tbefore\tafter";
            out << "\n";
        }
        out.close();
        std::optional<JournalRun> run = CleanJournal::Last();
        ASSERT_TRUE(run);
        std::string got;
        for (const JournalItem& x : run->Items)
            got += (got.empty() ? "" : " ") + x.Folder + ":" + x.EntryID + (x.Moved ? "+" : "");
        EXPECT_EQ(got, c.want);
        // The quick look the enablement rules take agrees.
        const bool undoable = !run->Undone && std::any_of(run->Items.begin(), run->Items.end(),
                                                          [](const JournalItem& x) { return x.Moved; });
        EXPECT_EQ(CleanJournal::LastUndoable(), undoable);
    }
}

// A journal of many batches is read in blocks: the quick look agrees with the
// full reader where the telling line lies across a block's end, where the
// file ends in a line cut off by a crash, and where the run was undone.
TEST(CleanJournal, QuickLookAcrossBlocks) {
    const std::string head = "Quillon clean journal 1\nR\t2027-01-01 00:00:00\n";
    const std::string moved = "M\t/s\tF\tid-moved\tnew\tbefore\tafter\n";
    struct Case {
        const char* name;
        size_t at;         // where the telling line starts
        std::string line;  // the telling line
        std::string tail;  // after it
    };
    const size_t block = size_t(1) << 16;
    const Case cases[] = {
        {"moved line across the first block end", block - 10, moved, "N\t/s\tF\tx\n"},
        {"moved line starting a block", block, moved, ""},
        {"moved line cut off by a crash after a block end", block - 5, moved.substr(0, moved.size() - 1), ""},
        {"undone across a block end", block - 1, moved + "U\n", "I\t/s\tF\ty\n"},
        {"undone after two blocks", 2 * block + 3, moved + "U\n", ""},
        {"only intents and not moved", block - 3, "N\t/s\tF\tid\n", "I\t/s\tF\tz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateDir s;
        fs::create_directories(s.dir / "Quillon");
        std::string text = head;
        // Whole intent lines up to the offset, the last one padded to end there.
        while (text.size() + 40 < c.at) text += "I\t/s\tF\tpad-" + std::to_string(text.size()) + "\n";
        const size_t fill = c.at - text.size() - std::string("I\t/s\tF\t\n").size();
        text += "I\t/s\tF\t" + std::string(fill, 'p') + "\n";
        ASSERT_EQ(text.size(), c.at);
        text += c.line + c.tail;
        std::ofstream(s.dir / "Quillon" / "clean-20270101-000000-000000-1.journal", std::ios::binary) << text;
        std::optional<JournalRun> run = CleanJournal::Last();
        ASSERT_TRUE(run);
        const bool undoable = !run->Undone && std::any_of(run->Items.begin(), run->Items.end(),
                                                          [](const JournalItem& x) { return x.Moved; });
        EXPECT_EQ(CleanJournal::LastUndoable(), undoable);
    }
    // The expected verdicts themselves, so that a reader broken the same way
    // in both cannot pass.
    StateDir s;
    fs::create_directories(s.dir / "Quillon");
    std::string text = head;
    while (text.size() < block + 100) text += "I\t/s\tF\tpad-" + std::to_string(text.size()) + "\n";
    text += moved;
    std::ofstream(s.dir / "Quillon" / "clean-20270101-000000-000000-1.journal", std::ios::binary) << text;
    EXPECT_TRUE(CleanJournal::LastUndoable());
    std::ofstream(s.dir / "Quillon" / "clean-20270101-000000-000000-1.journal", std::ios::binary | std::ios::app)
        << "U\n";
    EXPECT_FALSE(CleanJournal::LastUndoable());
    std::ofstream(s.dir / "Quillon" / "clean-20270101-000000-000000-2.journal", std::ios::binary)
        << "Quillon clean journal 2\n"
        << moved;
    EXPECT_FALSE(CleanJournal::LastUndoable());  // not a journal of ours
}

// Intents written ahead of their batch: a batch whose items are all written
// ahead needs no sync; what was written ahead and never asked of the store is
// marked as not moved at the end, so that a finished run's journal holds no
// open intents; cut back to what was synced, it still names every item.
TEST(CleanJournal, IntentsWrittenAheadAreClosedAtTheEnd) {
    StateDir s;
    std::string crashed;
    {
        CleanJournal j;
        auto done = [](std::vector<ItemChange> b) {
            for (auto& c : b) c.Done = true;
            return b;
        };
        std::vector<ItemChange> b1 = Batch({"a", "b"});
        j.Intent("/s", "F", b1, [] { return std::vector<std::string>{"c", "d", "e"}; });
        j.Outcome("/s", "F", done(b1));
        const size_t synced = j.Durable();
        EXPECT_EQ(synced, fs::file_size(j.Path()));
        std::vector<ItemChange> b2 = Batch({"c", "d"});
        j.Intent("/s", "F", b2, [] {
            ADD_FAILURE() << "asked ahead although every item was written ahead";
            return std::vector<std::string>{};
        });
        EXPECT_EQ(fs::file_size(j.Path()), synced);  // nothing written for it
        j.Outcome("/s", "F", done(b2));
        EXPECT_EQ(j.Durable(), synced);  // the outcome waits
        {
            std::ifstream in(j.Path(), std::ios::binary);
            crashed.assign(std::istreambuf_iterator<char>(in), {});
            crashed.resize(j.Durable());
        }
        std::vector<ItemChange> b3 = Batch({"f"});
        j.Intent("/s", "F", b3, [] { return std::vector<std::string>{"e", "g"}; });
        EXPECT_EQ(j.Durable(), fs::file_size(j.Path()));
        j.Outcome("/s", "F", done(b3));
        j.End();
    }
    auto items = [] {
        std::string moved, open;
        const std::optional<JournalRun> run = CleanJournal::Last();
        if (run)
            for (const JournalItem& x : run->Items) (x.Moved ? moved : open) += x.EntryID;
        return std::make_pair(moved, open);
    };
    EXPECT_EQ(items(), std::make_pair(std::string("abcdf"), std::string()));
    // The system down right after the second batch: every item still named.
    for (const auto& e : fs::directory_iterator(s.dir / "Quillon"))
        std::ofstream(e.path(), std::ios::binary) << crashed;
    EXPECT_EQ(items(), std::make_pair(std::string("ab"), std::string("cde")));
}

// Faults put into the writer's system calls for one test.
struct FaultyIo {
    std::atomic<bool> failWrite{false}, failSync{false};
    std::atomic<int> writeDelayMs{0};
    FaultyIo() {
        CleanJournal::io.write = [this](int fd, const void* p, size_t n) -> ssize_t {
            if (failWrite) {
                errno = ENOSPC;
                return -1;
            }
            if (const int ms = writeDelayMs) usleep(useconds_t(ms) * 1000);
            return ::write(fd, p, n);
        };
        CleanJournal::io.fdatasync = [this](int fd) {
            if (failSync) {
                errno = EIO;
                return -1;
            }
            return ::fdatasync(fd);
        };
    }
    ~FaultyIo() { CleanJournal::io = {}; }
};

std::vector<ItemChange> Done(std::vector<ItemChange> b) {
    for (auto& c : b) c.Done = true;
    return b;
}

std::string Items(bool moved) {
    std::string r;
    if (const std::optional<JournalRun> run = CleanJournal::Last())
        for (const JournalItem& x : run->Items)
            if (x.Moved == moved) r += x.EntryID;
    return r;
}

// A write or sync of intents failing on the writer thread stops the batch
// that needed those intents, and every later one that needs new intents:
// batches whose intents were on disk before still go to the store. The
// caller gets the journal's own error, as when it wrote itself.
TEST(CleanJournal, AFailedIntentStopsTheBatchThatNeededIt) {
    struct Case {
        const char* name;
        bool write;  // the write fails, else its sync
        bool first;  // at the run's first intent, else at intents written ahead
        const char* reason;
    };
    for (const Case& c : {Case{"sync ahead", false, false, "Input/output error"},
                          Case{"write ahead", true, false, "No space left on device"},
                          Case{"sync first", false, true, "Input/output error"},
                          Case{"write first", true, true, "No space left on device"}}) {
        SCOPED_TRACE(c.name);
        StateDir s;
        FaultyIo io;
        std::atomic<bool>& fault = c.write ? io.failWrite : io.failSync;
        CleanJournal j;
        auto intent = [&](std::initializer_list<const char*> ids, std::vector<std::string> ahead = {}) -> std::string {
            try {
                j.Intent("/s", "F", Batch(ids), [&] { return ahead; });
            } catch (const AppError& e) {
                return e.Description;
            }
            return {};
        };
        if (c.first) {
            fault = true;
            const std::string err = intent({"a"}, {"b", "c"});
            EXPECT_NE(err.find("The undo journal cannot be written ("), std::string::npos) << err;
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            // Written ahead by the failed call: not on disk, not moved.
            EXPECT_NE(intent({"b", "c"}), "");
            EXPECT_NE(intent({"d"}), "");  // nothing more goes without its record
            j.End();
            EXPECT_EQ(Items(true), "");
            continue;
        }
        std::vector<ItemChange> b1 = Batch({"a", "b"});
        j.Intent("/s", "F", b1, [] { return std::vector<std::string>{"c", "d"}; });
        j.Outcome("/s", "F", Done(b1));
        (void)j.Durable();  // the writer has done all it was handed
        fault = true;
        j.WriteAhead("/s", "F", [] { return std::vector<std::string>{"e", "f"}; });
        EXPECT_EQ(intent({"c", "d"}), "");  // on disk before the fault
        const std::string err = intent({"e", "f"});
        EXPECT_NE(err.find("The undo journal cannot be written ("), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(intent({"g"}), "");
        fault = false;
        EXPECT_NE(intent({"h"}), "");  // a failed journal stays failed
        j.End();
        // What reached the file is still a journal: the first batch's moves,
        // the second's intents.
        EXPECT_EQ(Items(true), "ab");
        EXPECT_EQ(Items(false).substr(0, 2), "cd");
    }
}

// A sync asked for while the writer is busy is made where it was asked for:
// lines handed over after it are not made durable with it (what a crash
// leaves does not depend on how far behind the writer was).
TEST(CleanJournal, ASyncCoversWhatCameBeforeItOnly) {
    StateDir s;
    FaultyIo io;
    CleanJournal j;
    j.Intent("/s", "F", Batch({"a"}));
    j.Outcome("/s", "F", Done(Batch({"a"})));
    j.Intent("/s", "F", Batch({"b", "c"}));
    io.writeDelayMs = 50;
    j.Outcome("/s", "F", Done(Batch({"b"})));  // the writer busy with it
    j.Settle();
    j.Outcome("/s", "F", Done(Batch({"c"})));  // waits behind the sync
    const size_t durable = j.Durable();
    EXPECT_LT(durable, fs::file_size(j.Path()));
    fs::resize_file(j.Path(), durable);
    EXPECT_EQ(Items(true), "ab");
    EXPECT_EQ(Items(false), "c");
}

// Intents handed over ahead of time: on disk without the caller waiting for
// them at the batch that needs them, and the outcome that follows synced at
// once (what is on disk from that batch on is what it would have synced
// itself); later outcomes wait for a sync again.
TEST(CleanJournal, IntentsHandedOverAheadAreOnDiskBeforeTheirBatch) {
    StateDir s;
    CleanJournal j;
    auto onDisk = [&] { return j.Durable() == fs::file_size(j.Path()); };
    std::vector<ItemChange> b1 = Batch({"a", "b"});
    j.Intent("/s", "F", b1, [] { return std::vector<std::string>{"c", "d"}; });
    j.Outcome("/s", "F", Done(b1));
    j.WriteAhead("/s", "F", [] { return std::vector<std::string>{"c", "d", "e", "f"}; });
    EXPECT_EQ(j.OpenAhead("/s", "F"), 4u);
    EXPECT_TRUE(onDisk());
    struct Step {
        std::vector<const char*> ids;
        bool synced;
    };
    for (const Step& st : {Step{{"c", "d"}, true}, Step{{"e", "f"}, false}}) {
        std::vector<ItemChange> b;
        for (const char* id : st.ids) b.push_back({id, {}, false, {}, {}, {}});
        j.Intent("/s", "F", b, [] {
            ADD_FAILURE() << "asked ahead although every item was written ahead";
            return std::vector<std::string>{};
        });
        EXPECT_EQ(fs::file_size(j.Path()), j.Durable());  // nothing written for it
        j.Outcome("/s", "F", Done(b));
        EXPECT_EQ(onDisk(), st.synced) << st.ids.front();
    }
    EXPECT_EQ(j.OpenAhead("/s", "F"), 0u);
    // Nothing new to write ahead: no job, and the next outcome waits as before.
    j.WriteAhead("/s", "F", [] { return std::vector<std::string>{}; });
    std::vector<ItemChange> g = Batch({"g"});
    j.Intent("/s", "F", g);
    j.Outcome("/s", "F", Done(g));
    EXPECT_FALSE(onDisk());
    j.End();
    EXPECT_EQ(Items(true), "abcdefg");
}

// Killed right after the store was asked (the writer slowed down, so that
// a caller not waiting for it would be killed before its lines were
// written): the intents of the batch under way are in the file.
TEST(CleanJournal, KilledRightAfterTheStoreWasAskedKeepsTheBatchsIntents) {
    struct Case {
        const char* name;
        bool writtenAhead;  // the batch's intents handed over a batch before
        const char* intents;
    };
    for (const Case& c : {Case{"own intents", false, "abcd"}, Case{"written ahead", true, "cdef"}}) {
        SCOPED_TRACE(c.name);
        StateDir s;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultyIo io;
            CleanJournal j;
            std::vector<ItemChange> b1 = Batch({"a", "b"});
            if (c.writtenAhead) {
                j.Intent("/s", "F", b1);
                j.Outcome("/s", "F", Done(b1));
                io.writeDelayMs = 50;
                j.WriteAhead("/s", "F", [] { return std::vector<std::string>{"c", "d", "e", "f"}; });
                j.Intent("/s", "F", Batch({"c", "d"}));
            } else {
                io.writeDelayMs = 50;
                j.Intent("/s", "F", b1, [] { return std::vector<std::string>{"c", "d"}; });
            }
            raise(SIGKILL);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(Items(false), c.intents);
        EXPECT_EQ(Items(true), c.writtenAhead ? "ab" : "");
    }
}

TEST(CleanJournal, KeepsTheNewestTenRuns) {
    StateDir s;
    for (int i = 0; i < 12; ++i) {
        CleanJournal j;
        j.Intent("/s", "F", Batch({std::to_string(i).c_str()}));
        j.End();
        usleep(2000);  // names carry the time to the microsecond
    }
    EXPECT_EQ(s.Count(), CleanJournal::kKept);
    EXPECT_EQ(CleanJournal::Last()->Items.at(0).EntryID, "11");
    // A run that never wrote a line makes no file.
    {
        CleanJournal j;
        j.End();
    }
    EXPECT_EQ(s.Count(), CleanJournal::kKept);
}

}  // namespace
