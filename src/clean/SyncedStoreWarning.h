#pragma once
// What a folder deletion does to a store that another program keeps in step
// with a mail server: mbsync never deletes a server folder that still holds
// mail, offlineimap does not pass folder deletions on at all.
#include <string>

#include "ui/Control.h"
#include "ui/TreeView.h"

namespace quillon {

struct FolderCache;

// The lines (each after an empty line) that the first confirmation of a
// folder-deletion run adds for the stores of the checked folders; empty
// when none of them is kept in sync, or when the run deletes no folders.
[[nodiscard]] std::string SyncedStoreWarning(ui::TreeView& trvFolders, FolderCache& cache,
                                             const ui::CheckBox& chkDeleteFolders,
                                             const ui::CheckBox& chkSelectByRow);

}  // namespace quillon
