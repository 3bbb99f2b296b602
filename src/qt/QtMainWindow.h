#pragma once
// The main window's widgets over the window's control models: every widget
// mirrors its model, user input goes into the model and raises its handlers.
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <map>

#include "app/frmRemoveItems.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace quillon::ui::qt {

class QtFolderTreeView;
class QtGridModel;
class QtGridView;
class QtSplitterBar;
class QtTreeModel;

class QtMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QtMainWindow(frmRemoveItems& w, QWidget* parent = nullptr);
    ~QtMainWindow() override;

    // The widgets, for tests and tools.
    [[nodiscard]] QtFolderTreeView* treeView() const { return treeView_; }
    [[nodiscard]] QtTreeModel* treeModel() const { return treeModel_; }
    [[nodiscard]] QtGridView* gridView() const { return gridView_; }
    [[nodiscard]] QtGridModel* gridModel() const { return gridModel_; }
    [[nodiscard]] QLabel* folderLabel() const { return folderLabel_; }
    [[nodiscard]] QCheckBox* checkBox(const CheckBox& model) const;
    [[nodiscard]] QAction* action(const MenuItem& model) const;
    [[nodiscard]] QPushButton* cleanButton() const { return cleanButton_; }
    [[nodiscard]] QDateEdit* dateEdit() const { return dateEdit_; }
    [[nodiscard]] QLineEdit* subjectEdit() const { return subjectEdit_; }
    [[nodiscard]] QLabel* statusPanel(int i) const { return i == 1 ? status1_ : status2_; }
    [[nodiscard]] QProgressBar* progressBar() const { return progress_; }
    // Shows the run's progress now if an update of the bar is waiting.
    void flushProgress();
    [[nodiscard]] QtSplitterBar* splitterBar(int i) const { return i == 1 ? slider1_ : slider2_; }
    [[nodiscard]] QWidget* optionsPane() const { return rightPane_; }
    // File > Add IMAP Account...: shown once the program gives it a handler.
    void setAddAccountHandler(std::function<void()> handler);
    [[nodiscard]] QAction* addAccountAction() const { return addAccount_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class InputGate;
    frmRemoveItems& w;
    InputGate* gate_ = nullptr;
    QtTreeModel* treeModel_ = nullptr;
    QtFolderTreeView* treeView_ = nullptr;
    QtGridModel* gridModel_ = nullptr;
    QtGridView* gridView_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QFrame* optionsFrame_ = nullptr;
    QPushButton* cleanButton_ = nullptr;
    QDateEdit* dateEdit_ = nullptr;
    QLineEdit* subjectEdit_ = nullptr;
    QLabel *status1_ = nullptr, *status2_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QElapsedTimer progressClock_;  // since the bar last showed a new value
    int64_t progressShownDone_ = 0;
    bool progressPending_ = false;
    static constexpr int kProgressMs = 50;
    QWidget *middle_ = nullptr, *rightPane_ = nullptr;
    QtSplitterBar *slider1_ = nullptr, *slider2_ = nullptr;
    std::map<const CheckBox*, QCheckBox*> boxes_;
    std::map<const MenuItem*, QAction*> actions_;
    QAction* addAccount_ = nullptr;
    std::function<void()> onAddAccount_;
    std::vector<Control*> bound_;
    bool syncing_ = false;
    bool treeShown_ = true;
    bool formSyncing_ = false;  // the form model follows the window: no resize back
    double formWidth_ = 0;      // the form's width the window last took or gave

    void buildMenus();
    QWidget* buildOptions();
    QCheckBox* addBox(CheckBox& model, QWidget* parent);
    QLabel* addCaption(Label& model, QWidget* parent);
    // Mirrors the common properties, then runs `more`.
    void bind(Control& model, QWidget* widget, std::function<void()> more = {});
    // Qt moves the focus on when the widget holding it is disabled; the
    // logic switches controls off for a moment (the grid while it is
    // repainted), so the focus goes back when its widget is on again and
    // nobody has moved it since.
    void setEnabledKeepingFocus(QWidget* widget, bool on);
    QPointer<QWidget> focusParked_, focusMovedTo_;
    void bindAction(MenuItem& model, QAction* a, const QKeySequence& shortcut = {});
    void applyForm();
    // The width the window can take of `pixels`: no narrower than its
    // panes allow, no wider than the screen leaves room for.
    [[nodiscard]] int achievableWidth(int pixels) const;
    // The models take the panes' real places (the layout and the user's
    // resizing move them).
    void followGeometry();
    void scheduleFollow();
    bool followPending_ = false;
    // Lets events other than the user's run until the window system has put
    // the newly shown window on screen and it is painted there.
    void awaitExposed();
    static constexpr int kExposeWaitMs = 250;
    void showProgress();
    void applyProgress();
    void updateSortIndicator();
    void gridWidthChanged(int pixels);
    void validate(Control& model, std::function<void(bool&)>& handler, QWidget* widget);
};

}  // namespace quillon::ui::qt
