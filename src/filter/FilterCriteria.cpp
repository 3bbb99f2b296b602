#include "filter/FilterCriteria.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void FilterCriteria::Bind() {}
// Filled in as this subsystem is built.
bool FilterCriteria::Check_Filtered_Record(int32_t nodeIndex, int32_t folderIndex, int32_t itemIndex) { return true; }
}  // namespace quillon
