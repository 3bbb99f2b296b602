#include "cache/ItemLoader.h"

#include "app/frmRemoveItems.h"

namespace quillon {

void ItemLoader::Bind() {}
// Filled in as this subsystem is built.
void ItemLoader::Cache_Folder_Items() {}
}  // namespace quillon
