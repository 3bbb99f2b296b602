#pragma once
// The journal of a run that moves items to Deleted Items: what it was about
// to move and what it did move, batch by batch, so that a run killed midway
// still leaves a true record for Undo Last Clean. A batch's intent is on disk
// before the store is asked; its outcome goes to disk with the next intent
// (one sync a batch), or at once when nothing follows straight away. One file per run in $XDG_STATE_HOME/Quillon/
// (default
// ~/.local/state/Quillon/); the newest kKept are kept.
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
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

    CleanJournal() = default;
    CleanJournal(const CleanJournal&) = delete;
    CleanJournal& operator=(const CleanJournal&) = delete;
    ~CleanJournal();

    // Before a batch of moves goes to the store, and after its results came
    // back. The file is made with the first intent. Throws AppError when it
    // cannot be written: nothing is moved without its record.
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
    void Outcome(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch);
    // Syncs an outcome still waiting: the run is about to wait for something
    // other than its next batch.
    void Settle();
    // The run is over: the file is closed, older journals beyond kKept go.
    void End();

    // The newest journal of `dir` (Directory() when empty); empty when there
    // is none, or it cannot be read.
    [[nodiscard]] static std::optional<JournalRun> Last(const std::string& dir = {});
    // Whether Last(dir) would hold a moved item and not be undone, without
    // reading the items (the enablement rules ask after every run).
    [[nodiscard]] static bool LastUndoable(const std::string& dir = {});
    // Adds the line that says the run was taken back.
    static void MarkUndone(const JournalRun& run);

    // Called after each batch's outcome is written (the scenario driver stops
    // a run there as if it were killed, or crashed: `Durable()` bytes of the
    // file at `Path()` are sure to be on disk).
    static std::function<void(const CleanJournal&)> AfterBatch;
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] size_t Durable() const { return durable_; }

private:
    void Write(const std::string& text, bool sync);
    void Sync();
    int fd_ = -1;
    std::string path_;
    size_t written_ = 0, durable_ = 0;
    bool movesSynced_ = false;  // an outcome with moves is on disk
    // Intents written ahead, by the folder they were written for.
    struct AheadGroup {
        std::string store, folder;
        std::unordered_set<std::string> open;  // not yet asked of the store
        std::vector<std::string> order;        // every one written, in order
    };
    std::vector<AheadGroup> ahead_;
    AheadGroup& GroupOf(const std::string& store, const std::string& folder);
};

}  // namespace quillon
