/*
 * Presents a Grid to Qt as a table, with grid row 0 as the header, so table row n is normally grid
 * row n + 1. rows_ and cols_ hold what Qt has been told, which can differ from what the grid has
 * now. Changes arrive through the listener methods: with redraw on they are passed on at once;
 * with it off they set stale_, widen a dirty range or are left to show in the row count.
 * redrawChanged() then settles them through resync() or catchUp().
 */
#include "qt/QtGridModel.h"

#include <QFont>

#include <cstdlib>

#include "qt/QtConvert.h"

namespace quillon::ui::qt {

QtGridModel::QtGridModel(Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), rows_(grid.Rows() - 1), cols_(grid.Cols()) {
    grid_.listener = this;
}

QtGridModel::~QtGridModel() {
    // Another model may have become the listener since, and must not be cut off. The grid has to
    // outlive this model, as it is still read here.
    if (grid_.listener == this) grid_.listener = nullptr;
}

int QtGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int QtGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant QtGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = gridRow(index.row()), col = index.column();
    // While redraw is off the view may lag behind the grid.
    if (row < 1 || row >= grid_.Rows() || col >= grid_.Cols()) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(grid_.TextMatrix(row, col));
        case Qt::BackgroundRole: return ToQColor(grid_.CellBackColorAt(row, col));
        case Qt::ForegroundRole: return ToQColor(grid_.ForeColor);
        case Qt::FontRole: {
            if (!grid_.CellFontBoldAt(row, col)) return {};
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::TextAlignmentRole: {
            if (grid_.ColAlignment(col) == flexAlignGeneral) {
                // General alignment: numbers to the right, text to the left.
                const std::string t = grid_.TextMatrix(row, col);
                // Only text that strtod reads to its end counts as a number: "12.5" goes right,
                // "12 KB" and empty text go left.
                char* end = nullptr;
                if (!t.empty()) {
                    std::strtod(t.c_str(), &end);
                    if (end && *end == '\0') return int(Qt::AlignRight | Qt::AlignVCenter);
                }
            }
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        default: return {};
    }
}

// Maps a table row to a grid row while a removal is being announced, when the grid has already
// lost rows the view still counts. If grid rows 3 and 4 went, gapFirst_ and gapCount_ are both 2:
// table row 1 is grid row 2, rows 2 and 3 give -1, which data() answers with nothing, and row 4 is
// grid row 3. A negative gapFirst_ means no removal is under way.
int QtGridModel::gridRow(int tableRow) const {
    if (gapFirst_ < 0 || tableRow < gapFirst_) return tableRow + 1;
    if (tableRow < gapFirst_ + gapCount_) return -1;
    return tableRow + 1 - gapCount_;
}

QVariant QtGridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return QAbstractTableModel::headerData(section, o, role);
    if (section < 0 || section >= grid_.Cols() || section >= cols_) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(grid_.TextMatrix(0, section));
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void QtGridModel::resync() {
    beginResetModel();
    rows_ = grid_.Rows() - 1;
    cols_ = grid_.Cols();
    // Cleared before endResetModel(), whose signal makes views read again; the reset covers
    // whatever the dirty range held.
    stale_ = false;
    dirtyFirst_ = dirtyLast_ = 0;
    endResetModel();
    emit columnsChanged();
}

void QtGridModel::catchUp() {
    // Capped at the old row count, because rows beyond it are announced whole by the insert below.
    // With rows_ at 10 and 13 data rows in the grid, table rows 10 to 12 are inserted. Removals do
    // not come this way: made while redraw is off, they set stale_ and lead to resync().
    const int dirtyFirst = dirtyFirst_, dirtyLast = std::min(dirtyLast_, rows_);
    dirtyFirst_ = dirtyLast_ = 0;
    const int rows = grid_.Rows() - 1;
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    }
    if (dirtyFirst > 0 && dirtyFirst <= dirtyLast && cols_ > 0)
        emit dataChanged(index(dirtyFirst - 1, 0), index(dirtyLast - 1, cols_ - 1));
    emit caughtUp();
}

void QtGridModel::gridReset() {
    if (!grid_.Redraw()) {
        stale_ = true;
        return;
    }
    resync();
}

void QtGridModel::rowsAppended(int first, int last) {
    if (stale_) return;
    // Told when redraw comes back on.
    if (!grid_.Redraw()) return;
    // Both numbers are grid rows: appending 11 to 13 after ten data rows inserts table rows 10 to
    // 12.
    beginInsertRows({}, first - 1, last - 1);
    rows_ += last - first + 1;
    endInsertRows();
}

void QtGridModel::rowsRemoved(int first, int last) {
    if (!grid_.Redraw() || stale_) {
        // A row count alone cannot tell which rows went, so the view is rebuilt later.
        stale_ = true;
        return;
    }
    // Set before beginRemoveRows(), since views may ask for data while it runs, and ended before
    // endRemoveRows(), when the new numbering holds.
    gapFirst_ = first - 1;
    gapCount_ = last - first + 1;
    beginRemoveRows({}, first - 1, last - 1);
    rows_ -= gapCount_;
    gapFirst_ = -1;
    gapCount_ = 0;
    endRemoveRows();
}

void QtGridModel::cellsChanged(int row1, int row2) {
    if (stale_) return;
    if (!grid_.Redraw()) {
        // Rows the view does not know yet are told whole; the header only by a rebuild.
        if (row1 == 0) {
            stale_ = true;
            return;
        }
        const int r2 = std::min(row2, rows_);
        if (row1 <= r2) {
            // Grid row numbers, where 0 means nothing is noted; row 0 itself never gets here. The
            // range only grows: row 7 and then row 2 give 2 to 7, rows between included.
            dirtyFirst_ = dirtyFirst_ ? std::min(dirtyFirst_, row1) : row1;
            dirtyLast_ = std::max(dirtyLast_, r2);
        }
        return;
    }
    if (row1 == 0) emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
    // From grid rows to table rows without the header: 0 to 5 becomes 0 to 4, and a change to row
    // 0 alone leaves an empty range.
    const int r1 = std::max(row1, 1) - 1, r2 = std::min(row2 - 1, rows_ - 1);
    if (r1 <= r2 && cols_ > 0) emit dataChanged(index(r1, 0), index(r2, cols_ - 1));
}

void QtGridModel::headerChanged() {
    if (!grid_.Redraw() || stale_) {
        stale_ = true;
        return;
    }
    if (cols_ > 0) emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
    emit columnsChanged();
}

void QtGridModel::redrawChanged(bool on) {
    // Sent for both directions, and before any catching up, so receivers know that redraw is on
    // when the reset or insert signals come.
    emit redrawSwitched(on);
    if (!on) return;
    // A rebuild reads everything again, so stale_ goes ahead of the row count and the dirty range.
    if (stale_) resync();
    else if (grid_.Rows() - 1 != rows_ || dirtyFirst_) catchUp();
}

}  // namespace quillon::ui::qt
