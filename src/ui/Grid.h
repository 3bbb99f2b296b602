#pragma once
// Grid with one fixed header row (row 0). Per row a 32-bit datum; per cell
// a text, a back colour and a bold flag; a current cell and a selection
// range to which cell formats apply (fill mode repeat).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    virtual void gridReset() = 0;  // rows or columns changed wholesale
    virtual void rowsAppended(int first, int last) = 0;
    virtual void rowsRemoved(int first, int last) = 0;
    virtual void cellsChanged(int row1, int row2) = 0;  // text, colour or bold
    virtual void headerChanged() = 0;
    virtual void redrawChanged(bool on) = 0;
};

class Grid : public Control {
public:
    explicit Grid(std::string name);
    ~Grid() override;

    [[nodiscard]] int Rows() const;
    void setRows(int n);
    [[nodiscard]] int Cols() const { return cols_; }
    void setCols(int n);
    static constexpr int FixedRows = 1;
    // Bold flags are a bit mask per row.
    static constexpr int MaxCols = 32;

    [[nodiscard]] std::string TextMatrix(int row, int col) const;
    // The same text without a copy; valid until the grid changes.
    [[nodiscard]] std::string_view CellText(int row, int col) const;
    void setTextMatrix(int row, int col, const std::string& text);
    // The cells col, col + 1, ... of a row set to `texts` at once: the same
    // as setTextMatrix on each in turn, with one rewrite of the row's record
    // and one change notice (a row builder sets most of a row's cells).
    void setRowTexts(int row, int col, const std::vector<std::string_view>& texts);
    [[nodiscard]] int32_t RowData(int row) const;
    void setRowData(int row, int32_t v);
    // A row's mark and item index live in its record, so that nobody reads
    // them back from cell text. The mark column shows the mark as "1" or
    // "0"; text written into that column sets the mark as well.
    void setMarkColumn(int col) { markTextCol_ = col; }
    [[nodiscard]] bool RowMark(int row) const;
    void setRowMark(int row, bool marked);
    [[nodiscard]] int32_t RowItem(int row) const;
    void setRowItem(int row, int32_t item);

    // Current cell and selection.
    int Row = 0, Col = 0;
    [[nodiscard]] int RowSel() const { return rowSel_; }
    [[nodiscard]] int ColSel() const { return colSel_; }
    void setRow(int r) {
        Row = r;
        rowSel_ = r;
    }
    void setCol(int c) {
        Col = c;
        colSel_ = c;
    }
    void setRowSel(int r) { rowSel_ = r; }
    void setColSel(int c) { colSel_ = c; }
    int FillStyle = flexFillSingle;

    // Formats of the current cell (or of the selection with fill mode repeat).
    void setCellBackColor(Colour c);
    void setCellFontBold(bool b);
    [[nodiscard]] Colour CellBackColorAt(int row, int col) const;
    [[nodiscard]] bool CellFontBoldAt(int row, int col) const;
    Colour BackColor = 0xFFFFFF;  // normal cells
    Colour ForeColor = 0;
    Colour BackColorSel = 0xFFFFFF;
    Colour ForeColorSel = 0;

    // From now on a data row without a colour of its own is drawn in
    // `marked` when cell `col` reads 1 as a number, else in BackColor.
    // Colours set before are dropped. Costs nothing per row, so a repaint
    // after every batch of rows stays cheap.
    void paintByMark(int col, Colour marked);

    // Sorts data rows by column Col (key columns Col..ColSel); stable.
    // Repeating the same sort after rows were appended only places the new
    // rows.
    void setSort(int how);

    // Appends a row; `text` fills the first cell. Throws AppError when the
    // grid can take no more rows.
    void AddItem(const std::string& text);
    // Appends a row in one write of its record: the same as AddItem(key),
    // setRowData, setRowItem, setRowMark(marked), then setRowTexts(row, col,
    // texts), with one notice (rows appended).
    void AddRow(std::string_view key, int32_t data, int32_t item, bool marked, int col,
                const std::vector<std::string_view>& texts);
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

    // A user's actions, in the order the control reports them. A press on a
    // data cell makes it current before MouseDown runs, as the control does.
    void userMouseDown(int row, int col, int button = 1, int shift = 0);
    void userMouseUp(int row, int col, int button = 1, int shift = 0);
    void userClick(int row, int col, int shift = 0);  // down, up, click
    void userDblClick(int row, int col);              // a click, then double-click and up
    void userKeyPress(int keyAscii);

    // Bytes the grid holds for its rows (cells, formats, order).
    [[nodiscard]] size_t StorageBytes() const;

    GridListener* listener = nullptr;

private:
    class Order;
    // One per row, wherever the row stands: its packed cells live in a
    // chunk at `pos`.
    struct Slot {
        uint32_t chunk = 0, pos = 0;
        int32_t data = 0;
        int32_t item = 0;
        uint32_t bold = 0;
        uint16_t epoch = 0;     // colour and overrides count only in the current epoch
        uint8_t colour = 0;     // palette index + 1; 0 none; 255 see rowColour_
        uint8_t overrides = 0;  // some cells have colours of their own
        // The mark column's text: 0 other, 1 "0", 2 "1" (setRowMark need
        // not look at the cell when it already shows the mark).
        uint8_t mark = 0;
    };
    struct Chunk {
        std::unique_ptr<char[]> data;
        uint32_t used = 0, cap = 0;
    };
    struct SortState {
        bool valid = false;
        int c1 = 0, c2 = 0, how = 0;
        int sorted = 0;  // data rows 1..sorted are in this order
    };

    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<Chunk> chunks_;
    size_t garbage_ = 0, live_ = 0;
    std::unique_ptr<Order> order_;
    std::vector<Colour> palette_;
    std::unordered_map<uint32_t, Colour> rowColour_;   // palette overflow
    std::unordered_map<uint64_t, Colour> cellColour_;  // per-cell overrides
    uint16_t epoch_ = 1;
    int markCol_ = -1;
    int markTextCol_ = -1;
    Colour markColour_ = 0;
    SortState sort_;
    std::string scratch_;
    std::vector<std::string_view> rowScratch_;

    int cols_ = 2;
    int rowSel_ = 0, colSel_ = 0;
    bool redraw_ = true;
    std::vector<double> widths_;
    std::vector<int> aligns_;

    void check(int row, int col) const;
    template <class F>
    void forSelection(F f);
    [[nodiscard]] uint32_t idAt(int row) const;
    [[nodiscard]] std::string_view cell(uint32_t id, int col) const;
    [[nodiscard]] size_t recordSize(uint32_t id) const;
    void writeRecord(uint32_t id, const std::vector<std::string_view>& cells);
    [[nodiscard]] uint32_t newSlot(std::string_view first);
    void freeSlot(uint32_t id);
    void clearDataRows();
    void compactIfWasteful();
    void touchColour(Slot& s);
    [[nodiscard]] uint8_t paletteIndex(Colour c);
    [[nodiscard]] int compareRows(uint32_t a, uint32_t b, int c1, int c2, bool numeric) const;
};

}  // namespace quillon::ui
