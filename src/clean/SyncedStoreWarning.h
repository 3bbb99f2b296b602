#pragma once
// What a folder deletion does to a store that another program keeps in step
// with a mail server: mbsync never deletes a server folder that still holds
// mail, offlineimap does not pass folder deletions on at all.
#include <string>

#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

struct FolderCache;

// The lines (each after an empty line) that the first confirmation of a run
// adds for the stores it cleans (of the checked folders; in row mode of the
// marked rows): for a folder-deletion run what the tool does with a deleted
// folder, for any other run that its deletions reach the server; empty
// when none of them is kept in sync.
[[nodiscard]] std::string SyncedStoreWarning(ui::TreeView& trvFolders, const ui::Grid& grdItems, FolderCache& cache,
                                             const ui::CheckBox& chkDeleteFolders, const ui::CheckBox& chkSelectByRow);

}  // namespace quillon
