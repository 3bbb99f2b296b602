#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class FilterCriteria {
public:
    explicit FilterCriteria(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    [[nodiscard]] bool Check_Filtered_Record(int32_t nodeIndex, int32_t folderIndex, int32_t itemIndex);

private:
    frmRemoveItems& w;
};

}  // namespace quillon
