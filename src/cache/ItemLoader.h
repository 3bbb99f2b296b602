#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class ItemLoader {
public:
    explicit ItemLoader(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void Cache_Folder_Items();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
