#pragma once
// The grid's columns and rows: the hidden key and mark columns, the four
// layouts, and adding, removing and rebuilding rows as folders, filters and
// screen options change.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

class ErrorStack;
class FilterPanel;
class FolderTree;
class GridInteraction;
class RowMarking;
class RunHost;
class StatusDisplay;
struct FolderCache;
struct GridState;
struct TreeState;

enum class GridLayout { Mail, Journal, Other, AllFolders };

class GridRows {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        FolderCache& cache;
        TreeState& treeState;
        GridState& gridState;
        StatusDisplay& status;
        ui::Control& form;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::StatusBar& sbStatusBar;
        ui::CheckBox &chkShowAllFolders, &chkShowSelectedItems, &chkShowUnselectedItems;
        FolderTree& tree;
        FilterPanel& filter;
        GridInteraction& gridUi;
        RowMarking& rowMarking;
    };
    explicit GridRows(Uses uses) : u(uses) {}

    // Row key: folder index as at least 3 digits, "-", item index as at
    // least 5 digits; a negative item index gives the folder prefix only.
    [[nodiscard]] static std::string Get_Row_Key(int32_t folderIndex, int32_t itemIndex);
    // Get_Row_Key's text in `buf`, without a string.
    [[nodiscard]] static std::string_view RowKey(char (&buf)[32], int32_t folderIndex, int32_t itemIndex);
    [[nodiscard]] static std::string Get_Type_Name(int16_t classNumber);
    // The layout the screen options and FolderKind call for now.
    [[nodiscard]] GridLayout Current_Layout() const;

    void Set_Grid_Columns();
    [[nodiscard]] bool Add_New_Row(int32_t folderIndex, int32_t itemIndex, const std::string& folderName,
                                   bool selected);
    void Add_Folder_Rows(int32_t folderIndex, const std::string& mode);
    void Add_All_Folders_Rows(const std::string& mode);
    void Remove_Folder_Rows(int32_t folderIndex);
    void Remove_All_Rows();
    void Remove_Selected_Or_Unselected_Rows(bool removeSelected);
    void Change_Filtered_Rows();
    void Change_Folder_Rows(ui::TreeNode& node);
    // Needs the rows sorted ascending by key; the first row whose key begins
    // with `prefix`, or -1.
    [[nodiscard]] int32_t Find_First_Key_Row(const std::string& prefix);
    void Remove_Grid_Row(int32_t row);

    static constexpr const char* kNoMoreRows =
        "Insufficient memory to display all selected items.\r\n\r\n"
        "Select fewer folders or change Screen Options to diplay fewer items.";

private:
    Uses u;
    std::vector<std::string_view> rowTexts_;  // the row builder's cells, kept for the next row
    bool unordered_ = false;                  // the next Add_Folder_Rows leaves the order to its caller
};

}  // namespace quillon
