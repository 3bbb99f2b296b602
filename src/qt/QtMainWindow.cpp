#include "qt/QtMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <climits>
#include <memory>

#include "qt/QtConvert.h"
#include "qt/QtFolderTreeView.h"
#include "qt/QtGridModel.h"
#include "qt/QtGridView.h"
#include "qt/QtSplitterBar.h"
#include "qt/QtTreeModel.h"

namespace quillon::ui::qt {
namespace {
constexpr int kProgressWidth = 220;  // at most, unless its text needs more
QString Text(const std::string& s) {
    QString t = QString::fromStdString(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}
QDate ToQDate(VbDate d) {
    int y = 0, m = 0, day = 0;
    SplitDate(d, y, m, day);
    return QDate(y, m, day);
}
QFrame* Separator(QWidget* parent, int index) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Line1(%1)").arg(index));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
// Validate runs when the focus moves on inside the window, not when a box
// or the calendar takes it for a while.
bool MovesOn(Qt::FocusReason r) {
    return r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason ||
           r == Qt::ShortcutFocusReason || r == Qt::OtherFocusReason;
}
}  // namespace

// While the logic has the window disabled (rows being built) user input to
// it is dropped, as a disabled window drops it; the look and the focus stay.
// While a Validate handler runs, input is held and delivered after it, in
// order: the click whose press moved the focus keeps its release.
class QtMainWindow::InputGate : public QObject {
public:
    explicit InputGate(QtMainWindow& win) : QObject(&win), win_(win) { qApp->installEventFilter(this); }
    ~InputGate() override { qApp->removeEventFilter(this); }

    void hold() { ++holding_; }
    void release() {
        if (--holding_ > 0) return;
        auto held = std::move(held_);
        held_.clear();
        for (auto& h : held)
            if (h.to) QCoreApplication::postEvent(h.to, h.event.release());
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        const QEvent::Type t = e->type();
        const bool press = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
        const bool input = press || t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ||
                           t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::Wheel ||
                           t == QEvent::ContextMenu;
        if (!input || !obj->isWidgetType() || static_cast<QWidget*>(obj)->window() != &win_) return false;
        if (holding_ > 0) {
            if (t != QEvent::MouseMove) held_.push_back({obj, std::unique_ptr<QEvent>(e->clone())});
            return true;
        }
        if (!win_.w.form.Enabled()) {
            if (press) droppedPress_ = true;
            return true;
        }
        if (t == QEvent::MouseButtonRelease && droppedPress_) {
            // The press went nowhere; neither does its release.
            droppedPress_ = false;
            return true;
        }
        if (press) droppedPress_ = false;
        return false;
    }

private:
    struct Held {
        QPointer<QObject> to;
        std::unique_ptr<QEvent> event;
    };
    QtMainWindow& win_;
    int holding_ = 0;
    bool droppedPress_ = false;
    std::vector<Held> held_;
};

QtMainWindow::QtMainWindow(frmRemoveItems& w, QWidget* parent) : QMainWindow(parent), w(w) {
    setObjectName("frmRemoveItems");
    // Hidden until the start-up shows it.
    w.form.setVisible(false);

    buildMenus();
    w.chooseExportFile = [this] {
        return QFileDialog::getSaveFileName(this, "Export Selection", "selection.csv", "CSV files (*.csv)")
            .toStdString();
    };
    w.chooseStoreFolder = [this] {
        return QFileDialog::getExistingDirectory(this, "Open Store", QString(), QFileDialog::ShowDirsOnly)
            .toStdString();
    };

    // The folder caption above the grid and the options; below it the tree,
    // the first bar, the grid, the second bar and the options.
    auto* central = new QWidget(this);
    auto* cells = new QGridLayout(central);
    cells->setContentsMargins(4, 4, 4, 0);
    cells->setHorizontalSpacing(0);
    cells->setVerticalSpacing(4);
    cells->setColumnStretch(2, 1);
    cells->setRowStretch(1, 1);
    auto add = [cells](QWidget* widget, int column) { cells->addWidget(widget, 1, column); };

    treeModel_ = new QtTreeModel(w.trvFolders, this);
    treeView_ = new QtFolderTreeView(*treeModel_, central);
    treeView_->setObjectName("trvFolders");
    treeView_->setFixedWidth(ToPixels(w.trvFolders.Width()));
    add(treeView_, 0);

    slider1_ = new QtSplitterBar(w.picSlider, central);
    add(slider1_, 1);

    auto* middle = new QWidget(central);
    middle_ = middle;
    auto* midLay = new QVBoxLayout(middle);
    midLay->setContentsMargins(0, 0, 0, 0);
    midLay->setSpacing(0);
    // 75 twips in from the grid's left edge, out to the options' right edge.
    auto* caption = new QWidget(central);
    auto* capLay = new QHBoxLayout(caption);
    capLay->setContentsMargins(ToPixels(75), 0, 0, 0);
    folderLabel_ = new QLabel(caption);
    folderLabel_->setObjectName("lblCurrentFolder");
    folderLabel_->setTextFormat(Qt::PlainText);
    folderLabel_->setFrameShape(QFrame::StyledPanel);
    folderLabel_->setFrameShadow(QFrame::Sunken);
    folderLabel_->setContentsMargins(4, 2, 4, 2);
    // A long folder name must not hold the grid wider than the bars put it.
    folderLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    capLay->addWidget(folderLabel_);
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cells->addWidget(caption, 0, 2, 1, 3);
    gridModel_ = new QtGridModel(w.grdItems, this);
    gridView_ = new QtGridView(*gridModel_, middle);
    gridView_->setObjectName("grdItems");
    // The bars may take the grid down to nothing.
    gridView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    gridView_->horizontalHeader()->setSortIndicatorShown(true);
    {
        // Every type name the Type column can show fits in it.
        QStringList types;
        for (int c : {26, 40, 42, 43, 44, 48, 49, 53, 55, 69})
            types << QString::fromStdString(GridRows::Get_Type_Name(static_cast<int16_t>(c)));
        gridView_->keepFitting(QStringLiteral("Type"), types);
        gridView_->keepFitting(QStringLiteral("Date"), {QStringLiteral("0000-00-00")});
    }
    connect(gridView_, &QtGridView::currentMoved, this, [this](int row) {
        // The row the keys reach is the one Enter opens.
        this->w.gridState.ActionRow = row;
    });
    midLay->addWidget(gridView_, 1);
    // The columns share the width the grid really has, not its designed one.
    connect(gridView_, &QtGridView::widthChanged, this, [this](int px) { gridWidthChanged(px); });
    add(middle, 2);

    slider2_ = new QtSplitterBar(w.picSlider2, central);
    add(slider2_, 3);

    auto* right = new QWidget(central);
    rightPane_ = right;
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    rightLay->setSpacing(6);
    rightLay->addWidget(buildOptions(), 1);
    cleanButton_ = new QPushButton(right);
    cleanButton_->setObjectName("cmdRun");
    connect(cleanButton_, &QPushButton::clicked, this, [this] { this->w.cmdRun.userClick(); });
    rightLay->addWidget(cleanButton_);
    right->setFixedWidth(ToPixels(w.frmOptions.Width()));
    add(right, 4);
    setCentralWidget(central);

    // The two panels are the status bar control; the progress bar beside
    // them keeps its own look when the logic disables the control.
    auto* panels = new QWidget(this);
    auto* panelLay = new QHBoxLayout(panels);
    panelLay->setContentsMargins(0, 0, 0, 0);
    panelLay->setSpacing(4);
    status1_ = new QLabel(panels);
    status2_ = new QLabel(panels);
    status1_->setObjectName("sbStatusBar.Panel1");
    status2_->setObjectName("sbStatusBar.Panel2");
    for (QLabel* l : {status1_, status2_}) {
        l->setTextFormat(Qt::PlainText);
        l->setFrameShape(QFrame::StyledPanel);
        l->setFrameShadow(QFrame::Sunken);
    }
    panelLay->addWidget(status1_, 3);
    panelLay->addWidget(status2_, 2);
    statusBar()->addWidget(panels, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setFormat(QStringLiteral("%v of %m"));
    progress_->setMaximumWidth(kProgressWidth);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);
    statusBar()->setSizeGripEnabled(true);
    w.host.progress.onChanged = [this] { showProgress(); };

    // Model to widget.
    bind(w.trvFolders, treeView_, [this] {
        // The tree is hidden while it is built; shown again, it takes the focus.
        if (this->w.trvFolders.Visible() && !treeShown_ && isVisible()) treeView_->setFocus(Qt::OtherFocusReason);
        treeShown_ = this->w.trvFolders.Visible();
        QPalette p = treeView_->palette();
        p.setColor(QPalette::Base, ToQColor(this->w.trvFolders.BackColor(), QPalette()));
        treeView_->setPalette(p);
        treeView_->setFixedWidth(std::max(ToPixels(this->w.trvFolders.Width()), 0));
    });
    bind(w.grdItems, gridView_);
    bind(w.lblCurrentFolder, folderLabel_, [this] { folderLabel_->setText(Text(this->w.lblCurrentFolder.Caption())); });
    bind(w.picSlider, slider1_, [this] { slider1_->setFixedWidth(std::max(ToPixels(this->w.picSlider.Width()), 4)); });
    bind(w.picSlider2, slider2_,
         [this] { slider2_->setFixedWidth(std::max(ToPixels(this->w.picSlider2.Width()), 4)); });
    bind(w.cmdRun, cleanButton_, [this] { cleanButton_->setText(Text(this->w.cmdRun.Caption())); });
    bind(w.sbStatusBar, panels, [this] {
        status1_->setText(Text(this->w.sbStatusBar.Panel(1)));
        status2_->setText(Text(this->w.sbStatusBar.Panel(2)));
    });
    resize(ToPixels(w.form.Width()), ToPixels(w.form.Height()));
    formWidth_ = w.form.Width();
    w.form.onChanged = [this] { applyForm(); };
    bound_.push_back(&w.form);

    // The models follow where the layout and the user put the panes.
    for (QWidget* pane : {static_cast<QWidget*>(slider1_), middle_, static_cast<QWidget*>(slider2_), rightPane_})
        pane->installEventFilter(this);
    gate_ = new InputGate(*this);

    QHeaderView* header = gridView_->horizontalHeader();
    connect(gridModel_, &QAbstractItemModel::modelReset, this, [this] { updateSortIndicator(); });
    connect(gridModel_, &QAbstractItemModel::layoutChanged, this, [this] { updateSortIndicator(); });
    connect(gridModel_, &QAbstractItemModel::dataChanged, this, [this] { updateSortIndicator(); });
    connect(gridModel_, &QAbstractItemModel::headerDataChanged, this, [this] { updateSortIndicator(); });
    // The header flips its arrow on a click by itself: the logic says where it goes.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { updateSortIndicator(); }); });

    for (Control* c : bound_) c->onChanged();
    updateSortIndicator();
}

QtMainWindow::~QtMainWindow() {
    for (Control* c : bound_) c->onChanged = nullptr;
    w.host.progress.onChanged = nullptr;
}

void QtMainWindow::applyForm() {
    if (formSyncing_) return;
    setWindowTitle(Text(w.form.Caption()));
    // Only a new width from the logic sizes the window.
    const int want = ToPixels(w.form.Width());
    if (w.form.Width() != formWidth_ && want != width()) {
        const int got = achievableWidth(want);
        // The handler that asked goes on with its own sums: the panes' new
        // places reach the models after it.
        formSyncing_ = true;
        if (got != width()) resize(got, height());
        // Read back, the model says what the window took.
        if (got != want) w.form.setWidth(ToTwips(got));
        formSyncing_ = false;
        formWidth_ = w.form.Width();
        scheduleFollow();
    }
    if (w.form.Visible() != isVisible()) {
        setVisible(w.form.Visible());
        if (isVisible()) {
            treeView_->setFocus(Qt::OtherFocusReason);
            awaitExposed();
        }
    }
}

void QtMainWindow::awaitExposed() {
    // The logic goes on to load items as soon as it has shown the window,
    // and lists the first folder before it lets events in again: the window
    // system puts the window on screen a little later, and until the window
    // is painted then, the user sees an empty frame. Waiting is bounded:
    // a window that is never exposed (another desktop) holds nothing up.
    QWindow* win = windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (win && !win->isExposed() && waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        if (!win->isExposed()) QThread::msleep(1);
    }
    if (win && win->isExposed()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int QtMainWindow::achievableWidth(int pixels) const {
    int wantPx = std::max(pixels, minimumSizeHint().width());
    if (wantPx > width() && isVisible()) {
        if (const QScreen* s = screen()) {
            const QRect avail = s->availableGeometry();
            const QRect frame = frameGeometry();
            const int room = avail.right() + 1 - frame.left() - (frame.width() - width());
            wantPx = std::min(wantPx, std::max(room, width()));
        }
    }
    return wantPx;
}

void QtMainWindow::followGeometry() {
    if (formSyncing_ || slider1_->dragging() || slider2_->dragging() || !isVisible()) return;
    formSyncing_ = true;
    auto follow = [](Control& c, int px, void (Control::*set)(double), double now) {
        if (ToPixels(now) != px) (c.*set)(ToTwips(px));
    };
    follow(w.form, width(), &Control::setWidth, w.form.Width());
    formWidth_ = w.form.Width();
    follow(w.picSlider, slider1_->x(), &Control::setLeft, w.picSlider.Left());
    follow(w.grdItems, middle_->x(), &Control::setLeft, w.grdItems.Left());
    follow(w.picSlider2, slider2_->x(), &Control::setLeft, w.picSlider2.Left());
    follow(w.frmOptions, rightPane_->x(), &Control::setLeft, w.frmOptions.Left());
    follow(w.cmdRun, rightPane_->x(), &Control::setLeft, w.cmdRun.Left());
    formSyncing_ = false;
}

void QtMainWindow::scheduleFollow() {
    if (followPending_) return;
    followPending_ = true;
    QTimer::singleShot(0, this, [this] {
        followPending_ = false;
        followGeometry();
    });
}

void QtMainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // The form takes the window's width at once, shown or not, so that a
    // later change of the form does not size the window back.
    if (!formSyncing_ && ToPixels(w.form.Width()) != width()) {
        formSyncing_ = true;
        w.form.setWidth(ToTwips(width()));
        formSyncing_ = false;
        formWidth_ = w.form.Width();
    }
    scheduleFollow();
}

void QtMainWindow::showProgress() {
    const auto& p = w.host.progress;
    if (p.Total <= 0) {
        progressPending_ = false;
        progress_->hide();
        progress_->reset();
        return;
    }
    // A new value repaints the bar at once, and with it every paint the
    // window has pending (the grid's new rows): a bar that moved less than a
    // twentieth of its length within kProgressMs waits; the latest value
    // follows on a timer, or before a message box opens.
    const bool small = (p.Done - progressShownDone_) * 20 < p.Total && p.Done < p.Total && p.Done >= progressShownDone_;
    if (progress_->isVisible() && small && progressClock_.isValid() && progressClock_.elapsed() < kProgressMs) {
        if (!progressPending_) {
            progressPending_ = true;
            QTimer::singleShot(kProgressMs, this, [this] { flushProgress(); });
        }
        return;
    }
    applyProgress();
}

void QtMainWindow::flushProgress() {
    if (progressPending_) applyProgress();
}

void QtMainWindow::applyProgress() {
    progressPending_ = false;
    const auto& p = w.host.progress;
    if (p.Total <= 0) return;
    progressClock_.start();
    progressShownDone_ = p.Done;
    // QProgressBar counts in int: very large runs are shown scaled.
    const int64_t scale = p.Total > INT_MAX ? p.Total / INT_MAX + 1 : 1;
    // The bar repaints itself at once when its text changes, and the whole
    // window with it (every row the grid has added since the last paint),
    // past the pump's bounded repaint rate: it is drawn with the rest at
    // the next paint instead.
    const bool shown = progress_->isVisible() && progress_->updatesEnabled();
    if (shown) progress_->setUpdatesEnabled(false);
    progress_->setRange(0, static_cast<int>(p.Total / scale));
    progress_->setValue(static_cast<int>(std::min(p.Done, p.Total) / scale));
    if (shown) progress_->setUpdatesEnabled(true);
    // Wide enough for the text at its longest, with a digit's room on either
    // side: a narrower bar breaks it onto a second line that is cut off.
    const QFontMetrics fm(progress_->font());
    const QString longest = progress_->format()
                                .replace(QStringLiteral("%v"), QString::number(progress_->maximum()))
                                .replace(QStringLiteral("%m"), QString::number(progress_->maximum()));
    const int need = fm.horizontalAdvance(longest) + 3 * fm.horizontalAdvance(QLatin1Char('0'));
    progress_->setMinimumWidth(need);
    progress_->setMaximumWidth(std::max(kProgressWidth, need));
    if (!progress_->isVisible()) progress_->show();
}

void QtMainWindow::updateSortIndicator() {
    QHeaderView* h = gridView_->horizontalHeader();
    const int col = w.gridUi.Get_Sort_Column(w.gridState.SortField);
    const bool shown = col > 0 && col < gridModel_->columnCount();
    if (h->isSortIndicatorShown() != shown) h->setSortIndicatorShown(shown);
    if (!shown) return;
    const Qt::SortOrder order = w.gridState.SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (h->sortIndicatorSection() != col || h->sortIndicatorOrder() != order) h->setSortIndicator(col, order);
}

void QtMainWindow::bind(Control& model, QWidget* widget, std::function<void()> more) {
    widget->setObjectName(QString::fromStdString(model.Name));
    model.onChanged = [this, &model, widget, more = std::move(more)] {
        syncing_ = true;
        setEnabledKeepingFocus(widget, model.Enabled());
        widget->setVisible(model.Visible());
        // Sent to the widget as an event even when it is the same text; the
        // grid's record changes every hundred items of a loading run.
        if (const QString tip = Text(model.ToolTipText()); tip != widget->toolTip()) widget->setToolTip(tip);
        if (more) more();
        syncing_ = false;
    };
    bound_.push_back(&model);
}

void QtMainWindow::setEnabledKeepingFocus(QWidget* widget, bool on) {
    QWidget* before = focusWidget();
    widget->setEnabled(on);
    if (!on) {
        QWidget* after = focusWidget();
        if (before && after != before && (before == widget || widget->isAncestorOf(before))) {
            if (!focusParked_) focusParked_ = before;
            focusMovedTo_ = after;
        }
        return;
    }
    if (!focusParked_) return;
    if (focusWidget() != focusMovedTo_) {
        focusParked_ = nullptr;  // the user has moved it
        return;
    }
    if (!focusParked_->isEnabled() || !focusParked_->isVisible()) return;
    QWidget* back = focusParked_;
    focusParked_ = nullptr;
    // Not a reason that validates the box the focus leaves.
    back->setFocus(Qt::ActiveWindowFocusReason);
}

void QtMainWindow::bindAction(MenuItem& model, QAction* a, const QKeySequence& shortcut) {
    a->setObjectName(QString::fromStdString(model.Name));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, [this, &model] {
        // A shortcut reaches the action even while the window takes no input.
        if (this->w.form.Enabled()) model.userClick();
    });
    model.onChanged = [&model, a] {
        a->setText(Text(model.Caption()));
        a->setEnabled(model.Enabled());
        a->setVisible(model.Visible());
    };
    actions_[&model] = a;
    bound_.push_back(&model);
}

void QtMainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QString());
    QMenu* help = menuBar()->addMenu(QString());
    file->setObjectName("mnuFile");
    help->setObjectName("mnuHelp");
    auto menuTitle = [this](MenuItem& m, QMenu* menu) {
        m.onChanged = [&m, menu] {
            menu->setTitle(Text(m.Caption()));
            menu->setEnabled(m.Enabled());
            menu->menuAction()->setVisible(m.Visible());
        };
        bound_.push_back(&m);
    };
    menuTitle(w.mnuFile, file);
    menuTitle(w.mnuHelp, help);
    bindAction(w.mnuOpenStore, file->addAction(QString()), QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    bindAction(w.mnuRefreshCurrent, file->addAction(QString()), QKeySequence(Qt::Key_F5));
    for (MenuItem* m : {&w.mnuRefresh, &w.mnuResetOptions, &w.mnuUnmark}) bindAction(*m, file->addAction(QString()));
    file->addSeparator();
    // Not one of the window's own menu entries: the program adds accounts.
    addAccount_ = file->addAction(tr("Add IMAP Account..."));
    addAccount_->setObjectName("mnuAddImapAccount");
    addAccount_->setVisible(false);
    connect(addAccount_, &QAction::triggered, this, [this] {
        if (this->w.form.Enabled() && onAddAccount_) onAddAccount_();
    });
    file->addSeparator();
    bindAction(w.mnuExportSelection, file->addAction(QString()));
    // No Ctrl+Z: the subject box takes it for its own typing.
    bindAction(w.mnuUndoLastClean, file->addAction(QString()));
    file->addSeparator();
    bindAction(w.mnuQuit, file->addAction(QString()), QKeySequence(Qt::CTRL | Qt::Key_Q));
    bindAction(w.mnuQuillonHelp, help->addAction(QString()), QKeySequence(Qt::Key_F1));
    bindAction(w.mnuOnlineHelp, help->addAction(QString()));
    help->addSeparator();
    bindAction(w.mnuAbout, help->addAction(QString()));
    bindAction(w.mnuWhatsThis, help->addAction(QString()));
}

void QtMainWindow::setAddAccountHandler(std::function<void()> handler) {
    onAddAccount_ = std::move(handler);
    addAccount_->setVisible(bool(onAddAccount_));
}

QCheckBox* QtMainWindow::addBox(CheckBox& model, QWidget* parent) {
    auto* b = new QCheckBox(parent);
    connect(b, &QCheckBox::clicked, this, [this, &model, b] {
        if (syncing_) return;
        model.userToggle();
        // The handler may have set the value back.
        syncing_ = true;
        b->setChecked(model.Value() == 1);
        syncing_ = false;
    });
    bind(model, b, [&model, b] {
        b->setText(Text(model.Caption()));
        b->setChecked(model.Value() == 1);
    });
    boxes_[&model] = b;
    return b;
}

QLabel* QtMainWindow::addCaption(Label& model, QWidget* parent) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    bind(model, l, [&model, l] { l->setText(Text(model.Caption())); });
    return l;
}

QWidget* QtMainWindow::buildOptions() {
    optionsFrame_ = new QFrame;
    optionsFrame_->setFrameShape(QFrame::StyledPanel);
    optionsFrame_->setFrameShadow(QFrame::Sunken);
    auto* lay = new QVBoxLayout(optionsFrame_);
    lay->setContentsMargins(8, 6, 8, 6);
    lay->setSpacing(2);
    QWidget* f = optionsFrame_;

    lay->addWidget(addCaption(w.lblScreenOptions, f));
    for (CheckBox* b : {&w.chkMarkSubFolders, &w.chkCollapseFolders, &w.chkShowAllFolders, &w.chkShowSelectedItems,
                        &w.chkShowUnselectedItems, &w.chkSelectByRow})
        lay->addWidget(addBox(*b, f));
    lay->addSpacing(3);
    lay->addWidget(Separator(f, 0));
    lay->addWidget(addCaption(w.lblProcessingOptions, f));
    for (CheckBox* b :
         {&w.chkTurbo, &w.chkPermanentDelete, &w.chkConfirmFolders, &w.chkConfirmItems, &w.chkDeleteFolders})
        lay->addWidget(addBox(*b, f));
    lay->addSpacing(3);
    lay->addWidget(Separator(f, 1));
    lay->addWidget(addCaption(w.lblFilterOptions, f));
    lay->addWidget(addBox(w.chkSelectUnread, f));
    lay->addWidget(addBox(w.chkSelectDate, f));

    dateEdit_ = new QDateEdit(f);
    dateEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit_->setCalendarPopup(true);
    dateEdit_->setMinimumDate(QDate(100, 1, 1));
    // The calendar popup is made when first opened (asking for it here
    // built a month view no one may look at before the window is shown):
    // its window is watched from then on, see eventFilter.
    dateEdit_->installEventFilter(this);
    connect(dateEdit_, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (syncing_ || !d.isValid()) return;
        const VbDate old = w.dtpCutoffDate.Value();
        w.dtpCutoffDate.setValue(MakeDate(d.year(), d.month(), d.day()) + (old - DateOnly(old)));
    });
    bind(w.dtpCutoffDate, dateEdit_, [this] {
        const QDate d = ToQDate(w.dtpCutoffDate.Value());
        if (d.isValid() && d != dateEdit_->date()) dateEdit_->setDate(d);
    });
    auto* dateRow = new QHBoxLayout;
    dateRow->setContentsMargins(20, 0, 0, 2);
    dateRow->addWidget(dateEdit_, 1);
    lay->addLayout(dateRow);

    lay->addWidget(addBox(w.chkSelectSubject, f));
    subjectEdit_ = new QLineEdit(f);
    subjectEdit_->installEventFilter(this);
    connect(subjectEdit_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!syncing_) w.txtSelectSubject.setText(t.toStdString());
    });
    connect(subjectEdit_, &QLineEdit::returnPressed, this, [this] {
        int key = 13;
        if (w.txtSelectSubject.Enabled() && w.txtSelectSubject.KeyPress) w.txtSelectSubject.KeyPress(key);
    });
    bind(w.txtSelectSubject, subjectEdit_, [this] {
        const QString t = QString::fromStdString(w.txtSelectSubject.Text());
        if (t != subjectEdit_->text()) subjectEdit_->setText(t);
        QPalette p = subjectEdit_->palette();
        p.setColor(QPalette::Base, ToQColor(w.txtSelectSubject.BackColor(), QPalette()));
        subjectEdit_->setPalette(p);
    });
    auto* subjRow = new QHBoxLayout;
    subjRow->setContentsMargins(20, 0, 0, 0);
    subjRow->addWidget(subjectEdit_, 1);
    lay->addLayout(subjRow);
    auto* matchRow = new QHBoxLayout;
    matchRow->setContentsMargins(20, 0, 0, 2);
    matchRow->addWidget(addBox(w.chkMatchCase, f));
    matchRow->addWidget(addBox(w.chkMatchWord, f));
    lay->addLayout(matchRow);

    lay->addWidget(addBox(w.chkSelectType, f));
    auto* types = new QGridLayout;
    types->setContentsMargins(20, 0, 0, 0);
    types->setHorizontalSpacing(6);
    types->setVerticalSpacing(2);
    // Three rows of two: Mail, Appointments / Notes, Contacts / Tasks, Journals.
    const int order[6][3] = {{43, 0, 0}, {26, 0, 1}, {44, 1, 0}, {40, 1, 1}, {48, 2, 0}, {42, 2, 1}};
    for (const auto& o : order) types->addWidget(addBox(*w.chkType(o[0]), f), o[1], o[2]);
    lay->addLayout(types);
    lay->addStretch(1);

    bind(w.frmOptions, optionsFrame_);
    return optionsFrame_;
}

void QtMainWindow::gridWidthChanged(int pixels) {
    const double twips = ToTwips(pixels);
    if (pixels <= 0 || twips == w.grdItems.Width()) return;
    w.grdItems.setWidth(twips);
    if (!w.Loaded) return;
    try {
        w.gridUi.Reset_Column_Widths();
    } catch (const std::exception& e) {
        w.es().Trap(e, "Reset_Column_Widths");
    }
}

QCheckBox* QtMainWindow::checkBox(const CheckBox& model) const {
    auto it = boxes_.find(&model);
    return it == boxes_.end() ? nullptr : it->second;
}

QAction* QtMainWindow::action(const MenuItem& model) const {
    auto it = actions_.find(&model);
    return it == actions_.end() ? nullptr : it->second;
}

void QtMainWindow::closeEvent(QCloseEvent* e) {
    // The logic decides; it hides the window when it unloads. A disabled
    // window cannot be closed (rows are being built).
    e->ignore();
    if (w.form.Enabled()) w.Close();
}

void QtMainWindow::validate(Control& model, std::function<void(bool&)>& handler, QWidget* widget) {
    if (!handler || !model.Enabled()) return;
    bool cancel = false;
    // Input that comes while the handler pumps waits for it to end.
    gate_->hold();
    struct Release {
        InputGate* gate;
        ~Release() { gate->release(); }
    } release{gate_};
    handler(cancel);
    if (cancel) QTimer::singleShot(0, widget, [widget] { widget->setFocus(Qt::OtherFocusReason); });
}

bool QtMainWindow::eventFilter(QObject* watched, QEvent* e) {
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
        (watched == slider1_ || watched == middle_ || watched == slider2_ || watched == rightPane_)) {
        scheduleFollow();
        return false;
    }
    if (watched == dateEdit_) {
        if (e->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(e)->child();
            if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow()) child->installEventFilter(this);
        } else if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            int code = VkCode(k->key());
            if (code && w.dtpCutoffDate.Enabled() && w.dtpCutoffDate.KeyDown)
                w.dtpCutoffDate.KeyDown(code, ShiftCode(k->modifiers()));
        } else if (e->type() == QEvent::FocusOut && MovesOn(static_cast<QFocusEvent*>(e)->reason())) {
            validate(w.dtpCutoffDate, w.dtpCutoffDate.Validate, dateEdit_);
        }
    } else if (watched == subjectEdit_) {
        if (e->type() == QEvent::FocusOut && MovesOn(static_cast<QFocusEvent*>(e)->reason()))
            validate(w.txtSelectSubject, w.txtSelectSubject.Validate, subjectEdit_);
    } else if (e->type() == QEvent::Hide && dateEdit_ && watched->parent() == dateEdit_ &&
               dateEdit_->calendarWidget()->window() == watched) {
        if (w.dtpCutoffDate.CloseUp)
            QTimer::singleShot(0, this, [this] {
                if (w.dtpCutoffDate.Enabled() && w.dtpCutoffDate.CloseUp) w.dtpCutoffDate.CloseUp();
            });
    }
    return QMainWindow::eventFilter(watched, e);
}

}  // namespace quillon::ui::qt
