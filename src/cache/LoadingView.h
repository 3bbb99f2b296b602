#pragma once
// What the loading run asks of the tree and the grid above it: the node
// texts, the next folder to load, and the rows of a folder as it fills.
#include <cstdint>
#include <string>

namespace quillon::ui {
class TreeNode;
}
namespace quillon {

class LoadingView {
public:
    virtual ~LoadingView() = default;
    virtual void Set_Node_Text(ui::TreeNode& node) = 0;
    [[nodiscard]] virtual ui::TreeNode* Get_Next_Unloaded_Checked_Node() = 0;
    virtual void Add_Folder_Rows(int32_t folderIndex, const std::string& mode) = 0;
};

}  // namespace quillon
