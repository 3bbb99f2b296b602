#pragma once
// The cleaning run: checks, confirmations and the walk over marked folders.
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class CleaningRun {
public:
    explicit CleaningRun(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();

    void cmdRun_Click();
    // Items below a node, read live from the store.
    [[nodiscard]] int32_t Get_Folder_Item_Count(ui::TreeNode* node, bool onlyChecked, bool includeSelf);

private:
    frmRemoveItems& w;
};

}  // namespace quillon
