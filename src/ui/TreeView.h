#pragma once
// Tree with check boxes. Nodes have 1-based indexes in creation order,
// renumbered after a removal; a removal takes the sub-nodes.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/Control.h"

namespace quillon::ui {

class TreeView;

class TreeNode {
public:
    std::string Key;
    std::string Tag;

    [[nodiscard]] int Index() const { return index_; }
    [[nodiscard]] const std::string& Text() const { return text_; }
    void setText(const std::string& t);
    [[nodiscard]] bool Checked() const { return checked_; }
    void setChecked(bool v);
    [[nodiscard]] bool Bold() const { return bold_; }
    void setBold(bool v);
    [[nodiscard]] Colour ForeColor() const { return foreColor_; }
    void setForeColor(Colour c);
    [[nodiscard]] bool Expanded() const { return expanded_; }
    void setExpanded(bool v);
    bool Sorted = false;

    // Navigation in display order (children sorted by text when Sorted).
    [[nodiscard]] TreeNode* Parent() const { return parent_; }
    [[nodiscard]] TreeNode* Child() const;
    [[nodiscard]] TreeNode* Next() const;
    [[nodiscard]] int Children() const { return static_cast<int>(children_.size()); }
    // Display-ordered children (for bindings).
    [[nodiscard]] const std::vector<TreeNode*>& OrderedChildren() const;
    [[nodiscard]] int RowInParent() const;

private:
    friend class TreeView;
    TreeView* tree_ = nullptr;
    TreeNode* parent_ = nullptr;
    std::vector<TreeNode*> children_;         // creation order
    mutable std::vector<TreeNode*> ordered_;  // display order
    mutable bool orderDirty_ = true;
    int index_ = 0;
    std::string text_;
    bool checked_ = false, bold_ = false, expanded_ = false;
    Colour foreColor_ = 0;
    void invalidateParentOrder();
};

// What a binding hears of the tree's changes.
class TreeListener {
public:
    virtual ~TreeListener() = default;
    virtual void treeReset() = 0;
    virtual void nodeAdded(TreeNode& node) = 0;
    virtual void nodeRemoving(TreeNode& node) = 0;
    virtual void nodeRemoved() = 0;
    virtual void nodeChanged(TreeNode& node) = 0;
    virtual void childOrderChanged(TreeNode* parent) = 0;
    virtual void selectionChanged(TreeNode* node) = 0;
};

class TreeView : public Control {
public:
    explicit TreeView(std::string name) : Control(std::move(name)) {}

    // parentIndex 0 adds a top-level node. Returns the new node's index.
    int Add(int parentIndex, const std::string& key, const std::string& text);
    void Remove(int index);
    void Clear();
    [[nodiscard]] int Count() const { return static_cast<int>(nodes_.size()); }
    [[nodiscard]] TreeNode& Nodes(int index) const;
    [[nodiscard]] TreeNode* SelectedItem() const { return selected_; }
    void setSelectedItem(TreeNode* node);
    void EnsureVisible(TreeNode& node);
    // Top-level nodes in display order.
    [[nodiscard]] const std::vector<TreeNode*>& Roots() const { return roots_; }

    // Events the window logic handles.
    std::function<void(TreeNode&)> NodeClick;
    std::function<void(TreeNode&)> NodeCheck;
    std::function<void(int button, int shift, double x, double y)> MouseUp;
    std::function<void(int keyCode, int shift)> KeyUp;
    std::function<void(TreeNode&)> Expand;
    std::function<void(TreeNode&)> Collapse;

    // A user's actions, in the order the control reports them.
    void userClickNode(TreeNode& node);    // click on the label, then the release
    void userToggleCheck(TreeNode& node);  // click on the check box, then the release
    void userReleaseNowhere();             // release on empty space
    void userExpand(TreeNode& node, bool expand);

    TreeListener* listener = nullptr;

private:
    friend class TreeNode;
    std::vector<std::unique_ptr<TreeNode>> nodes_;
    std::vector<TreeNode*> roots_;
    std::unordered_set<std::string> keys_;
    TreeNode* selected_ = nullptr;
    void notifyChanged(TreeNode& n) {
        if (listener) listener->nodeChanged(n);
    }
};

}  // namespace quillon::ui
