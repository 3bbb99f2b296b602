#include "cache/ItemPacking.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void ItemPacking::Bind() {}
// Filled in as this subsystem is built.
void ItemPacking::Pack_Items_Array(int32_t folderIndex) {}
}  // namespace quillon
