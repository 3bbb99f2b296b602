/*
 * Presents a TreeView as a one-column Qt item model and passes the tree's changes on to the views.
 * Each index holds its TreeNode pointer, and rows are counted afresh from the sibling lists, so no
 * row numbers are stored here. The tree reports changes through the listener methods, which wrap
 * them in the begin and end calls Qt requires. Because an added node is already in the tree when
 * it is reported, pending_ hides it from lookups until the views have been told.
 */
#include "qt/QtTreeModel.h"

#include <QFont>

#include "qt/QtConvert.h"

namespace quillon::ui::qt {

QtTreeModel::QtTreeModel(TreeView& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
    tree_.listener = this;
}

QtTreeModel::~QtTreeModel() {
    // Another model may have taken the listener slot since, and its registration must stay.
    if (tree_.listener == this) tree_.listener = nullptr;
}

// A null parent stands for the invisible root, just as an invalid index does in Qt.
const std::vector<TreeNode*>& QtTreeModel::siblings(const TreeNode* parent) const {
    return parent ? parent->OrderedChildren() : tree_.Roots();
}

// Rows are counted without the pending node: for siblings A, P, B with P pending, row 1 is B.
// rowCount leaves out the same node, and the two must agree.
TreeNode* QtTreeModel::childAt(const TreeNode* parent, int row) const {
    const auto& sib = siblings(parent);
    if (row < 0) return nullptr;
    size_t r = static_cast<size_t>(row);
    for (size_t i = 0; i < sib.size(); ++i) {
        if (sib[i] == pending_) continue;
        if (r == 0) return sib[i];
        --r;
    }
    return nullptr;
}

// The match is tested before the pending check, so the pending node itself still gets its true
// row. With A, P, B and P pending, both P and B give 1. A node missing from its sibling list gives
// -1.
int QtTreeModel::rowOf(const TreeNode* node) const {
    int row = 0;
    for (const TreeNode* n : siblings(node->Parent())) {
        if (n == node) return row;
        if (n != pending_) ++row;
    }
    return -1;
}

QModelIndex QtTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0) return {};
    if (parent.isValid() && parent.column() != 0) return {};
    TreeNode* n = childAt(nodeOf(parent), row);
    return n ? createIndex(row, 0, n) : QModelIndex();
}

QModelIndex QtTreeModel::parent(const QModelIndex& child) const {
    const TreeNode* n = nodeOf(child);
    if (!n || !n->Parent()) return {};
    return indexOf(n->Parent());
}

int QtTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const TreeNode* p = nodeOf(parent);
    const auto& sib = siblings(p);
    int n = static_cast<int>(sib.size());
    if (pending_ && pending_->Parent() == p) --n;
    return n;
}

int QtTreeModel::columnCount(const QModelIndex&) const { return 1; }

TreeNode* QtTreeModel::nodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex QtTreeModel::indexOf(const TreeNode* node) const {
    if (!node || node == pending_) return {};
    const int row = rowOf(node);
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<TreeNode*>(node));
}

QVariant QtTreeModel::data(const QModelIndex& index, int role) const {
    const TreeNode* n = nodeOf(index);
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(n->Text());
        case Qt::CheckStateRole: return n->Checked() ? Qt::Checked : Qt::Unchecked;
        case Qt::FontRole: {
            // An empty value leaves the view's own font in use.
            if (!n->Bold()) return {};
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::ForegroundRole: return ToQColor(n->ForeColor());
        case Qt::ToolTipRole: return QString::fromStdString(tree_.ToolTipText());
        default: return {};
    }
}

bool QtTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TreeNode* n = nodeOf(index);
    if (!n || role != Qt::CheckStateRole) return false;
    const bool want = value.toInt() == Qt::Checked;
    // A node already in the wanted state counts as success, without calling NodeCheck.
    if (want == n->Checked()) return true;
    // A check change from the view is the user's (space bar): the control
    // toggles, then tells the logic; the key release follows separately.
    if (!tree_.Enabled()) return false;
    // The state is set first, so that the NodeCheck handler sees the new value.
    n->setChecked(want);
    if (tree_.NodeCheck) tree_.NodeCheck(*n);
    return true;
}

Qt::ItemFlags QtTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void QtTreeModel::treeReset() {
    pending_ = nullptr;
    beginResetModel();
    endResetModel();
}

void QtTreeModel::nodeAdded(TreeNode& node) {
    // The node is in the tree already; hide it until the view has been told.
    pending_ = &node;
    // beginInsertRows has to find the model as it was before the insertion. If the parent now has
    // three children, rowCount gives 2 up to that call and 3 once pending_ is cleared for
    // endInsertRows.
    const QModelIndex parentIndex = indexOf(node.Parent());
    pending_ = nullptr;
    const int row = rowOf(&node);
    pending_ = &node;
    beginInsertRows(parentIndex, row, row);
    pending_ = nullptr;
    endInsertRows();
    // Sent after endInsertRows, because the node has a valid index only from then on.
    if (node.Expanded()) emit expansionChanged(indexOf(&node), true);
}

void QtTreeModel::nodeRemoving(TreeNode& node) {
    // The node must still be in its sibling list here, or no row is found. nodeRemoved has to
    // follow to close the removal.
    const int row = rowOf(&node);
    beginRemoveRows(indexOf(node.Parent()), row, row);
}

void QtTreeModel::nodeRemoved() { endRemoveRows(); }

void QtTreeModel::nodeChanged(TreeNode& node) {
    const QModelIndex i = indexOf(&node);
    // A pending or null node has no index, so nothing is sent for it.
    if (!i.isValid()) return;
    emit dataChanged(i, i);
    emit expansionChanged(i, node.Expanded());
}

void QtTreeModel::childOrderChanged(TreeNode* parent) {
    // Rows keep their nodes: move every persistent index to its node's new row.
    const QModelIndex p = indexOf(parent);
    emit layoutAboutToBeChanged({QPersistentModelIndex(p)}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, which lets views save the persistent indexes they need
    // carried over.
    const QModelIndexList old = persistentIndexList();
    QModelIndexList now;
    now.reserve(old.size());
    // An old index still holds its node though its row is stale: a node moved from row 2 to row 0
    // is found by its pointer and gets a new index with row 0.
    for (const QModelIndex& i : old) now.push_back(indexOf(nodeOf(i)));
    changePersistentIndexList(old, now);
    emit layoutChanged({QPersistentModelIndex(p)}, QAbstractItemModel::VerticalSortHint);
}

// A null node sends an invalid index, meaning no current node.
void QtTreeModel::selectionChanged(TreeNode* node) { emit currentNodeChanged(indexOf(node)); }

}  // namespace quillon::ui::qt
