/*
 * Mirrors a frmMessageBox model in a small titled window with one centred label. Changes to the
 * model's window or label call sync, which copies the whole state again. The model must outlive
 * this widget, whose destructor unhooks the callbacks.
 */
#include "qt/QtWaitWindow.h"

#include <QVBoxLayout>

namespace quillon::ui::qt {

QtWaitWindow::QtWaitWindow(frmMessageBox& model, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(model),
      label_(new QLabel(this)) {
    setObjectName("frmMessageBox");
    setWindowTitle(QStringLiteral("Quillon"));
    label_->setAlignment(Qt::AlignCenter);
    // A caption that looks like markup is shown as written.
    label_->setTextFormat(Qt::PlainText);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 18, 24, 18);
    lay->addWidget(label_);
    setMinimumSize(280, 110);
    // Not on screen until the logic shows it.
    model_.window.setVisible(false);
    model_.window.onChanged = [this] { sync(); };
    model_.Label1.onChanged = [this] { sync(); };
    sync();
}

QtWaitWindow::~QtWaitWindow() {
    model_.window.onChanged = nullptr;
    model_.Label1.onChanged = nullptr;
}

void QtWaitWindow::sync() {
    QString t = QString::fromStdString(model_.Label1.Caption());
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    label_->setText(t);
    // Being visible is not enough: the model must also be loaded.
    const bool show = model_.window.Visible() && model_.Loaded;
    if (show != isVisible()) setVisible(show);
}

}  // namespace quillon::ui::qt
