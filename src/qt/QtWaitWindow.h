#pragma once
// The small wait window shown while attaching and building the tree.
#include <QLabel>
#include <QWidget>

#include "support/frmMessageBox.h"

namespace quillon::ui::qt {

class QtWaitWindow : public QWidget {
    Q_OBJECT
public:
    explicit QtWaitWindow(frmMessageBox& model, QWidget* parent = nullptr);
    ~QtWaitWindow() override;
    [[nodiscard]] QString text() const { return label_->text(); }

private:
    frmMessageBox& model_;
    QLabel* label_;
    void sync();
};

}  // namespace quillon::ui::qt
