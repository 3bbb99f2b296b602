#include "clean/ItemDeletion.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void ItemDeletion::Bind() {}
// Filled in as this subsystem is built.
void ItemDeletion::Check_Deleted_Items_Folder_Placeholder() {}
}  // namespace quillon
