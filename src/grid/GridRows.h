#pragma once
// The grid's columns and rows: the hidden key and mark columns, the four
// layouts, and adding, removing and rebuilding rows as folders, filters and
// screen options change.
#include <cstdint>
#include <string>

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

enum class GridLayout { Mail, Journal, Other, AllFolders };

class GridRows {
public:
    explicit GridRows(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();

    // Row key: folder index as at least 3 digits, "-", item index as at
    // least 5 digits; a negative item index gives the folder prefix only.
    [[nodiscard]] static std::string Get_Row_Key(int32_t folderIndex, int32_t itemIndex);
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
    frmRemoveItems& w;
};

}  // namespace quillon
