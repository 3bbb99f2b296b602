#pragma once
// The folder cache: the folder records, the node shown, and the flags the
// loading run and whoever stops or restarts it share.
#include <cstdint>
#include <cstdlib>

#include "cache/FolderRecords.h"
#include "ui/Control.h"
#include "ui/TreeView.h"

namespace quillon {

struct FolderCache {
    FolderDataArray FolderData;
    // The node whose folder the grid shows (0: none).
    int32_t CurrentNodeIndex = 0;
    bool StopLoading = false, InterruptLoading = false, AllFoldersLoaded = false, ItemsNotLoaded = false,
         RefreshPending = false;
    // A node's fore colour tells whether its folder is loaded.
    ui::Colour UnloadedFolderColour = ui::RGB(150, 150, 255);
    ui::Colour LoadedFolderColour = 0;

    // The folder index a node carries in its Tag.
    [[nodiscard]] static int32_t TagIndex(const ui::TreeNode& node) {
        return static_cast<int32_t>(std::strtol(node.Tag.c_str(), nullptr, 10));
    }
    [[nodiscard]] FolderRecord& RecordOf(const ui::TreeNode& node) { return FolderData(TagIndex(node)); }
};

}  // namespace quillon
