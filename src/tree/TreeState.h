#pragma once
// The folder tree's state between events: what kind of folder is current,
// whether more than one store is open, and the click or check a release
// has still to act on.
#include <cstdint>

namespace quillon {

struct TreeState {
    int32_t FolderKind = 0;
    bool MultipleStores = false;
    bool NodeClickPending = false, NodeCheckPending = false;
};

}  // namespace quillon
