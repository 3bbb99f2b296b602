#pragma once
// A thin bar between two panes; its mouse events go to the PictureBox
// model in twips, relative to the bar.
#include <QWidget>

#include "ui/Control.h"

namespace quillon::ui::qt {

class QtSplitterBar : public QWidget {
    Q_OBJECT
public:
    QtSplitterBar(PictureBox& bar, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PictureBox& bar_;
};

}  // namespace quillon::ui::qt
