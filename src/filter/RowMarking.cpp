#include "filter/RowMarking.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void RowMarking::Bind() {}
// Filled in as this subsystem is built.
void RowMarking::Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t folderIndex) {}
void RowMarking::Mark_And_Unmark_Selected_Range(int32_t firstRow, int32_t lastRow) {}
int32_t RowMarking::Get_Rows_Selected_Count(int32_t deletedItemsIndex) { return 0; }
}  // namespace quillon
