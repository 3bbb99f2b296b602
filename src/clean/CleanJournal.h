#pragma once
// The journal of a run that moves items to Deleted Items: what it was about
// to move and what it did move, batch by batch, so that a run killed midway
// still leaves a true record for Undo Last Clean. A batch's intent is on disk
// before the store is asked; its outcome goes to disk with the next intent
// (one sync a batch), or at once when nothing follows straight away. One file
// per run in $XDG_STATE_HOME/Quillon/ (default ~/.local/state/Quillon/); the
// newest kKept are kept. The lines are made, written and synced on a thread
// of the journal's own, in the order they were handed over: the caller waits
// only for the intents of the batch it is about to hand to the store.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/MailStore.h"

namespace quillon {

// One item as a journal holds it.
struct JournalItem {
    std::string Store, Folder, EntryID;
    // Known once the batch's outcome was written; an item with only its
    // intent was in the batch under way when the run was stopped.
    bool Moved = false;
    std::string NewEntryID, Before, After;
};

struct JournalRun {
    std::string Path;
    std::string Started;  // local time, as written
    std::vector<JournalItem> Items;
    bool Undone = false;
};

class CleanJournal {
public:
    static constexpr size_t kKept = 10;
    // The journals' folder; empty when neither XDG_STATE_HOME nor HOME is set.
    [[nodiscard]] static std::string Directory();

    CleanJournal();
    CleanJournal(const CleanJournal&) = delete;
    CleanJournal& operator=(const CleanJournal&) = delete;
    ~CleanJournal();

    // Before a batch of moves goes to the store, and after its results came
    // back. The file is made with the first intent. Intent returns once the
    // batch's intents are on disk, and throws AppError when they cannot be:
    // nothing is moved without its record. A journal that failed once takes
    // no more lines (a failed sync may have lost what it was to make durable).
    // The intents are synced, and with them an outcome written before. When
    // an intent is written, `ahead` may name the items the run expects to
    // move next: their intents go with it, so that the batches that follow
    // need no sync of their own (the end line's sync marks those never
    // asked of the store as not moved). An outcome is synced at once when
    // it is the run's first with moves (Undo is offered by the moves a
    // journal holds) or some item was not moved (the run may stop to report
    // it); otherwise it waits for the next sync. A crash in between leaves
    // those batches with their intents only, which Undo looks for by EntryID
    // in Deleted Items.
    void Intent(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch,
                const std::function<std::vector<std::string>()>& ahead = {});
    // The batch is the writer's from here (moved in, it is also freed there).
    void Outcome(const std::string& store, const std::string& folder, std::vector<ItemChange> batch);
    // Intents of `ahead()` not written yet, written and synced without
    // waiting: a walk hands them over two batches before it needs them, so
    // that they are on disk by the time that batch comes. The outcome handed
    // over next is synced at once: what is on disk when that batch comes is
    // what it would have synced itself.
    void WriteAhead(const std::string& store, const std::string& folder,
                    const std::function<std::vector<std::string>()>& ahead);
    // How many intents written ahead for the folder are not yet asked of the store.
    [[nodiscard]] size_t OpenAhead(const std::string& store, const std::string& folder);
    // Has an outcome still waiting synced (without waiting for it): the run
    // is about to wait for something other than its next batch.
    void Settle();
    // The run is over: everything handed over is on disk (or failed), the
    // file is closed, older journals beyond kKept go.
    void End();

    // The newest journal of `dir` (Directory() when empty); empty when there
    // is none, or it cannot be read.
    [[nodiscard]] static std::optional<JournalRun> Last(const std::string& dir = {});
    // Whether Last(dir) would hold a moved item and not be undone, without
    // reading the items (the enablement rules ask after every run).
    [[nodiscard]] static bool LastUndoable(const std::string& dir = {});
    // Adds the line that says the run was taken back.
    static void MarkUndone(const JournalRun& run);

    // Called after each batch's outcome is handed over (the scenario driver
    // stops a run there as if it were killed, or crashed: `Durable()` bytes
    // of the file at `Path()` are sure to be on disk). Both wait for the
    // writer to finish what it was handed.
    static std::function<void(const CleanJournal&)> AfterBatch;
    [[nodiscard]] const std::string& Path() const;
    [[nodiscard]] size_t Durable() const;

    // The system calls the writer makes; empty, the system's own. Tests put
    // faults in before a journal's first line.
    struct Io {
        std::function<ssize_t(int, const void*, size_t)> write;
        std::function<int(int)> fdatasync;
    };
    static Io io;

private:
    struct Job;
    class Writer;
    // The writer's thread, at the first job; AppError when there can be none.
    void Start();
    // Hands a job to the writer; its number, which Wait takes.
    uint64_t Hand(Job job);
    // Until job `seq` is on disk; throws the writer's error when it cannot be.
    void Wait(uint64_t seq);
    void CatchUp() const;
    std::unique_ptr<Writer> w_;
    uint64_t handed_ = 0;       // jobs handed over, numbered from 1
    bool unsynced_ = false;     // a job handed over since the last sync asked for
    bool movesSynced_ = false;  // an outcome with moves was synced
    bool syncOutcome_ = false;  // intents were written ahead since the last outcome
    mutable std::string path_;
    mutable size_t durable_ = 0;
    // Intents written ahead, by the folder they were written for.
    struct AheadGroup {
        std::string store, folder;
        struct Written {
            std::string id;
            uint64_t job = 0;    // the job that wrote it (from 1)
            bool taken = false;  // asked of the store since
        };
        std::deque<Written> order;                        // every one written, in order (kept in place)
        std::unordered_map<std::string_view, size_t> at;  // an id's last place in `order`
        size_t open = 0;                                  // written and not taken
        size_t next = 0;                                  // the first place that may not be taken
        // The job that wrote `id` ahead, now taken; 0 when it was not
        // written ahead or was taken before. Batches take them in the order
        // they were written: then no lookup.
        uint64_t Take(std::string_view id);
        // False when `id` is written ahead and not taken yet.
        bool Add(std::string id, uint64_t job);
    };
    std::vector<AheadGroup> ahead_;
    // The last journal this program finished whole, as it was then.
    struct WrittenFile {
        std::string path;
        off_t size = 0;
        timespec time{};
        bool moved = false;
    };
    static WrittenFile& Written();
    AheadGroup& GroupOf(const std::string& store, const std::string& folder);
};

}  // namespace quillon
