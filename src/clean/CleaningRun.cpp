#include "clean/CleaningRun.h"

#include <vector>

#include "app/frmRemoveItems.h"

namespace quillon {

void CleaningRun::Bind() {}

void CleaningRun::cmdRun_Click() {}

int32_t CleaningRun::Get_Folder_Item_Count(ui::TreeNode* node, bool onlyChecked, bool includeSelf) {
    ProcGuard g(w.es(), "Get_Folder_Item_Count");
    if (!node) return 0;
    // Iterative: folder trees can be deeper than the stack.
    int64_t total = 0;
    std::vector<std::pair<ui::TreeNode*, bool>> todo{{node, includeSelf}};
    while (!todo.empty()) {
        auto [n, self] = todo.back();
        todo.pop_back();
        const FolderRecord& r = w.RecordOf(*n);
        if ((n->Checked() || !onlyChecked) && r.Folder && self) total += r.Folder->Items()->Count();
        for (ui::TreeNode* c = n->Child(); c; c = c->Next()) todo.push_back({c, true});
    }
    return static_cast<int32_t>(total);
}

}  // namespace quillon
