/*
 * Shows a grid model in a Qt table view and passes Qt's mouse and key events to the grid's
 * handlers, with positions in twips. Events on cells come through the overridden event methods,
 * those on the header through an event filter. A press stores its cell in MouseRow and MouseCol
 * before the handler runs. The grid's row 0 is the header, so a view row is one less than its grid
 * row. While the grid is disabled, no handler is called.
 */
#include "ui/qt/QtGridView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include "ui/qt/QtConvert.h"

namespace quillon::ui::qt {

QtGridView::QtGridView(QtGridModel& model, QWidget* parent) : QTableView(parent), model_(model) {
    setModel(&model);
    // Marks are drawn as back colours by the logic; the view's own
    // selection would only hide them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setMinimumSectionSize(4);
    // Mouse events of a header go to its viewport, so the filter has to sit there and not on the
    // header itself.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(&model, &QtGridModel::columnsChanged, this, &QtGridView::applyColumns);
    connect(&model, &QtGridModel::redrawSwitched, this, [this](bool on) {
        setUpdatesEnabled(on);
        if (on) viewport()->update();
    });
    applyColumns();
}

void QtGridView::applyColumns() {
    Grid& g = model_.grid();
    // Rounded at the column edges, so that columns that fill the grid in
    // twips fill it in pixels too (no scroll bar for a pixel of rounding).
    double edge = 0;
    for (int c = 0; c < model_.columnCount(); ++c) {
        const double w = g.ColWidth(c);
        // A width of zero or less hides the column and leaves the running edge where it was.
        setColumnHidden(c, w <= 0);
        if (w <= 0) continue;
        const int left = ToPixels(edge);
        edge += w;
        setColumnWidth(c, std::max(ToPixels(edge) - left, 1));
    }
}

void QtGridView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    // Also called when the vertical scroll bar comes or goes.
    emit widthChanged(viewport()->width());
}

void QtGridView::setMouseCell(const QPoint& p) {
    Grid& g = model_.grid();
    const QModelIndex i = indexAt(p);
    // The first data row has view row 0 and gives MouseRow 1. A point below the last row gives 0,
    // the same as the header, with the column taken from x alone; right of the last column that is
    // -1, raised to 0.
    g.MouseRow = i.isValid() ? i.row() + 1 : 0;
    g.MouseCol = i.isValid() ? i.column() : std::max(columnAt(p.x()), 0);
}

// The base class is not called, so Qt's own press handling stays out of it. Focus is taken even
// when the grid is disabled.
void QtGridView::mousePressEvent(QMouseEvent* e) {
    Grid& g = model_.grid();
    setFocus(Qt::MouseFocusReason);
    afterDoubleClick_ = false;
    if (!g.Enabled()) return;
    const QPointF p = e->position();
    setMouseCell(p.toPoint());
    if (g.MouseDown) g.MouseDown(ButtonCode(e->button()), ShiftCode(e->modifiers()), ToTwips(p.x()), ToTwips(p.y()));
}

// MouseRow and MouseCol are left alone, so MouseUp and Click see the cell of the press even if the
// pointer has moved since.
void QtGridView::mouseReleaseEvent(QMouseEvent* e) {
    Grid& g = model_.grid();
    if (!g.Enabled()) return;
    const QPointF p = e->position();
    if (g.MouseUp) g.MouseUp(ButtonCode(e->button()), ShiftCode(e->modifiers()), ToTwips(p.x()), ToTwips(p.y()));
    // The release that ends a double click is no new click.
    if (!afterDoubleClick_ && g.Click) g.Click();
    afterDoubleClick_ = false;
}

// Qt sends this in place of the second press. The handlers thus run as MouseDown, MouseUp, Click,
// DblClick, MouseUp; the flag keeps a second Click from following.
void QtGridView::mouseDoubleClickEvent(QMouseEvent* e) {
    Grid& g = model_.grid();
    if (!g.Enabled()) return;
    setMouseCell(e->position().toPoint());
    afterDoubleClick_ = true;
    if (g.DblClick) g.DblClick();
}

void QtGridView::keyPressEvent(QKeyEvent* e) {
    Grid& g = model_.grid();
    const QString t = e->text();
    // Keys without text, such as the arrows, and characters from 256 up go on to the base class.
    if (g.Enabled() && g.KeyPress && !t.isEmpty() && t.at(0).unicode() < 256) {
        int key = t.at(0).unicode();
        g.KeyPress(key);
        return;
    }
    QTableView::keyPressEvent(e);  // scrolling keys
}

bool QtGridView::eventFilter(QObject* watched, QEvent* e) {
    if (watched != horizontalHeader()->viewport()) return QTableView::eventFilter(watched, e);
    Grid& g = model_.grid();
    if (!g.Enabled()) return false;
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPointF p = me->position();
        const int col = horizontalHeader()->logicalIndexAt(p.toPoint());
        const int b = ButtonCode(me->button()), s = ShiftCode(me->modifiers());
        if (e->type() == QEvent::MouseButtonPress) {
            g.MouseRow = 0;
            // Past the last column logicalIndexAt gives -1, which is stored as column 0.
            g.MouseCol = std::max(col, 0);
            if (g.MouseDown) g.MouseDown(b, s, ToTwips(p.x()), ToTwips(p.y()));
        } else {
            if (g.MouseUp) g.MouseUp(b, s, ToTwips(p.x()), ToTwips(p.y()));
            if (g.Click) g.Click();
        }
    }
    return false;  // the header still resizes columns
}

}  // namespace quillon::ui::qt
