/*
 * Writes a temporary mail store with a script and drives the real window over it with simulated
 * mouse events. A SampleStore has to stay alive while a QtMaildirWindow reads from its root(),
 * because the folder is removed with it. connector and program are null until create() or start()
 * has run, so the accessors and click helpers may be used only after that. The helpers turn a
 * node, check box or cell into a point inside the widget and click there, which leaves it to the
 * widget to decide what was hit.
 */
#pragma once
// The real Qt window over a sample Maildir written by make-sample-store,
// and helpers that click the real widgets where a user would.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "QtWindowFixture.h"
#include "qt/QtGridModel.h"
#include "qt/QtGridView.h"
#include "qt/QtItemViewer.h"
#include "qt/QtTreeModel.h"
#include "store/maildir/MaildirConnector.h"

namespace quillon::testkit {

// A sample store in a folder of its own, gone with the object.
class SampleStore {
public:
    // Runs the script and waits for it to end. Failure does not throw, so a test has to ask ok()
    // before it uses root().
    explicit SampleStore(int messages) {
        // Both paths are put in single quotes so that spaces in them survive the shell. For 200
        // messages the command reads '<source>/tools/make-sample-store' '<temp>/store' --messages
        // 200 >/dev/null, and error output still reaches the console.
        const std::string cmd = std::string("'" QUILLON_SOURCE_DIR "/tools/make-sample-store' '") +
                                dir_.path().toStdString() + "/store' --messages " + std::to_string(messages) +
                                " >/dev/null";
        // The folder is checked first, so the script is not run when no temporary folder could be
        // made.
        ok_ = dir_.isValid() && std::system(cmd.c_str()) == 0;
    }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::string root() const { return dir_.path().toStdString() + "/store"; }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// The program works on the connector, so it is declared after it and is destroyed before it.
struct QtMaildirWindow {
    std::shared_ptr<ui::qt::QtItemViewer> viewer = std::make_shared<ui::qt::QtItemViewer>();
    std::unique_ptr<maildir::MaildirConnector> connector;
    std::unique_ptr<ui::qt::QtProgram> program;

    // This body runs before the members are destroyed, so the viewer can still be asked for its
    // last window, if there was one.
    ~QtMaildirWindow() {
        if (viewer->lastWindow) viewer->lastWindow->close();
    }

    // Creates the program; start() runs Form_Load and the loading run.
    void create(const std::string& root) {
        connector = std::make_unique<maildir::MaildirConnector>(std::vector<std::string>{root}, viewer);
        program = std::make_unique<ui::qt::QtProgram>(*connector);
    }
    frmRemoveItems& start(const std::string& root) {
        create(root);
        // "All Folders Loaded" and other start-up boxes are not looked at here.
        program->box.autoAnswer = ui::vbOK;
        // The automatic answer is in force only during this call, since nobody is there to press a
        // button. It is reset right after, so that boxes raised later are left to the test.
        program->load();
        program->box.autoAnswer.reset();
        // Handles events still queued after loading, so that tests measure and click a settled
        // window.
        QApplication::processEvents();
        return w();
    }
    [[nodiscard]] frmRemoveItems& w() const { return *program->w; }
    [[nodiscard]] ui::qt::QtMainWindow& win() const { return *program->mainWindow; }
    [[nodiscard]] ui::qt::QtFolderTreeView& tree() const { return *win().treeView(); }
    [[nodiscard]] ui::qt::QtGridView& grid() const { return *win().gridView(); }
    [[nodiscard]] ui::qt::QtGridModel& gridModel() const { return *win().gridModel(); }

    // The node whose text starts with `name` followed by " - (".
    [[nodiscard]] ui::TreeNode& node(const std::string& name) const {
        // A match counts only at position 0, and the " - (" belongs to it: "Inbox" finds "Inbox -
        // (3)" but not "Inbox old - (3)".
        for (int i = 1; i <= w().trvFolders.Count(); ++i)
            if (w().trvFolders.Nodes(i).Text().rfind(name + " - (", 0) == 0) return w().trvFolders.Nodes(i);
        throw std::runtime_error("no node " + name);
    }
    [[nodiscard]] QModelIndex indexOf(ui::TreeNode& n) const { return win().treeModel()->indexOf(&n); }

    void clickNodeLabel(ui::TreeNode& n) const {
        const QModelIndex i = indexOf(n);
        // Scrolling comes before measuring, because the rectangles are in viewport coordinates and
        // change when the view scrolls.
        tree().scrollTo(i);
        const QRect r = tree().visualRect(i), c = tree().checkRect(i);
        // Aims 25 pixels right of the check box, but stays 2 pixels inside the row. With the box
        // ending at 40 and the row at 200 that is x = 65; with the row ending at 50 it is 48.
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {},
                          QPoint(std::min(c.right() + 25, r.right() - 2), r.center().y()));
    }
    void clickNodeCheck(ui::TreeNode& n) const {
        const QModelIndex i = indexOf(n);
        tree().scrollTo(i);
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, tree().checkRect(i).center());
    }
    void clickBox(const ui::CheckBox& model) const {
        QCheckBox* b = win().checkBox(model);
        // Clicks near the left edge, where the indicator is. The middle of a wide check box can
        // lie beyond its text, where a click does nothing.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }

    // Grid rows as the view shows them: data row r (1-based) is table row r - 1.
    [[nodiscard]] int viewRows() const { return gridModel().rowCount(); }
    // Returns -1 when no header has exactly this text.
    [[nodiscard]] int column(const QString& header) const {
        for (int c = 0; c < gridModel().columnCount(); ++c)
            if (gridModel().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == header) return c;
        return -1;
    }
    [[nodiscard]] QString cell(int row, int col) const {
        return gridModel().index(row - 1, col).data(Qt::DisplayRole).toString();
    }
    // A cell without a background of its own gives an invalid QColor.
    [[nodiscard]] QColor back(int row, int col) const {
        return gridModel().index(row - 1, col).data(Qt::BackgroundRole).value<QColor>();
    }
    [[nodiscard]] QPoint cellPoint(int row, int col) const {
        const QModelIndex i = gridModel().index(row - 1, col);
        grid().scrollTo(i);
        return grid().visualRect(i).center();
    }
    void clickCell(int row, int col, Qt::KeyboardModifiers mods = {}) const {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, mods, cellPoint(row, col));
    }
    // As the window system reports a double click: press, release, double click, release.
    void doubleClickCell(int row, int col) const {
        // The point is worked out once, so all four events land on the same spot even if the first
        // press moves the view.
        const QPoint p = cellPoint(row, col);
        QWidget* v = grid().viewport();
        QTest::mousePress(v, Qt::LeftButton, {}, p);
        QTest::mouseRelease(v, Qt::LeftButton, {}, p);
        QTest::mouseDClick(v, Qt::LeftButton, {}, p);
        QTest::mouseRelease(v, Qt::LeftButton, {}, p);
    }
    void clickHeader(int col) const {
        QHeaderView* h = grid().horizontalHeader();
        // The position takes horizontal scrolling into account. The middle of the section keeps
        // clear of its edges, where a press would start a resize: a section at 100 that is 60 wide
        // is clicked at 130.
        const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }
};

}  // namespace quillon::testkit
