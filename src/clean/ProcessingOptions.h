#pragma once
// The click handlers of Turbo, Permanent Delete and Delete Folders, which
// keep the other options consistent with them.
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ControlEnabling;
class ErrorStack;
class FolderMarking;
class FolderTree;
class GridInteraction;
class RunHost;
struct FolderCache;

class ProcessingOptions {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::CheckBox &chkTurbo, &chkPermanentDelete, &chkDeleteFolders, &chkConfirmItems, &chkMarkSubFolders,
            &chkCollapseFolders, &chkSelectByRow, &chkSelectUnread, &chkSelectDate, &chkSelectSubject, &chkSelectType;
        FolderTree& tree;
        FolderMarking& marking;
        GridInteraction& gridUi;
        ControlEnabling& options;
    };
    explicit ProcessingOptions(Uses uses) : u(uses) {}
    // Connects the three boxes to their handlers.
    void Bind();

    void chkPermanentDelete_Click();
    void chkDeleteFolders_Click();
    void chkTurbo_Click();

private:
    Uses u;
    // Permanent Delete as it was before Delete Folders switched it on; -1
    // when Delete Folders did not switch it.
    int permanentBeforeFolders_ = -1;
};

}  // namespace quillon
