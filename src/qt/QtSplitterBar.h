#pragma once
// A thin bar between two panes; its mouse events go to the PictureBox
// model in twips, relative to the bar's place in the model. While the
// button is held a line shows where the bar goes; the panes follow the
// model once the logic resizes them on release.
#include <QPointer>
#include <QWidget>

#include "ui/Control.h"

namespace quillon::ui::qt {

class QtSplitterBar : public QWidget {
    Q_OBJECT
public:
    QtSplitterBar(PictureBox& bar, QWidget* parent = nullptr);

    [[nodiscard]] bool dragging() const { return dragging_; }
    // Where the bar is drawn now, in the parent's coordinates: the line's
    // place during a drag, else the bar's own.
    [[nodiscard]] QRect shownGeometry() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PictureBox& bar_;
    bool dragging_ = false;
    double pressX_ = 0;       // global pointer x at the press, pixels
    double leftAtPress_ = 0;  // the model bar's Left then, twips
    QPointer<QWidget> line_;
    void placeLine();
};

}  // namespace quillon::ui::qt
