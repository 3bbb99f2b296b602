#pragma once
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class RowMarking {
public:
    explicit RowMarking(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();
    void Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t folderIndex);
    void Mark_And_Unmark_Selected_Range(int32_t firstRow, int32_t lastRow);
    [[nodiscard]] int32_t Get_Rows_Selected_Count(int32_t deletedItemsIndex);

private:
    frmRemoveItems& w;
};

}  // namespace quillon
