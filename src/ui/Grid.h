#pragma once
// Grid with one fixed header row (row 0). Per row a 32-bit datum; per cell
// a text, a back colour and a bold flag; a current cell and a selection
// range to which cell formats apply (fill mode repeat).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace quillon::ui {

enum GridSort {
    flexSortNone = 0,
    flexSortGenericAscending = 1,
    flexSortGenericDescending = 2,
    flexSortNumericAscending = 3,
    flexSortNumericDescending = 4,
    flexSortStringNoCaseAscending = 5,
    flexSortStringNoCaseDescending = 6,
    flexSortStringAscending = 7,
    flexSortStringDescending = 8,
};
enum GridFill { flexFillSingle = 0, flexFillRepeat = 1 };
enum GridAlign { flexAlignLeftCenter = 1, flexAlignGeneral = 9 };

class GridListener {
public:
    virtual ~GridListener() = default;
    virtual void gridReset() = 0;                          // rows or columns changed wholesale
    virtual void rowsAppended(int first, int last) = 0;
    virtual void rowsRemoved(int first, int last) = 0;
    virtual void cellsChanged(int row1, int row2) = 0;     // text, colour or bold
    virtual void headerChanged() = 0;
    virtual void redrawChanged(bool on) = 0;
};

class Grid : public Control {
public:
    explicit Grid(std::string name);

    [[nodiscard]] int Rows() const { return static_cast<int>(rows_.size()); }
    void setRows(int n);
    [[nodiscard]] int Cols() const { return cols_; }
    void setCols(int n);
    static constexpr int FixedRows = 1;

    [[nodiscard]] std::string TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const std::string& text);
    [[nodiscard]] int32_t RowData(int row) const;
    void setRowData(int row, int32_t v);

    // Current cell and selection.
    int Row = 0, Col = 0;
    [[nodiscard]] int RowSel() const { return rowSel_; }
    [[nodiscard]] int ColSel() const { return colSel_; }
    void setRow(int r) { Row = r; rowSel_ = r; }
    void setCol(int c) { Col = c; colSel_ = c; }
    void setRowSel(int r) { rowSel_ = r; }
    void setColSel(int c) { colSel_ = c; }
    int FillStyle = flexFillSingle;

    // Formats of the current cell (or of the selection with fill mode repeat).
    void setCellBackColor(Colour c);
    void setCellFontBold(bool b);
    [[nodiscard]] Colour CellBackColorAt(int row, int col) const;
    [[nodiscard]] bool CellFontBoldAt(int row, int col) const;
    Colour BackColor = 0xFFFFFF;     // normal cells
    Colour ForeColor = 0;
    Colour BackColorSel = 0xFFFFFF;
    Colour ForeColorSel = 0;

    // Sorts data rows by column Col (key columns Col..ColSel).
    void setSort(int how);

    // Appends a row; `text` fills the first cell. Throws AppError when the
    // grid can take no more rows.
    void AddItem(const std::string& text);
    void RemoveItem(int row);
    // The most rows the grid accepts (header included).
    int MaxRows = 4'000'000;

    [[nodiscard]] bool Redraw() const { return redraw_; }
    void setRedraw(bool on);

    [[nodiscard]] double ColWidth(int col) const;
    void setColWidth(int col, double twips);
    [[nodiscard]] int ColAlignment(int col) const;
    void setColAlignment(int col, int a);

    int MouseRow = 0, MouseCol = 0;

    std::function<void()> Click, DblClick;
    std::function<void(int button, int shift, double x, double y)> MouseDown, MouseUp;
    std::function<void(int& keyAscii)> KeyPress;

    GridListener* listener = nullptr;

private:
    struct RowData_ {
        std::vector<std::string> cells;
        int32_t data = 0;
        uint32_t boldMask = 0;
        Colour back = 0xFFFFFF;
        bool backSet = false;
    };
    std::vector<RowData_> rows_;
    int cols_ = 2;
    int rowSel_ = 0, colSel_ = 0;
    bool redraw_ = true;
    std::vector<double> widths_;
    std::vector<int> aligns_;
    void check(int row, int col) const;
    template <class F> void forSelection(F f);
};

}  // namespace quillon::ui
