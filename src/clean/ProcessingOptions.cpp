#include "clean/ProcessingOptions.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void ProcessingOptions::Bind() {}
// Filled in as this subsystem is built.
void ProcessingOptions::chkTurbo_Click() {}
void ProcessingOptions::chkPermanentDelete_Click() {}
void ProcessingOptions::chkDeleteFolders_Click() {}
}  // namespace quillon
