#pragma once
// Marks of grid rows: in bulk from the filter, by a mouse range, and their
// count.
#include <cstdint>
#include <string>

#include "ui/Control.h"
#include "ui/Grid.h"

namespace quillon {

class ErrorStack;
class FilterPanel;
class FolderTree;
class GridInteraction;
class GridRows;
class RunHost;
struct FolderCache;
struct GridState;

class RowMarking {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        GridState& gridState;
        ui::Control& form;
        ui::Grid& grdItems;
        ui::StatusBar& sbStatusBar;
        ui::CheckBox& chkPermanentDelete;
        FolderTree& tree;
        FilterPanel& filter;
        GridRows& gridRows;
        GridInteraction& gridUi;
    };
    explicit RowMarking(Uses uses) : u(uses) {}
    void Mark_Or_Unmark_Filtered_Rows(bool byFolder, int32_t folderIndex);
    void Mark_And_Unmark_Selected_Range(int32_t firstRow, int32_t lastRow);
    [[nodiscard]] int32_t Get_Rows_Selected_Count(int32_t deletedItemsIndex);
    void Display_Selected_Items_Total();
    [[nodiscard]] static std::string Get_Key_Value(const std::string& key, const std::string& list);

    // The item index a row key ends with.
    [[nodiscard]] static int32_t ItemIndexOfKey(const std::string& key);

private:
    Uses u;
};

}  // namespace quillon
