#include "ui/Grid.h"

#include <algorithm>
#include <cstdlib>

#include "support/AppError.h"

namespace quillon::ui {

Grid::Grid(std::string name) : Control(std::move(name)) {
    rows_.resize(1);
    setCols(2);
}

void Grid::check(int row, int col) const {
    if (row < 0 || row >= Rows() || col < 0 || col >= cols_)
        throw AppError(30009, "MSFlexGrid", "Invalid Row value");
}

void Grid::setRows(int n) {
    if (n < 1) n = 1;
    if (n > MaxRows) throw AppError(ErrNo::OutOfMemory, "MSFlexGrid", "Out of memory");
    const int old = Rows();
    if (n == old) return;
    rows_.resize(static_cast<size_t>(n));
    for (int r = old; r < n; ++r) rows_[static_cast<size_t>(r)].cells.resize(static_cast<size_t>(cols_));
    Row = std::min(Row, n - 1);
    rowSel_ = std::min(rowSel_, n - 1);
    if (listener) {
        if (n < old) listener->rowsRemoved(n, old - 1);
        else listener->rowsAppended(old, n - 1);
    }
}

void Grid::setCols(int n) {
    if (n < 1) n = 1;
    cols_ = n;
    for (auto& r : rows_) r.cells.resize(static_cast<size_t>(n));
    widths_.resize(static_cast<size_t>(n), 960);
    aligns_.resize(static_cast<size_t>(n), flexAlignGeneral);
    Col = std::min(Col, n - 1);
    colSel_ = std::min(colSel_, n - 1);
    if (listener) listener->gridReset();
}

std::string Grid::TextMatrix(int row, int col) const {
    check(row, col);
    return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(col)];
}

void Grid::setTextMatrix(int row, int col, const std::string& text) {
    check(row, col);
    rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(col)] = text;
    if (listener) {
        if (row == 0) listener->headerChanged();
        else listener->cellsChanged(row, row);
    }
}

int32_t Grid::RowData(int row) const {
    check(row, 0);
    return rows_[static_cast<size_t>(row)].data;
}

void Grid::setRowData(int row, int32_t v) {
    check(row, 0);
    rows_[static_cast<size_t>(row)].data = v;
}

template <class F> void Grid::forSelection(F f) {
    int r1 = Row, r2 = FillStyle == flexFillRepeat ? rowSel_ : Row;
    int c1 = Col, c2 = FillStyle == flexFillRepeat ? colSel_ : Col;
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    check(r1, c1);
    check(r2, c2);
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) f(rows_[static_cast<size_t>(r)], c);
    if (listener) listener->cellsChanged(r1, r2);
}

void Grid::setCellBackColor(Colour c) {
    // Colours are kept per row: the logic always formats whole rows.
    forSelection([&](RowData_& r, int) { r.back = c; r.backSet = true; });
}

void Grid::setCellFontBold(bool b) {
    forSelection([&](RowData_& r, int col) {
        if (b) r.boldMask |= (1u << col);
        else r.boldMask &= ~(1u << col);
    });
}

Colour Grid::CellBackColorAt(int row, int col) const {
    check(row, col);
    const auto& r = rows_[static_cast<size_t>(row)];
    return r.backSet ? r.back : BackColor;
}

bool Grid::CellFontBoldAt(int row, int col) const {
    check(row, col);
    return (rows_[static_cast<size_t>(row)].boldMask >> col) & 1u;
}

void Grid::setSort(int how) {
    if (how == flexSortNone || Rows() <= 2) return;
    int c1 = Col, c2 = std::max(Col, colSel_);
    auto numeric = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
    auto cmp = [&](const RowData_& a, const RowData_& b) -> int {
        for (int c = c1; c <= c2; ++c) {
            const std::string& x = a.cells[static_cast<size_t>(c)];
            const std::string& y = b.cells[static_cast<size_t>(c)];
            int r = 0;
            if (how == flexSortNumericAscending || how == flexSortNumericDescending) {
                const double dx = numeric(x), dy = numeric(y);
                r = dx < dy ? -1 : dx > dy ? 1 : 0;
            } else {
                r = x.compare(y);
                r = r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            if (r != 0) return r;
        }
        return 0;
    };
    const bool desc = how == flexSortGenericDescending || how == flexSortNumericDescending ||
                      how == flexSortStringNoCaseDescending || how == flexSortStringDescending;
    std::stable_sort(rows_.begin() + 1, rows_.end(), [&](const RowData_& a, const RowData_& b) {
        const int r = cmp(a, b);
        return desc ? r > 0 : r < 0;
    });
    if (listener) listener->cellsChanged(1, Rows() - 1);
}

void Grid::AddItem(const std::string& text) {
    if (Rows() >= MaxRows) throw AppError(ErrNo::OutOfMemory, "MSFlexGrid", "Out of memory");
    RowData_ r;
    r.cells.resize(static_cast<size_t>(cols_));
    r.cells[0] = text;
    rows_.push_back(std::move(r));
    if (listener) listener->rowsAppended(Rows() - 1, Rows() - 1);
}

void Grid::RemoveItem(int row) {
    if (row < 1 || row >= Rows()) throw AppError(30009, "MSFlexGrid", "Invalid Row value");
    if (Rows() <= 2) throw AppError(30015, "MSFlexGrid", "Cannot remove last non-fixed row");
    rows_.erase(rows_.begin() + row);
    if (Row >= Rows()) Row = Rows() - 1;
    if (rowSel_ >= Rows()) rowSel_ = Rows() - 1;
    if (listener) listener->rowsRemoved(row, row);
}

void Grid::setRedraw(bool on) {
    if (on == redraw_) return;
    redraw_ = on;
    if (listener) listener->redrawChanged(on);
}

double Grid::ColWidth(int col) const { check(0, col); return widths_[static_cast<size_t>(col)]; }
void Grid::setColWidth(int col, double twips) {
    check(0, col);
    widths_[static_cast<size_t>(col)] = twips;
    if (listener) listener->headerChanged();
}
int Grid::ColAlignment(int col) const { check(0, col); return aligns_[static_cast<size_t>(col)]; }
void Grid::setColAlignment(int col, int a) { check(0, col); aligns_[static_cast<size_t>(col)] = a; }

}  // namespace quillon::ui
