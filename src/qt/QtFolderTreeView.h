#pragma once
// The folder tree widget: a click on a label selects the node, a click on a
// check box toggles it without selecting, as the logic expects of the tree.
#include <QTreeView>

#include "qt/QtTreeModel.h"

namespace quillon::ui::qt {

class QtFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    QtFolderTreeView(QtTreeModel& model, QWidget* parent = nullptr);

    // The check box of the row at `index`, in viewport coordinates.
    [[nodiscard]] QRect checkRect(const QModelIndex& index) const;
    // The expand arrow of the row at `index`, in viewport coordinates.
    [[nodiscard]] QRect arrowRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    QtTreeModel& model_;
    bool syncing_ = false;  // the view follows the model: no user events
    bool pressOnCheck_ = false;
    bool pressOnArrow_ = false;
    // Whether `p` lies on the expand arrow of the row at `i`.
    [[nodiscard]] bool onArrow(const QModelIndex& i, const QPoint& p) const;
    QPersistentModelIndex pressed_;
};

}  // namespace quillon::ui::qt
