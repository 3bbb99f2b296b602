#include "qt/QtFolderTreeView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "qt/QtConvert.h"

namespace quillon::ui::qt {

QtFolderTreeView::QtFolderTreeView(QtTreeModel& model, QWidget* parent) : QTreeView(parent), model_(model) {
    setModel(&model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);

    connect(&model, &QtTreeModel::expansionChanged, this, [this](const QModelIndex& i, bool on) {
        if (!i.isValid() || isExpanded(i) == on) return;
        syncing_ = true;
        setExpanded(i, on);
        syncing_ = false;
    });
    connect(&model, &QtTreeModel::currentNodeChanged, this, [this](const QModelIndex& i) {
        syncing_ = true;
        if (i.isValid()) {
            setCurrentIndex(i);
            scrollTo(i);
        } else {
            clearSelection();
        }
        syncing_ = false;
    });
    // Qt moves the current row on to a neighbour when its node is removed; the
    // logic's selection is what counts (none when the selected node went).
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { syncing_ = true; });
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this] {
        const QModelIndex selected = model_.indexOf(model_.tree().SelectedItem());
        if (selected.isValid()) {
            setCurrentIndex(selected);
        } else {
            selectionModel()->clear();
        }
        syncing_ = false;
    });
    // After a rebuild the view forgets expansion: take it from the nodes.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { syncing_ = false; });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (syncing_) return;
        if (TreeNode* n = QtTreeModel::nodeOf(i)) model_.tree().userExpand(*n, true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (syncing_) return;
        if (TreeNode* n = QtTreeModel::nodeOf(i)) model_.tree().userExpand(*n, false);
    });
}

QRect QtFolderTreeView::checkRect(const QModelIndex& index) const {
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    opt.index = index;
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = index.data(Qt::DisplayRole).toString();
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

QRect QtFolderTreeView::arrowRect(const QModelIndex& index) const {
    const QRect r = visualRect(index);
    return QRect(r.left() - indentation(), r.top(), indentation(), r.height());
}

bool QtFolderTreeView::onArrow(const QModelIndex& i, const QPoint& p) const {
    if (!i.isValid() || !model()->hasChildren(i)) return false;
    const QRect r = visualRect(i);
    return p.y() >= r.top() && p.y() <= r.bottom() && p.x() < r.left() && p.x() >= r.left() - indentation();
}

void QtFolderTreeView::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const QModelIndex i = indexAt(p);
    pressed_ = i;
    pressOnArrow_ = onArrow(i, p);
    if (pressOnArrow_) {
        // The arrow opens or shuts the branch, as the expand box does; the
        // view's expanded/collapsed signals carry it to the logic.
        if (model_.tree().Enabled()) QTreeView::mousePressEvent(e);
        return;
    }
    pressOnCheck_ = i.isValid() && checkRect(i).contains(p);
    if (pressOnCheck_) {
        e->accept();  // a check box click does not select the node
        return;
    }
    syncing_ = true;  // the view's own selection change is not the click yet
    QTreeView::mousePressEvent(e);
    syncing_ = false;
}

void QtFolderTreeView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const QModelIndex i = indexAt(p);
    if (pressOnArrow_) {
        // No node click: the release ends the arrow's click and nothing else.
        pressOnArrow_ = false;
        if (model_.tree().Enabled()) QTreeView::mouseReleaseEvent(e);
        return;
    }
    const bool onCheck = pressOnCheck_;
    pressOnCheck_ = false;
    if (!onCheck) QTreeView::mouseReleaseEvent(e);
    TreeView& tree = model_.tree();
    TreeNode* n = QtTreeModel::nodeOf(i);
    if (e->button() != Qt::LeftButton || !n || i != pressed_) {
        tree.userReleaseNowhere();
        return;
    }
    if (onCheck) {
        if (checkRect(i).contains(p)) tree.userToggleCheck(*n);
        else tree.userReleaseNowhere();
    } else {
        tree.userClickNode(*n);
    }
}

void QtFolderTreeView::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click counts as a second press (the release follows).
    mousePressEvent(e);
}

void QtFolderTreeView::keyReleaseEvent(QKeyEvent* e) {
    QTreeView::keyReleaseEvent(e);
    if (e->isAutoRepeat()) return;
    TreeView& tree = model_.tree();
    if (tree.Enabled() && tree.KeyUp) tree.KeyUp(VkCode(e->key()), ShiftCode(e->modifiers()));
}

void QtFolderTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (syncing_) return;
    // Moving with the keys selects the node; the key release follows.
    TreeNode* n = QtTreeModel::nodeOf(current);
    TreeView& tree = model_.tree();
    if (!n || !tree.Enabled() || tree.SelectedItem() == n) return;
    tree.setSelectedItem(n);
    if (tree.NodeClick) tree.NodeClick(*n);
}

}  // namespace quillon::ui::qt
