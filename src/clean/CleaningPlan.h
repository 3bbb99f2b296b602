#pragma once
// A cleaning run's state: whether one is under way, the live item counts
// it started from, and what went wrong on the way.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

class CleanJournal;

struct CleaningPlan {
    bool CleaningInProgress = false;
    // Live item counts of the marked folders when the run was confirmed, by
    // folder index: mail delivered later is appended past them.
    std::map<int32_t, int32_t> CountAtStart;
    // Folders of this run that could be removed only in part (they stay,
    // with what could not be removed or what arrived meanwhile), by name.
    std::vector<std::string> PartlyRemoved;
    bool DeleteFailed = false;
    // Items went from folders whose rows the grid may still show.
    bool RowsOutdated = false;
    // The undo journal of a run that moves; none for other runs.
    std::shared_ptr<CleanJournal> journal;
};

}  // namespace quillon
