#include "qt/QtGridView.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

#include "qt/QtConvert.h"

namespace quillon::ui::qt {

QtGridView::QtGridView(QtGridModel& model, QWidget* parent) : QTableView(parent), model_(model) {
    setModel(&model);
    // Marks are drawn as back colours by the logic; the view's own
    // selection would only hide them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the grid for the next control, as in every dialog.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(&model, &QtGridModel::columnsChanged, this, &QtGridView::applyColumns);
    connect(&model, &QtGridModel::redrawSwitched, this, [this](bool on) {
        setUpdatesEnabled(on);
        if (on) viewport()->update();
    });
    // A rebuild of the model (rows changed while redrawing was off) forgets
    // the current cell: the keys go on from the grid's own current row.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { columnBeforeReset_ = currentIndex().isValid() ? currentIndex().column() : -1; });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { followGridRow(columnBeforeReset_, false); });
    connect(&model, &QtGridModel::caughtUp, this,
            [this] { followGridRow(currentIndex().isValid() ? currentIndex().column() : -1, true); });
    applyColumns();
}

void QtGridView::followGridRow(int column, bool afterAppend) {
    const Grid& g = model_.grid();
    if (g.Row < 1 || g.Row > model_.rowCount()) return;
    int col = column;
    if (col < 0 || col >= model_.columnCount() || isColumnHidden(col)) {
        col = -1;
        for (int c = 0; c < model_.columnCount() && col < 0; ++c)
            if (!isColumnHidden(c)) col = c;
    }
    if (col < 0) return;
    // Already there (rows appended below it): moving it again would have the
    // header work out every row's position at once.
    const QModelIndex target = model_.index(g.Row - 1, col);
    if (currentIndex() == target) return;
    // After rows were appended (every hundred items of a loading run, the
    // current row moving with the sort) the views told of the move would
    // each ask the row header where the old and the new cell are, and the
    // header works out every row's position again after each insertion:
    // at a million rows that was most of the window's time. Moved quietly,
    // the cursor is drawn where it now is by the next paint of the rows.
    // Assistive tools still hear of every move.
    if (afterAppend && !QAccessible::isActive()) {
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        viewport()->update();
        return;
    }
    // Where the grid shows its rows is the logic's business, not the cursor's.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void QtGridView::keepFitting(const QString& header, const QStringList& texts) {
    // Text, the cell's margins and the sort arrow's room.
    int widest = horizontalHeader()->fontMetrics().horizontalAdvance(header) + 24;
    // Unread rows are drawn bold.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t) + 12);
    fits_.push_back({header, widest});
    applyColumns();
}

void QtGridView::applyColumns() {
    Grid& g = model_.grid();
    // Rounded at the column edges, so that columns that fill the grid in
    // twips fill it in pixels too (no scroll bar for a pixel of rounding).
    double edge = 0;
    for (int c = 0; c < model_.columnCount(); ++c) {
        const double w = g.ColWidth(c);
        setColumnHidden(c, w <= 0);
        if (w <= 0) continue;
        const int left = ToPixels(edge);
        edge += w;
        setColumnWidth(c, std::max(ToPixels(edge) - left, 1));
    }
    if (fits_.empty()) return;
    auto headed = [&](const QString& h) {
        for (int c = 0; c < model_.columnCount(); ++c)
            if (!isColumnHidden(c) && model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == h) return c;
        return -1;
    };
    int last = -1;
    for (int c = 0; c < model_.columnCount(); ++c)
        if (!isColumnHidden(c)) last = c;
    std::vector<int> fitted;
    for (const Fit& f : fits_)
        if (int c = headed(f.header); c >= 0) fitted.push_back(c);
    // The others give what they have above a narrow minimum, each in
    // proportion to that; never the last column, which is stretched to the
    // grid's edge and grows by what the others give up.
    constexpr int kKeep = 60;
    for (const Fit& f : fits_) {
        const int fit = headed(f.header);
        if (fit < 0 || columnWidth(fit) >= f.width) continue;
        std::vector<int> donors;
        for (int c = 0; c < model_.columnCount(); ++c)
            if (!isColumnHidden(c) && c != last && std::find(fitted.begin(), fitted.end(), c) == fitted.end())
                donors.push_back(c);
        int spare = 0;
        for (int c : donors) spare += std::max(columnWidth(c) - kKeep, 0);
        const int take = std::min(f.width - columnWidth(fit), spare);
        if (take <= 0) continue;
        int taken = 0;
        for (size_t k = 0; k < donors.size(); ++k) {
            const int c = donors[k];
            const int room = std::max(columnWidth(c) - kKeep, 0);
            const int part = k + 1 == donors.size() ? take - taken
                                                    : std::min(room, static_cast<int>(int64_t(take) * room / spare));
            const int give = std::min(part, room);
            setColumnWidth(c, columnWidth(c) - give);
            taken += give;
        }
        if (fit != last) setColumnWidth(fit, columnWidth(fit) + taken);
    }
}

void QtGridView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    // Also called when the vertical scroll bar comes or goes.
    emit widthChanged(viewport()->width());
}

std::pair<int, int> QtGridView::cellAt(const QPoint& p) const {
    const QModelIndex i = indexAt(p);
    if (i.isValid()) return {i.row() + 1, i.column()};
    return {0, std::max(columnAt(p.x()), 0)};
}

// The grid model plays the control's own part (a press makes the cell
// current before MouseDown runs); the view only tells it where.
void QtGridView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    afterDoubleClick_ = false;
    const auto [row, col] = cellAt(e->position().toPoint());
    Grid& g = model_.grid();
    g.userMouseDown(row, col, ButtonCode(e->button()), ShiftCode(e->modifiers()));
    // The keys move on from the cell the press made current.
    if (g.Row >= 1 && g.Row <= model_.rowCount())
        selectionModel()->setCurrentIndex(model_.index(g.Row - 1, std::max(g.Col, 0)), QItemSelectionModel::NoUpdate);
}

void QtGridView::mouseReleaseEvent(QMouseEvent* e) {
    Grid& g = model_.grid();
    const auto [row, col] = cellAt(e->position().toPoint());
    g.userMouseUp(row, col, ButtonCode(e->button()), ShiftCode(e->modifiers()));
    // The release that ends a double click is no new click.
    if (!afterDoubleClick_ && g.Enabled() && g.Click) g.Click();
    afterDoubleClick_ = false;
}

void QtGridView::mouseDoubleClickEvent(QMouseEvent* e) {
    Grid& g = model_.grid();
    if (!g.Enabled()) return;
    const auto [row, col] = cellAt(e->position().toPoint());
    g.MouseRow = row;
    g.MouseCol = col;
    afterDoubleClick_ = true;
    if (g.DblClick) g.DblClick();
}

void QtGridView::keyPressEvent(QKeyEvent* e) {
    Grid& g = model_.grid();
    const QString t = e->text();
    if (g.Enabled() && g.KeyPress && !t.isEmpty() && t.at(0).unicode() < 256) {
        int key = t.at(0).unicode();
        g.KeyPress(key);
        return;
    }
    // Moving keys make the cell they reach the current one.
    QTableView::keyPressEvent(e);
    const QModelIndex cur = currentIndex();
    if (!g.Enabled() || !cur.isValid() || cur.row() + 1 == g.Row) return;
    g.setRow(cur.row() + 1);
    g.setCol(cur.column());
    emit currentMoved(g.Row);
}

bool QtGridView::eventFilter(QObject* watched, QEvent* e) {
    if (watched != horizontalHeader()->viewport()) return QTableView::eventFilter(watched, e);
    Grid& g = model_.grid();
    if (!g.Enabled()) return false;
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        const int col = horizontalHeader()->logicalIndexAt(me->position().toPoint());
        const int b = ButtonCode(me->button()), s = ShiftCode(me->modifiers());
        if (e->type() == QEvent::MouseButtonPress) {
            g.userMouseDown(0, std::max(col, 0), b, s);
        } else {
            g.userMouseUp(0, std::max(col, 0), b, s);
            if (g.Click) g.Click();
        }
    }
    return false;  // the header still resizes columns
}

}  // namespace quillon::ui::qt
