#pragma once
// The folder tree model seen by a QTreeView: each index carries its TreeNode.
#include <QAbstractItemModel>

#include "ui/TreeView.h"

namespace quillon::ui::qt {

class QtTreeModel : public QAbstractItemModel, private TreeListener {
    Q_OBJECT
public:
    explicit QtTreeModel(TreeView& tree, QObject* parent = nullptr);
    ~QtTreeModel() override;

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    [[nodiscard]] QModelIndex indexOf(const TreeNode* node) const;
    [[nodiscard]] static TreeNode* nodeOf(const QModelIndex& index);
    [[nodiscard]] TreeView& tree() const { return tree_; }

signals:
    // The model's expansion or selection changed: the view follows.
    void expansionChanged(const QModelIndex& index, bool expanded);
    void currentNodeChanged(const QModelIndex& index);

private:
    TreeView& tree_;
    // A node already in the tree that the view has not been told of yet.
    const TreeNode* pending_ = nullptr;

    [[nodiscard]] const std::vector<TreeNode*>& siblings(const TreeNode* parent) const;
    [[nodiscard]] TreeNode* childAt(const TreeNode* parent, int row) const;
    [[nodiscard]] int rowOf(const TreeNode* node) const;

    void treeReset() override;
    void nodeAdded(TreeNode& node) override;
    void nodeRemoving(TreeNode& node) override;
    void nodeRemoved() override;
    void nodeChanged(TreeNode& node) override;
    void childOrderChanged(TreeNode* parent) override;
    void selectionChanged(TreeNode* node) override;
};

}  // namespace quillon::ui::qt
