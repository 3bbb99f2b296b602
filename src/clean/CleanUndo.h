#pragma once
// Undo Last Clean: the items the last run that moved took to Deleted Items
// go back to their folders, from that run's journal.
#include <memory>
#include <string>

#include "ui/Control.h"

namespace quillon {

class ErrorStack;
class LoadingRuns;
class MailNamespace;
class RunHost;
struct CleaningPlan;
struct JournalRun;

class CleanUndo {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        CleaningPlan& plan;
        std::shared_ptr<MailNamespace>& OutlookNamespace;
        ui::MenuItem& mnuUndoLastClean;
        LoadingRuns& loading;
    };
    explicit CleanUndo(Uses uses) : u(uses) {}
    void Bind();

    // There is a run to take back: its journal holds moves and no undo.
    [[nodiscard]] static bool Available();
    void mnuUndoLastClean_Click();
    // The result message of an undo.
    [[nodiscard]] static std::string ResultText(size_t back, const std::string& notBack);

private:
    Uses u;
    [[nodiscard]] static bool Scan();
    [[nodiscard]] std::string Undo(const JournalRun& run, size_t& back);
};

}  // namespace quillon
