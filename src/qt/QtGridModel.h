#pragma once
// The item grid seen by a QTableView: header row 0 becomes the horizontal
// header, data rows 1..Rows-1 the table rows. Rows cost no widget objects.
#include <QAbstractTableModel>

#include "ui/Grid.h"

namespace quillon::ui::qt {

class QtGridModel : public QAbstractTableModel, private GridListener {
    Q_OBJECT
public:
    explicit QtGridModel(Grid& grid, QObject* parent = nullptr);
    ~QtGridModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation o, int role) const override;

    [[nodiscard]] Grid& grid() const { return grid_; }

signals:
    // Column widths or hidden columns may differ: the view re-applies them.
    void columnsChanged();
    // Redraw switched off (false) or back on (true): the view pauses painting.
    void redrawSwitched(bool on);
    // The view was told of what changed while redraw was off without a
    // rebuild: its current cell goes on from the grid's current row, as
    // after a rebuild.
    void caughtUp();

private:
    Grid& grid_;
    // What the view has been told; differs from the grid while redraw is off.
    int rows_ = 0, cols_ = 0;
    // Redraw off: stale_ when only a rebuild can tell the view; otherwise
    // the rows appended beyond rows_ and the known rows whose cells changed
    // (grid rows dirtyFirst_..dirtyLast_, none when dirtyFirst_ is 0) are
    // told when it comes back on: a loading run appends a batch and repaints
    // the marks every hundred items, and a rebuild each time costs the view
    // a pass over every row.
    bool stale_ = false;
    int dirtyFirst_ = 0, dirtyLast_ = 0;
    void catchUp();
    // Rows the grid has dropped already while the view is being told:
    // table rows from gapFirst_ on sit gapCount_ grid rows further up.
    int gapFirst_ = -1, gapCount_ = 0;
    [[nodiscard]] int gridRow(int tableRow) const;

    void resync();
    void gridReset() override;
    void rowsAppended(int first, int last) override;
    void rowsRemoved(int first, int last) override;
    void cellsChanged(int row1, int row2) override;
    void headerChanged() override;
    void redrawChanged(bool on) override;
};

}  // namespace quillon::ui::qt
