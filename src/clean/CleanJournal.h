#pragma once
// The journal of a run that moves items to Deleted Items: what it was about
// to move and what it did move, batch by batch, each line on disk before the
// run goes on, so that a run killed midway still leaves a true record for
// Undo Last Clean. One file per run in $XDG_STATE_HOME/Quillon/ (default
// ~/.local/state/Quillon/); the newest kKept are kept.
#include <functional>
#include <optional>
#include <string>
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
    void Intent(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch);
    void Outcome(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch);
    // The run is over: the file is closed, older journals beyond kKept go.
    void End();

    // The newest journal of `dir` (Directory() when empty); empty when there
    // is none, or it cannot be read.
    [[nodiscard]] static std::optional<JournalRun> Last(const std::string& dir = {});
    // Adds the line that says the run was taken back.
    static void MarkUndone(const JournalRun& run);

    // Called after each batch's outcome is on disk (the scenario driver stops
    // a run there as if it were killed).
    static std::function<void()> AfterBatch;

private:
    void Write(const std::string& text);
    int fd_ = -1;
    std::string path_;
};

}  // namespace quillon
