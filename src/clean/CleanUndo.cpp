/*
 * Offers to take back the last cleaning run that moved items, working from the journal that run
 * left on disk. Available tells whether there is such a run and keeps its answer while the newest
 * journal file looks unchanged. The menu click reads the journal, asks the user, hands it to Undo,
 * marks it undone and shows the text ResultText makes. Undo groups the items by store, returns the
 * failures as text and counts the successes in back.
 */
#include "clean/CleanUndo.h"

#include <filesystem>
#include <map>
#include <vector>

#include "clean/CleanJournal.h"
#include "clean/CleaningPlan.h"
#include "clean/LoadingRuns.h"
#include "store/MailStore.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"

namespace quillon {

void CleanUndo::Bind() {
    u.mnuUndoLastClean.Click = [this] { mnuUndoLastClean_Click(); };
}

// Finds the newest journal by name, then compares its folder, name, size and time with those kept
// from the last scan. A missing or empty folder leaves newest empty and gives false.
bool CleanUndo::Available() {
    // Asked at every change of the controls: the last journal is read again
    // only when it changed.
    struct Seen {
        std::string dir, newest;
        uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool available = false;
    };
    static Seen seen;
    namespace fs = std::filesystem;
    const std::string dir = CleanJournal::Directory();
    std::string newest;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        // The greatest name in string order counts as the newest, so this relies on file names
        // that sort in the order the runs were made.
        if (n.rfind("clean-", 0) == 0 && n > newest) newest = n;
    }
    if (newest.empty()) return false;
    const fs::path p = fs::path(dir) / newest;
    const uintmax_t size = fs::file_size(p, ec);
    const fs::file_time_type time = fs::last_write_time(p, ec);
    // The line MarkUndone adds makes the file longer, so the kept answer no longer matches and
    // Scan runs again.
    if (seen.dir == dir && seen.newest == newest && seen.size == size && seen.time == time) return seen.available;
    seen = {dir, newest, size, time, Scan()};
    return seen.available;
}

bool CleanUndo::Scan() { return CleanJournal::LastUndoable(); }

// Each entry of notBack begins with its own line break, so the list is joined straight to its
// heading.
std::string CleanUndo::ResultText(size_t back, const std::string& notBack) {
    std::string s = back == 0   ? "No items were moved back."
                    : back == 1 ? "1 item was moved back from the \"Deleted Items\" folder."
                                : std::to_string(back) + " items were moved back from the \"Deleted Items\" folder.";
    if (!notBack.empty()) s += std::string(ui::CRLF) + ui::CRLF + "Not moved back:" + notBack;
    return s;
}

// Adds to back without resetting it, so the caller passes in 0. A store that is not open, or that
// throws AppError, adds one line to the result and the loop goes on with the next store.
std::string CleanUndo::Undo(const JournalRun& run, size_t& back) {
    const std::string nl = ui::CRLF;
    std::string notBack;
    // The stores open now, by their identifier: each takes back its own.
    std::map<std::string, std::shared_ptr<MailFolder>> tops;
    if (u.OutlookNamespace) {
        std::shared_ptr<MailFolders> all = u.OutlookNamespace->Folders();
        for (int32_t i = 1; i <= all->Count(); ++i) {
            std::shared_ptr<MailFolder> f = all->Item(i);
            tops.emplace(f->StoreID(), f);
        }
    }
    std::map<std::string, std::vector<const JournalItem*>> byStore;
    for (const JournalItem& x : run.Items) byStore[x.Store].push_back(&x);
    for (auto& [store, items] : byStore) {
        // batch, sure and items are filled in step: index i means the same item in the three when
        // the results are read below.
        std::vector<ItemRestore> batch;
        std::vector<bool> sure;  // the journal has the move's outcome
        for (const JournalItem* x : items) {
            ItemRestore r;
            // A moved item is looked for by the identifier it got from the move; where none was
            // recorded, the old one is all there is to go by.
            r.EntryID = x->Moved && !x->NewEntryID.empty() ? x->NewEntryID : x->EntryID;
            r.Folder = x->Folder;
            r.Before = x->Before;
            r.After = x->After;
            batch.push_back(std::move(r));
            sure.push_back(x->Moved);
        }
        auto top = tops.find(store);
        if (top == tops.end()) {
            notBack += nl + "  the items of " + store + ": the store is not open";
            continue;
        }
        try {
            top->second->RestoreItems(batch);
        } catch (const AppError& e) {
            notBack += nl + "  the items of " + store + ": " + e.Description;
            continue;
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].Done) ++back;
            // An item of a batch cut off by a crash that is not in Deleted
            // Items was most likely never moved.
            else if (sure[i])
                notBack += nl + "  " + (items[i]->Before.empty() ? items[i]->EntryID : items[i]->Before) + ": " +
                           (batch[i].Error ? batch[i].Error->Description : std::string("not done"));
        }
    }
    return notBack;
}

void CleanUndo::mnuUndoLastClean_Click() {
    ProcGuard g(u.es, "mnuUndoLastClean_Click");
    try {
        if (u.plan.CleaningInProgress) return;
        std::optional<JournalRun> run = CleanJournal::Last();
        if (!run || run->Undone) {
            u.host.MsgBox("There is no clean to undo.", ui::vbOKOnly | ui::vbInformation);
            return;
        }
        size_t moved = 0;
        // Items with only an intent are left out of the number asked about, though Undo tries them
        // too: with 5 moved and 2 intents the question says 5 and 7 are tried.
        for (const JournalItem& x : run->Items) moved += x.Moved ? 1 : 0;
        const std::string nl = ui::CRLF;
        if (u.host.MsgBox("Move the " + std::to_string(moved) + (moved == 1 ? " item" : " items") +
                              " of the last clean back from the \"Deleted Items\" folder?",
                          ui::vbYesNo) != ui::vbYes)
            return;
        size_t back = 0;
        const std::string notBack = Undo(*run, back);
        // Taken back once: what could not come back is not tried again.
        CleanJournal::MarkUndone(*run);
        u.host.MsgBox(ResultText(back, notBack), ui::vbOKOnly | (notBack.empty() ? ui::vbInformation : ui::vbCritical));
        u.loading.Refresh_All_Folders();
    } catch (const std::exception& e) {
        g.Trap(e, "mnuUndoLastClean_Click");
    }
}

}  // namespace quillon
