/*
 * Keeps a tree whose nodes are owned by one flat vector, while parent, child and root links are
 * raw pointers into it. The node setters tell the listener only when a value really differs. A
 * sorted display order is cached per parent and rebuilt on the next read after it was marked
 * dirty. The user methods do nothing while the control is disabled; otherwise they change the
 * state first and then call the window's handlers.
 */
#include "ui/TreeView.h"

#include <algorithm>

#include "base/AppError.h"
#include "base/Text.h"

namespace quillon::ui {
namespace {
bool TextLess(const TreeNode* a, const TreeNode* b) { return text::LessNoCase(a->Text(), b->Text()); }
}  // namespace

// Only a sorted parent's order depends on its children's texts. Top-level nodes have no parent and
// stay in creation order.
void TreeNode::invalidateParentOrder() {
    if (parent_ && parent_->Sorted) {
        parent_->orderDirty_ = true;
        if (tree_ && tree_->listener) tree_->listener->childOrderChanged(parent_);
    }
}

void TreeNode::setText(const std::string& t) {
    if (t == text_) return;
    text_ = t;
    invalidateParentOrder();
    if (tree_) tree_->notifyChanged(*this);
}
void TreeNode::setChecked(bool v) {
    if (v != checked_) {
        checked_ = v;
        if (tree_) tree_->notifyChanged(*this);
    }
}
void TreeNode::setBold(bool v) {
    if (v != bold_) {
        bold_ = v;
        if (tree_) tree_->notifyChanged(*this);
    }
}
void TreeNode::setForeColor(Colour c) {
    if (c != foreColor_) {
        foreColor_ = c;
        if (tree_) tree_->notifyChanged(*this);
    }
}
void TreeNode::setExpanded(bool v) {
    if (v != expanded_) {
        expanded_ = v;
        if (tree_) tree_->notifyChanged(*this);
    }
}

// Rebuilds the cached order from creation order when dirty. The sort is stable, so children whose
// texts differ only in case keep their creation order. The returned reference is to the cache,
// whose contents change with a later rebuild.
const std::vector<TreeNode*>& TreeNode::OrderedChildren() const {
    if (orderDirty_) {
        ordered_ = children_;
        if (Sorted) std::stable_sort(ordered_.begin(), ordered_.end(), TextLess);
        orderDirty_ = false;
    }
    return ordered_;
}

TreeNode* TreeNode::Child() const {
    const auto& c = OrderedChildren();
    return c.empty() ? nullptr : c.front();
}

// Searches the siblings one by one, so the cost grows with their number.
int TreeNode::RowInParent() const {
    const auto& sib = parent_ ? parent_->OrderedChildren() : tree_->Roots();
    auto it = std::find(sib.begin(), sib.end(), this);
    return it == sib.end() ? -1 : static_cast<int>(it - sib.begin());
}

TreeNode* TreeNode::Next() const {
    const auto& sib = parent_ ? parent_->OrderedChildren() : tree_->Roots();
    auto it = std::find(sib.begin(), sib.end(), this);
    if (it == sib.end() || ++it == sib.end()) return nullptr;
    return *it;
}

int TreeView::Add(int parentIndex, const std::string& key, const std::string& text) {
    TreeNode* parent = nullptr;
    // Looked up before the key is stored: a bad parent index throws and leaves the key set
    // unchanged.
    if (parentIndex != 0) parent = &Nodes(parentIndex);
    // Empty keys are not stored, so many nodes may go without one.
    if (!key.empty() && !keys_.insert(key).second) throw AppError(35602, "TreeView", "Key is not unique in collection");
    auto node = std::make_unique<TreeNode>();
    node->tree_ = this;
    node->parent_ = parent;
    node->Key = key;
    node->text_ = text;
    // Taken before the push, so it matches the position: with three nodes held, the new one gets
    // index 4 and lands in nodes_[3].
    node->index_ = Count() + 1;
    TreeNode* raw = node.get();
    nodes_.push_back(std::move(node));
    if (parent) {
        parent->children_.push_back(raw);
        parent->orderDirty_ = true;
    } else {
        roots_.push_back(raw);
    }
    if (listener) listener->nodeAdded(*raw);
    return raw->index_;
}

void TreeView::Remove(int index) {
    TreeNode& victim = Nodes(index);
    // Sent while the node is still linked, so the listener can still ask for its parent and row.
    if (listener) listener->nodeRemoving(victim);
    // Collect the subtree without recursion (trees can be very deep).
    std::vector<TreeNode*> gone{&victim};
    // The list grows while it is walked, so it goes by index; an iterator would not survive a
    // reallocation.
    for (size_t i = 0; i < gone.size(); ++i)
        for (TreeNode* c : gone[i]->children_) gone.push_back(c);
    // Sorted by address only to let isGone use a binary search for each node of the tree.
    std::sort(gone.begin(), gone.end());
    auto isGone = [&](TreeNode* n) { return std::binary_search(gone.begin(), gone.end(), n); };
    if (victim.parent_) {
        auto& ch = victim.parent_->children_;
        ch.erase(std::remove(ch.begin(), ch.end(), &victim), ch.end());
        victim.parent_->orderDirty_ = true;
    } else {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), &victim), roots_.end());
    }
    if (selected_ && isGone(selected_)) selected_ = nullptr;
    // The selection, links and keys are cleared first, because the next step destroys the nodes,
    // victim included.
    for (TreeNode* n : gone) keys_.erase(n->Key);
    std::erase_if(nodes_, [&](const std::unique_ptr<TreeNode>& n) { return isGone(n.get()); });
    // Keeps index and position in step: after removing node 2 with its child 3 out of five, the
    // old 4 and 5 become 2 and 3.
    for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->index_ = static_cast<int>(i) + 1;
    if (listener) listener->nodeRemoved();
}

void TreeView::Clear() {
    nodes_.clear();
    roots_.clear();
    keys_.clear();
    selected_ = nullptr;
    if (listener) listener->treeReset();
}

TreeNode& TreeView::Nodes(int index) const {
    if (index < 1 || index > Count()) throw AppError(ErrNo::OutOfRange, "TreeView", "Index out of bounds");
    return *nodes_[static_cast<size_t>(index) - 1];
}

void TreeView::setSelectedItem(TreeNode* node) {
    if (node == selected_) return;
    selected_ = node;
    if (listener) listener->selectionChanged(node);
}

void TreeView::EnsureVisible(TreeNode& node) {
    // Opens the ancestors, not the node itself. The listener hears of it, but the Expand handler
    // is not called.
    for (TreeNode* p = node.Parent(); p; p = p->Parent()) p->setExpanded(true);
}

void TreeView::userClickNode(TreeNode& node) {
    if (!Enabled()) return;
    setSelectedItem(&node);
    if (NodeClick) NodeClick(node);
    if (MouseUp) MouseUp(1, 0, 0, 0);
}

void TreeView::userToggleCheck(TreeNode& node) {
    if (!Enabled()) return;
    // Flipped before NodeCheck runs, so the handler reads the new state.
    node.setChecked(!node.Checked());
    if (NodeCheck) NodeCheck(node);
    if (MouseUp) MouseUp(1, 0, 0, 0);
}

void TreeView::userReleaseNowhere() {
    if (Enabled() && MouseUp) MouseUp(1, 0, 0, 0);
}

void TreeView::userExpand(TreeNode& node, bool expand) {
    if (!Enabled() || node.Expanded() == expand) return;
    node.setExpanded(expand);
    if (expand) {
        if (Expand) Expand(node);
    } else if (Collapse) Collapse(node);
}

}  // namespace quillon::ui
