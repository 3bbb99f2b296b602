/*
 * Checks the grid's row model by driving it through its public calls and comparing what it reads
 * back with a literal result, a std::stable_sort of the same rows, or a second grid filled by
 * simpler calls. Row 0 is the header, so data rows start at 1, and an id in column 0 tells which
 * row ended up where. The random tests use fixed seeds, so a failure repeats. Beyond sorting they
 * cover cell storage under rewrites, row marks and items, limits, colours, listener calls and
 * mouse presses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "ui/Grid.h"

using namespace quillon;
using namespace quillon::ui;

namespace {

// Rows with an id in column 0 and `keys` in column 1.
void Fill(Grid& g, const std::vector<std::string>& keys) {
    // Leaves only the header, so key i lands in row i + 1 with id "r" and row data of that same
    // number. The sort test relies on the two agreeing.
    g.setRows(1);
    g.setCols(3);
    for (size_t i = 0; i < keys.size(); ++i) {
        g.AddItem("r" + std::to_string(i + 1));
        g.setTextMatrix(g.Rows() - 1, 1, keys[i]);
        g.setRowData(g.Rows() - 1, static_cast<int32_t>(i + 1));
    }
}

std::vector<std::string> Ids(const Grid& g) {
    std::vector<std::string> v;
    for (int r = 1; r < g.Rows(); ++r) v.push_back(g.TextMatrix(r, 0));
    return v;
}

void SortBy(Grid& g, int col, int how) {
    // The sort takes its key from the current column, so the column has to be set first.
    g.setCol(col);
    g.setSort(how);
}

struct SortCase {
    int how;
    std::vector<std::string> order;
};

TEST(GridModel, SortsStablyAsTextOrNumberInEitherDirection) {
    // "10" before "9" as text, after it as a number; "b" and "B" differ by case;
    // r2 and r5 have equal keys and keep their order.
    const std::vector<std::string> keys{"9", "b", "10", "B", "b"};
    // As text the bytes give "10" < "9" < "B" < "b". As numbers "b" and "B" count as 0, so r2, r4
    // and r5 tie and keep their append order, before 9 and 10 when ascending and after them when
    // descending.
    const SortCase cases[] = {
        {flexSortStringAscending, {"r3", "r1", "r4", "r2", "r5"}},
        {flexSortStringDescending, {"r2", "r5", "r4", "r1", "r3"}},
        {flexSortNumericAscending, {"r2", "r4", "r5", "r1", "r3"}},
        {flexSortNumericDescending, {"r3", "r1", "r2", "r4", "r5"}},
    };
    for (const auto& c : cases) {
        Grid g("g");
        Fill(g, keys);
        SortBy(g, 1, c.how);
        // Each pass starts from a fresh grid, so no case sees the order left by the one before.
        EXPECT_EQ(Ids(g), c.order) << "sort " << c.how;
        // Row data moves with its row.
        for (int r = 1; r < g.Rows(); ++r) EXPECT_EQ("r" + std::to_string(g.RowData(r)), g.TextMatrix(r, 0));
    }
}

TEST(GridModel, RepeatedSortAfterAppendsEqualsOneStableSort) {
    std::mt19937 rng(7);
    for (int how : {flexSortStringAscending, flexSortStringDescending, flexSortNumericAscending}) {
        Grid g("g");
        g.setCols(3);
        std::vector<std::pair<std::string, std::string>> all;  // key, id
        int next = 0;
        for (int batch = 0; batch < 40; ++batch) {
            const int n = 1 + static_cast<int>(rng() % 150);
            for (int i = 0; i < n; ++i) {
                // Only 60 different keys for up to 150 rows a batch, so ties are frequent and a
                // sort that is not stable shows up.
                const std::string key = std::to_string(rng() % 60);
                const std::string id = "r" + std::to_string(++next);
                g.AddItem(id);
                g.setTextMatrix(g.Rows() - 1, 1, key);
                all.emplace_back(key, id);
            }
            if (batch == 20) {  // a removal between sorts
                // Row 5 exists by now, since 21 batches have added at least one row each. The
                // reference is then read back from the grid: the sorted rows without the removed
                // one, followed by this batch still unsorted.
                g.RemoveItem(5);
                all.clear();
                for (int r = 1; r < g.Rows(); ++r) all.emplace_back(g.TextMatrix(r, 1), g.TextMatrix(r, 0));
            }
            SortBy(g, 1, how);
            std::vector<std::pair<std::string, std::string>> ref = all;
            std::stable_sort(ref.begin(), ref.end(), [how](const auto& a, const auto& b) {
                if (how == flexSortNumericAscending) return std::stod(a.first) < std::stod(b.first);
                // Descending compares with a strict >, not by reversing an ascending result, which
                // would also reverse the equal keys.
                return how == flexSortStringDescending ? a.first > b.first : a.first < b.first;
            });
            std::vector<std::string> want;
            for (auto& p : ref) want.push_back(p.second);
            ASSERT_EQ(Ids(g), want) << "sort " << how << " batch " << batch;
            // The next batch is appended to the sorted rows in the grid, so the reference has to
            // go on from its sorted order too.
            all = ref;
        }
    }
}

TEST(GridModel, ChangedKeyCellIsSortedAgain) {
    Grid g("g");
    Fill(g, {"a", "b", "c"});
    SortBy(g, 1, flexSortStringAscending);
    // Changes r1's key after the column was sorted. The keys are now z, b, c, so a second sort
    // that took the rows as still in order would leave r1 first.
    g.setTextMatrix(1, 1, "z");
    SortBy(g, 1, flexSortStringAscending);
    EXPECT_EQ(Ids(g), (std::vector<std::string>{"r2", "r3", "r1"}));
}

TEST(GridModel, CellsSurviveManyRewritesOfChangingLength) {
    Grid g("g");
    g.setCols(8);
    for (int i = 0; i < 3000; ++i) g.AddItem("k" + std::to_string(i));
    for (int round = 0; round < 6; ++round)
        for (int r = 1; r < g.Rows(); ++r)
            for (int c = 1; c < 8; ++c)
                g.setTextMatrix(r, c, std::string(static_cast<size_t>((r + c + round) % 40), 'a' + c));
    // The expected length uses 5, the last value of round.
    for (int r = 1; r < g.Rows(); ++r) {
        ASSERT_EQ(g.TextMatrix(r, 0), "k" + std::to_string(r - 1));
        for (int c = 1; c < 8; ++c)
            ASSERT_EQ(g.TextMatrix(r, c), std::string(static_cast<size_t>((r + c + 5) % 40), 'a' + c));
    }
}

// A row's cells set at once are what setting them one by one gives: texts
// (also ones taken from the row itself, and through rewrites that make the
// grid compact its records), the mark of the mark column, and a changed sort
// cell sorted again.
TEST(GridModel, RowTextsSetAtOnceAsOneByOne) {
    Grid once("a"), each("b");
    for (Grid* g : {&once, &each}) {
        g->setCols(6);
        g->setMarkColumn(1);
        for (int i = 0; i < 2000; ++i) g->AddItem("k" + std::to_string(i));
    }
    std::mt19937 rng(3);
    for (int round = 0; round < 8; ++round)
        for (int r = 1; r < once.Rows(); ++r) {
            // Starts at column 1, 2 or 3 and runs to column 5, so only a start at 1 writes the
            // mark column. There the text is "1", "0" or "x", the last being neither mark value.
            const int col = 1 + static_cast<int>(rng() % 3);
            std::vector<std::string> texts;
            for (int c = col; c < 6; ++c)
                texts.push_back(c == 1 ? std::string(rng() % 2   ? "1"
                                                     : rng() % 2 ? "0"
                                                                 : "x")
                                       : std::string(rng() % 60, static_cast<char>('a' + c)));
            if (rng() % 4 == 0) texts.back() = once.TextMatrix(r, 0);  // a text the row holds
            // The views point into texts, which must not change or go away before setRowTexts
            // returns.
            std::vector<std::string_view> views(texts.begin(), texts.end());
            once.setRowTexts(r, col, views);
            for (size_t k = 0; k < texts.size(); ++k) each.setTextMatrix(r, col + static_cast<int>(k), texts[k]);
        }
    for (int r = 1; r < once.Rows(); ++r) {
        ASSERT_EQ(once.RowMark(r), each.RowMark(r)) << r;
        for (int c = 0; c < 6; ++c) ASSERT_EQ(once.TextMatrix(r, c), each.TextMatrix(r, c)) << r << "," << c;
    }

    Grid g("g");
    Fill(g, {"b", "c", "a"});
    SortBy(g, 1, flexSortStringAscending);  // r3 r1 r2
    g.setRowTexts(1, 1, {"a", "x"});        // the key unchanged
    // Column 2 is not the sort column, so neither this nor the rewrite of the same key may move a
    // row.
    g.setRowTexts(2, 2, {"y"});
    SortBy(g, 1, flexSortStringAscending);
    EXPECT_EQ(Ids(g), (std::vector<std::string>{"r3", "r1", "r2"}));
    // Row 1 is r3, whose key goes from "a" to "z"; with r1 at "b" and r2 at "c" it must now come
    // last.
    g.setRowTexts(1, 1, {"z", "x"});
    SortBy(g, 1, flexSortStringAscending);
    EXPECT_EQ(Ids(g), (std::vector<std::string>{"r1", "r2", "r3"}));
}

// A row appended in one go is the row the five calls make, with or without a
// mark column, texts that cover the mark's cell or not, rows removed and
// compacted in between.
TEST(GridModel, RowAddedAtOnceAsStepByStep) {
    for (const int markCol : {1, 3, -1}) {
        Grid once("a"), each("b");
        for (Grid* g : {&once, &each}) {
            g->setCols(6);
            g->setMarkColumn(markCol);
        }
        std::mt19937 rng(static_cast<unsigned>(markCol + 7));
        for (int i = 0; i < 3000; ++i) {
            const int col = 1 + static_cast<int>(rng() % 3);
            std::vector<std::string> texts;
            // The bound is drawn anew on each pass but matters only at c = 5: columns up to 4 are
            // always filled, column 5 in about half the rows. A mark column of 3 is therefore
            // always covered, one of 1 only when col is 1.
            for (int c = col; c < 6 - static_cast<int>(rng() % 2); ++c)
                texts.push_back(c == markCol && rng() % 2 ? "x" : std::string(rng() % 40, static_cast<char>('a' + c)));
            std::vector<std::string_view> views(texts.begin(), texts.end());
            const std::string key = rng() % 9 ? "k" + std::to_string(i) : std::string();
            const bool marked = rng() % 2;
            once.AddRow(key, i, -i, marked, col, views);
            each.AddItem(key);
            const int r = each.Rows() - 1;
            each.setRowData(r, i);
            each.setRowItem(r, -i);
            // The mark is set before the texts, so where they cover the mark column the text has
            // the last word. AddRow must give the same result; swapping these two calls would let
            // the mark overwrite the text.
            each.setRowMark(r, marked);
            each.setRowTexts(r, col, views);
            if (rng() % 5 == 0) {
                // Garbage, so that records move at the next compaction.
                const int gone = 1 + static_cast<int>(rng() % static_cast<unsigned>(once.Rows() - 1));
                // Keeps one data row, as RemoveItem throws on the last one. Both grids drop the
                // same row, so they stay comparable.
                if (once.Rows() > 2) {
                    once.RemoveItem(gone);
                    each.RemoveItem(gone);
                }
            }
        }
        ASSERT_EQ(once.Rows(), each.Rows());
        for (int r = 1; r < once.Rows(); ++r) {
            ASSERT_EQ(once.RowMark(r), each.RowMark(r)) << markCol << " " << r;
            ASSERT_EQ(once.RowData(r), each.RowData(r)) << r;
            ASSERT_EQ(once.RowItem(r), each.RowItem(r)) << r;
            for (int c = 0; c < 6; ++c)
                ASSERT_EQ(once.TextMatrix(r, c), each.TextMatrix(r, c)) << markCol << " " << r << "," << c;
        }
    }
}

TEST(GridModel, AppendRemoveAndRowCount) {
    Grid g("g");
    Fill(g, {"a", "b", "c", "d"});
    g.RemoveItem(2);
    EXPECT_EQ(Ids(g), (std::vector<std::string>{"r1", "r3", "r4"}));
    // The count includes the header, so 3 keeps two data rows and cuts r4 from the end. Growing to
    // 4 then adds a blank row, not the old r4.
    g.setRows(3);
    EXPECT_EQ(Ids(g), (std::vector<std::string>{"r1", "r3"}));
    g.setRows(4);
    EXPECT_EQ(g.TextMatrix(3, 0), "");
    EXPECT_EQ(g.RowData(3), 0);
    g.setRows(2);
    EXPECT_THROW(g.RemoveItem(1), AppError);  // the last data row stays
    // With two rows the valid indexes are 0 and 1.
    EXPECT_THROW((void)g.TextMatrix(2, 0), AppError);
    // Narrowing drops the cells of the removed columns.
    g.setCols(1);
    g.setCols(3);
    EXPECT_EQ(g.TextMatrix(1, 1), "");
    EXPECT_EQ(g.TextMatrix(1, 0), "r1");
}

TEST(GridModel, RowLimitRefusesTheRowWithOutOfMemory) {
    Grid g("g");
    // The limit counts the header too, so 3 leaves room for two data rows.
    g.MaxRows = 3;
    g.AddItem("a");
    g.AddItem("b");
    try {
        g.AddItem("c");
        FAIL() << "row accepted beyond the limit";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number, ErrNo::OutOfMemory);
    }
    // The refused row must leave nothing behind: the count is still the header plus "a" and "b".
    EXPECT_EQ(g.Rows(), 3);
    EXPECT_THROW(g.setRows(4), AppError);
}

TEST(GridModel, ColoursFollowMarksUnlessSetAndBoldIsPerCell) {
    Grid g("g");
    Fill(g, {"1", "0", "1"});
    // Makes the cell setters below act on the whole selection instead of the current cell alone.
    g.FillStyle = flexFillRepeat;
    EXPECT_EQ(g.CellBackColorAt(1, 2), g.BackColor);
    g.paintByMark(1, 0xFFFF00);
    EXPECT_EQ(g.CellBackColorAt(1, 2), 0xFFFF00u);
    EXPECT_EQ(g.CellBackColorAt(2, 2), g.BackColor);
    EXPECT_EQ(g.CellBackColorAt(0, 2), g.BackColor);  // the header is never marked
    // No second paintByMark follows: the colour comes from the mark cell's present text, so
    // writing "1" is enough to colour row 2.
    g.setTextMatrix(2, 1, "1");
    EXPECT_EQ(g.CellBackColorAt(2, 0), 0xFFFF00u);
    // Cells 1..2 of row 3 get their own colour; cell 0 keeps the derived one.
    g.setRow(3);
    g.setCol(1);
    g.setRowSel(3);
    g.setColSel(2);
    g.setCellBackColor(0x123456);
    g.setCellFontBold(true);
    EXPECT_EQ(g.CellBackColorAt(3, 0), 0xFFFF00u);
    EXPECT_EQ(g.CellBackColorAt(3, 2), 0x123456u);
    EXPECT_FALSE(g.CellFontBoldAt(3, 0));
    EXPECT_TRUE(g.CellFontBoldAt(3, 1));
    EXPECT_TRUE(g.CellFontBoldAt(3, 2));
    // A whole-row colour, then a repaint that drops it.
    g.setRow(1);
    g.setCol(0);
    g.setRowSel(1);
    g.setColSel(2);
    g.setCellBackColor(0x00FF00);
    EXPECT_EQ(g.CellBackColorAt(1, 1), 0x00FF00u);
    // Drops the cells' own colours in all rows, hence the check on row 3, whose 0x123456 gives way
    // to the mark colour as well. Bold is left as it was.
    g.paintByMark(1, 0xFFFF00);
    EXPECT_EQ(g.CellBackColorAt(1, 1), 0xFFFF00u);
    EXPECT_EQ(g.CellBackColorAt(3, 2), 0xFFFF00u);
    // Bold moves with its row.
    SortBy(g, 0, flexSortStringDescending);
    EXPECT_EQ(g.TextMatrix(1, 0), "r3");
    EXPECT_TRUE(g.CellFontBoldAt(1, 1));
}

// Writes each call down as text with its first and last row, so one comparison checks kind, range
// and order together.
struct Recorder : GridListener {
    std::vector<std::string> log;
    void gridReset() override { log.push_back("reset"); }
    void rowsAppended(int a, int b) override { log.push_back("append " + std::to_string(a) + "-" + std::to_string(b)); }
    void rowsRemoved(int a, int b) override { log.push_back("remove " + std::to_string(a) + "-" + std::to_string(b)); }
    void cellsChanged(int a, int b) override { log.push_back("cells " + std::to_string(a) + "-" + std::to_string(b)); }
    void headerChanged() override { log.push_back("header"); }
    void redrawChanged(bool on) override { log.push_back(on ? "redraw on" : "redraw off"); }
};

TEST(GridModel, ListenerHearsEveryKindOfChange) {
    Grid g("g");
    Recorder rec;
    g.listener = &rec;
    g.setCols(3);
    g.setTextMatrix(0, 1, "H");
    g.AddItem("b");
    g.AddItem("a");
    g.setTextMatrix(2, 1, "x");
    g.setRedraw(false);
    // Reordering is reported as changed cells over all data rows, here 1-2, and calls still arrive
    // while redraw is off. Setting the current column adds no entry.
    SortBy(g, 0, flexSortStringAscending);
    g.RemoveItem(1);
    g.setRedraw(true);
    // Unlike RemoveItem, setRows may take away the last data row; it is reported as a removal of
    // 1-1.
    g.setRows(1);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"reset", "header", "append 1-1", "append 2-2", "cells 2-2",
                                                 "redraw off", "cells 1-2", "remove 1-1", "redraw on", "remove 1-1"}));
}

TEST(GridModel, PressOnADataCellMakesItCurrentFirst) {
    Grid g("g");
    Fill(g, {"a", "b"});
    int rowSeen = -1;
    // Reads g.Row at the time of the call, so it sees 2 only if the row was made current before
    // the handler ran.
    g.MouseDown = [&](int, int, double, double) { rowSeen = g.Row; };
    g.userMouseDown(2, 1);
    EXPECT_EQ(rowSeen, 2);
    g.userMouseDown(0, 1);  // the header does not move the current row
    EXPECT_EQ(rowSeen, 2);
    // MouseRow follows the pointer even onto the header, while Row stays at 2.
    EXPECT_EQ(g.MouseRow, 0);
}

}  // namespace

TEST(GridModel, RowMarkAndItemStayWithTheirRowAndMatchTheMarkColumn) {
    Grid g("g");
    g.setMarkColumn(1);
    g.setRows(1);
    g.setCols(3);
    for (int i = 1; i <= 4; ++i) {
        g.AddItem("r" + std::to_string(i));
        const int r = g.Rows() - 1;
        EXPECT_FALSE(g.RowMark(r));  // an empty mark cell is no mark
        g.setRowItem(r, 100 + i);
        g.setRowMark(r, i % 2 == 0);
        // Column 2 gets 4, 3, 2, 1 for r1 to r4, so the numeric sort below reverses the rows.
        g.setTextMatrix(r, 2, std::to_string(5 - i));
    }
    EXPECT_EQ(g.TextMatrix(1, 1), "0");  // the cell shows the mark
    EXPECT_EQ(g.TextMatrix(2, 1), "1");
    g.setTextMatrix(3, 1, "1");  // text written into the column marks the row
    EXPECT_TRUE(g.RowMark(3));
    g.setRowMark(3, false);
    EXPECT_EQ(g.TextMatrix(3, 1), "0");

    // Sorting moves records with their rows; removing a row takes its record.
    g.setCol(2);
    g.setSort(flexSortNumericAscending);
    EXPECT_EQ(Ids(g), (std::vector<std::string>{"r4", "r3", "r2", "r1"}));
    std::vector<int32_t> items;
    std::string marks;
    for (int r = 1; r < g.Rows(); ++r) {
        items.push_back(g.RowItem(r));
        marks += g.RowMark(r) ? '1' : '0';
        EXPECT_EQ(g.TextMatrix(r, 1), g.RowMark(r) ? "1" : "0");
    }
    // Items are 100 plus the id's number. Marks were set on the even ids, and r3's was set and
    // cleared again, so r4, r3, r2, r1 read 1, 0, 1, 0.
    EXPECT_EQ(items, (std::vector<int32_t>{104, 103, 102, 101}));
    EXPECT_EQ(marks, "1010");
    g.RemoveItem(1);
    EXPECT_EQ(g.RowItem(1), 103);
    g.AddItem("r5");  // a new row reuses the freed record, fresh
    // The removed row was r4, with item 104 and a mark; neither may show up in r5.
    EXPECT_EQ(g.RowItem(g.Rows() - 1), 0);
    EXPECT_FALSE(g.RowMark(g.Rows() - 1));

    // Without a mark column the mark is the record's alone.
    Grid plain("plain");
    plain.setCols(2);
    plain.AddItem("x");
    plain.setRowMark(1, true);
    EXPECT_TRUE(plain.RowMark(1));
    EXPECT_EQ(plain.TextMatrix(1, 1), "");
}
