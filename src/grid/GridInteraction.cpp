#include "grid/GridInteraction.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void GridInteraction::Bind() {}
// Filled in as this subsystem is built.
void GridInteraction::Set_Folder_Label(int32_t folderIndex) {}
void GridInteraction::Set_Grid_Order() {}
void GridInteraction::Paint_Entire_Grid() {}
}  // namespace quillon
