#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QtTest/QTest>

#include <functional>

#include "QtWindowFixture.h"
#include "qt/QtConvert.h"
#include "qt/QtGridModel.h"
#include "qt/QtGridView.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// A grid with a header and `rows` data rows, shown in a real view.
struct GridFixture {
    // The model is built on the grid and the view on the model, so the order of these three
    // members matters for construction and, in reverse, for destruction.
    ui::Grid grid{"grdItems"};
    ui::qt::QtGridModel model{grid};
    ui::qt::QtGridView view{model};
    std::vector<std::string> log;

    explicit GridFixture(int rows = 20) {
        grid.setCols(4);
        for (int c = 0; c < 4; ++c) grid.setTextMatrix(0, c, "H" + std::to_string(c));
        grid.setColWidth(0, 0);  // a hidden key column
        for (int c = 1; c < 4; ++c) grid.setColWidth(c, 1500);
        for (int r = 1; r <= rows; ++r) grid.AddItem("key" + std::to_string(r));
        for (int r = 1; r <= rows; ++r) grid.setTextMatrix(r, 1, "Subject " + std::to_string(r));
        // Reads MouseRow and MouseCol while the event is being raised, so the log proves that the
        // grid already knows the cell when its handler runs.
        grid.MouseDown = [this](int b, int s, double, double) {
            log.push_back("MouseDown " + std::to_string(b) + " " + std::to_string(s) + " @" +
                          std::to_string(grid.MouseRow) + "," + std::to_string(grid.MouseCol));
        };
        grid.MouseUp = [this](int b, int s, double, double) {
            log.push_back("MouseUp " + std::to_string(b) + " " + std::to_string(s));
        };
        grid.Click = [this] { log.push_back("Click"); };
        grid.DblClick = [this] { log.push_back("DblClick @" + std::to_string(grid.MouseRow)); };
        grid.KeyPress = [this](int& k) { log.push_back("KeyPress " + std::to_string(k)); };
        view.resize(600, 400);
        view.show();
        QApplication::processEvents();
    }
    // Takes a grid row and returns the cell's centre in viewport coordinates: cell(3, 2) asks for
    // model row 2. Row 0, the header, has no model index.
    QPoint cell(int row, int col) { return view.visualRect(model.index(row - 1, col)).center(); }
};

TEST(QtGrid, HeaderRowHiddenColumnsWidthsAndFormats) {
    GridFixture g;
    EXPECT_EQ(g.model.rowCount(), 20);
    EXPECT_EQ(g.model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "H2");
    EXPECT_TRUE(g.view.isColumnHidden(0));
    EXPECT_EQ(g.view.columnWidth(1), 100);  // 1500 twips
    EXPECT_EQ(g.model.index(4, 1).data().toString(), "Subject 5");

    // With the repeating fill style, one format call covers the whole selection, here row 5 from
    // column 0 to column 3. The checks look at column 2, which is not the current cell.
    g.grid.FillStyle = ui::flexFillRepeat;
    g.grid.setRow(5);
    g.grid.setCol(0);
    g.grid.setColSel(3);
    // The colour has blue in its high byte and red in its low byte: 0xFFFF00 is blue 255, green
    // 255, red 0, which Qt writes as QColor(0, 255, 255).
    g.grid.setCellBackColor(0xFFFF00);
    g.grid.setCellFontBold(true);
    EXPECT_EQ(g.model.index(4, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 255));
    EXPECT_TRUE(g.model.index(4, 2).data(Qt::FontRole).value<QFont>().bold());
    // Model row 3 is grid row 4, just outside the selection, and must keep its white background.
    EXPECT_EQ(g.model.index(3, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
}

struct GridClickCase {
    const char* name;
    Qt::KeyboardModifiers mods;
    bool header;
    std::vector<std::string> expected;
};

class GridClick : public ::testing::TestWithParam<GridClickCase> {};

TEST_P(GridClick, RaisesTheFlexGridEventsWithTheMouseCell) {
    GridFixture g;
    const auto& c = GetParam();
    if (c.header) {
        QHeaderView* h = g.view.horizontalHeader();
        // The header has its own viewport, so the middle of section 2 is worked out in header
        // coordinates rather than with cell().
        const QPoint p(h->sectionViewportPosition(2) + h->sectionSize(2) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, c.mods, p);
    } else {
        QTest::mouseClick(g.view.viewport(), Qt::LeftButton, c.mods, g.cell(3, 2));
    }
    EXPECT_EQ(g.log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Qt, GridClick,
    ::testing::Values(
        GridClickCase{"Cell", {}, false, {"MouseDown 1 0 @3,2", "MouseUp 1 0", "Click"}},
        GridClickCase{"ShiftCell", Qt::ShiftModifier, false, {"MouseDown 1 1 @3,2", "MouseUp 1 1", "Click"}},
        GridClickCase{"CtrlCell", Qt::ControlModifier, false, {"MouseDown 1 2 @3,2", "MouseUp 1 2", "Click"}},
        GridClickCase{"CtrlShiftCell",
                      Qt::ControlModifier | Qt::ShiftModifier,
                      false,
                      {"MouseDown 1 3 @3,2", "MouseUp 1 3", "Click"}},
        GridClickCase{"Header", {}, true, {"MouseDown 1 0 @0,2", "MouseUp 1 0", "Click"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtGrid, DoubleClickAndKeyPress) {
    GridFixture g;
    // What the window system delivers for a double click.
    const QPoint p = g.cell(4, 1);
    QTest::mousePress(g.view.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(g.view.viewport(), Qt::LeftButton, {}, p);
    QTest::mousePress(g.view.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(g.view.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(g.view.viewport(), Qt::LeftButton, {}, p);
    // The release that ends a double click is no click of its own.
    EXPECT_EQ(g.log, (std::vector<std::string>{"MouseDown 1 0 @4,1", "MouseUp 1 0", "Click", "MouseDown 1 0 @4,1",
                                               "DblClick @4", "MouseUp 1 0"}));
    g.log.clear();
    QTest::keyClick(&g.view, Qt::Key_A);
    QTest::keyClick(&g.view, Qt::Key_Space);
    EXPECT_EQ(g.log, (std::vector<std::string>{"KeyPress 97", "KeyPress 32"}));
}

TEST(QtGrid, RedrawOffBatchOfManyRowsCostsNoWidgetsAndShowsAfterRedrawOn) {
    GridFixture g(0);
    const auto widgetsBefore = g.view.findChildren<QObject*>().size();
    g.grid.setRedraw(false);
    EXPECT_FALSE(g.view.updatesEnabled());
    constexpr int n = 100000;
    for (int r = 1; r <= n; ++r) g.grid.AddItem("k");
    g.grid.setTextMatrix(n, 1, "Last row");
    g.grid.setTextMatrix(1, 1, "First row");
    EXPECT_EQ(g.model.rowCount(), 0);  // nothing told while redraw is off
    g.grid.setRedraw(true);
    EXPECT_TRUE(g.view.updatesEnabled());
    EXPECT_EQ(g.model.rowCount(), n);
    EXPECT_EQ(g.view.findChildren<QObject*>().size(), widgetsBefore);
    QApplication::processEvents();
    EXPECT_EQ(g.view.indexAt(QPoint(g.view.columnViewportPosition(1) + 5, 2)).data().toString(), "First row");
    g.view.scrollToBottom();
    QApplication::processEvents();
    const QModelIndex bottom = g.view.indexAt(
        QPoint(g.view.columnViewportPosition(1) + 5, g.view.viewport()->height() - 3));
    EXPECT_EQ(bottom.row(), n - 1);
    EXPECT_EQ(bottom.data().toString(), "Last row");
}

// Rows appended and cells repainted while redraw is off are told as new
// rows and changed cells, without a rebuild (a loading run does this every
// hundred items); a removal or a header change still rebuilds. Either way
// the view ends as the grid is, and its current cell on the grid's row.
TEST(QtGrid, RedrawOnTellsAppendedRowsWithoutARebuild) {
    struct Case {
        const char* what;
        std::function<void(ui::Grid&)> change;
        bool rebuilds;
    };
    const std::vector<Case> cases = {
        {"append",
         [](ui::Grid& g) {
             for (int i = 0; i < 30; ++i) g.AddItem("new");
         },
         false},
        {"append and repaint every row",
         [](ui::Grid& g) {
             for (int i = 0; i < 30; ++i) g.AddItem("new");
             g.paintByMark(1, 0x00FF00);
             g.setTextMatrix(3, 1, "Changed");
         },
         false},
        {"append and sort",
         [](ui::Grid& g) {
             for (int i = 0; i < 30; ++i) g.AddItem("new");
             g.setCol(1);
             g.setSort(ui::flexSortStringDescending);
         },
         false},
        {"append and remove",
         [](ui::Grid& g) {
             for (int i = 0; i < 30; ++i) g.AddItem("new");
             g.RemoveItem(2);
         },
         true},
        {"header", [](ui::Grid& g) { g.setTextMatrix(0, 1, "Other"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridFixture g(20);
        int resets = 0, inserted = 0;
        QObject::connect(&g.model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(&g.model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
        g.grid.Row = 5;
        g.grid.setRedraw(false);
        c.change(g.grid);
        g.grid.Row = 7;
        g.grid.setRedraw(true);
        EXPECT_EQ(resets, c.rebuilds ? 1 : 0);
        EXPECT_EQ(inserted, c.rebuilds ? 0 : 1);
        ASSERT_EQ(g.model.rowCount(), g.grid.Rows() - 1);
        for (int r = 1; r < g.grid.Rows(); ++r)
            for (int col = 1; col < 4; ++col) {
                const QModelIndex i = g.model.index(r - 1, col);
                ASSERT_EQ(i.data().toString().toStdString(), g.grid.TextMatrix(r, col)) << r << "," << col;
                ASSERT_EQ(i.data(Qt::BackgroundRole).value<QColor>(), ui::qt::ToQColor(g.grid.CellBackColorAt(r, col)));
            }
        EXPECT_EQ(g.view.currentIndex().row(), 6);
    }
}

// Batches appended with a sort after each, as a loading run does, move the
// grid's current row about; the view's current cell follows it without
// telling the views of each move, so the keys and the next paint must still
// go from where the grid is.
TEST(QtGrid, TheCurrentCellFollowsTheGridRowThroughSortedBatches) {
    GridFixture g(20);
    g.view.setFocus();
    QApplication::processEvents();
    int moved = 0;
    QObject::connect(&g.view, &ui::qt::QtGridView::currentMoved, [&](int row) { moved = row; });
    auto rowOf = [&](const std::string& subject) {
        for (int r = 1; r < g.grid.Rows(); ++r)
            if (g.grid.TextMatrix(r, 1) == subject) return r;
        return -1;
    };
    int next = 21;
    for (int batch = 0; batch < 6; ++batch) {
        SCOPED_TRACE(batch);
        g.grid.setRedraw(false);
        // Some sort before the followed row, some after it.
        for (int i = 0; i < 7; ++i, ++next) {
            g.grid.AddItem("key" + std::to_string(next));
            g.grid.setTextMatrix(g.grid.Rows() - 1, 1, (i % 2 ? "A " : "Z ") + std::to_string(next));
        }
        g.grid.setCol(1);
        g.grid.setSort(ui::flexSortStringAscending);
        g.grid.Row = rowOf("Subject 7");
        g.grid.setRedraw(true);
        QApplication::processEvents();
        ASSERT_GT(g.grid.Row, 1);
        EXPECT_EQ(g.view.currentIndex().row(), g.grid.Row - 1);
        // What the view draws at the current cell is the followed row.
        EXPECT_EQ(g.view.currentIndex().siblingAtColumn(1).data().toString(), "Subject 7");
    }
    const int from = g.grid.Row;
    QTest::keyClick(&g.view, Qt::Key_Down);
    EXPECT_EQ(g.grid.Row, from + 1);
    EXPECT_EQ(moved, from + 1);
    QTest::keyClick(&g.view, Qt::Key_Up);
    QTest::keyClick(&g.view, Qt::Key_Up);
    EXPECT_EQ(g.grid.Row, from - 1);
}

TEST(QtGrid, ModelTesterAcceptsEveryGridChange) {
    ui::Grid grid("g");
    ui::qt::QtGridModel model(grid);
    std::vector<QString> warnings;
    // The message handler is a plain function pointer and its lambda cannot capture, so it reaches
    // the local vector through this static pointer.
    static std::vector<QString>* sink = nullptr;
    sink = &warnings;
    auto old = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext&, const QString& m) {
        if (t != QtDebugMsg && t != QtInfoMsg) sink->push_back(m);
    });
    {
        // In Warning mode the tester logs each broken model rule instead of aborting, so the
        // handler can collect them all for the end of the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        grid.setCols(5);
        for (int i = 0; i < 30; ++i) grid.AddItem(std::to_string(30 - i));
        grid.setTextMatrix(0, 1, "Subject");
        grid.RemoveItem(3);
        grid.setCol(0);
        grid.setSort(ui::flexSortNumericAscending);
        // Ten rows added and one removed in a single batch: the model hears of the net change only
        // when redraw is turned on again.
        grid.setRedraw(false);
        for (int i = 0; i < 10; ++i) grid.AddItem("x");
        grid.RemoveItem(1);
        grid.setRedraw(true);
        EXPECT_EQ(model.rowCount(), grid.Rows() - 1);
        grid.setRows(4);
        EXPECT_EQ(model.rowCount(), 3);
        grid.setRows(1);
        EXPECT_EQ(model.rowCount(), 0);
    }
    // Restored before `warnings` goes out of scope, since the handler writes to it. The failures
    // are reported only after that.
    qInstallMessageHandler(old);
    for (const QString& m : warnings) ADD_FAILURE() << m.toStdString();
}

}  // namespace
