#pragma once
// Marks of grid rows: in bulk from the filter, by a mouse range, their
// count, and the total shown when a cleaning run starts.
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
    void Display_Selected_Items_Total();
    [[nodiscard]] static std::string Get_Key_Value(const std::string& key, const std::string& list);

    // The item index a row key ends with.
    [[nodiscard]] static int32_t ItemIndexOfKey(const std::string& key);

private:
    frmRemoveItems& w;
};

}  // namespace quillon
