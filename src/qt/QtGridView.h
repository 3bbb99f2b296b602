#pragma once
// The item grid widget: mouse and key input go to the grid model's events
// as the flex grid raises them; header clicks are clicks on row 0.
#include <QTableView>
#include <utility>
#include <vector>

#include "qt/QtGridModel.h"

namespace quillon::ui::qt {

class QtGridView : public QTableView {
    Q_OBJECT
public:
    QtGridView(QtGridModel& model, QWidget* parent = nullptr);

    // Column widths (twips) and hidden columns from the grid.
    void applyColumns();
    // The column headed `header` is kept wide enough for each of `texts`,
    // taking the room from the widest other column while that can spare it.
    void keepFitting(const QString& header, const QStringList& texts);

signals:
    // The width the columns share (the viewport's), in pixels, has changed.
    void widthChanged(int pixels);
    // The keys have moved the current cell to data row `row`.
    void currentMoved(int row);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QtGridModel& model_;
    bool afterDoubleClick_ = false;
    int columnBeforeReset_ = -1;
    // The current cell to the grid's current row after the model caught up
    // (in `column`, else the first shown one); the keys go on from there.
    // `afterAppend`: the model told of appended rows, not rebuilt.
    void followGridRow(int column, bool afterAppend);
    struct Fit {
        QString header;
        int width = 0;  // pixels
    };
    std::vector<Fit> fits_;
    // The grid row (0 off the data rows) and column under a viewport point.
    [[nodiscard]] std::pair<int, int> cellAt(const QPoint& viewportPos) const;
};

}  // namespace quillon::ui::qt
