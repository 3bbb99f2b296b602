// Pictures of the main window on a sample store, while loading and after,
// checked where painting matters: marked rows and unloaded folders.
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <optional>
#include <set>

#include "QtSampleStore.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// The environment variable wins over the folder in the build directory. mkpath also creates
// missing parents and succeeds on an existing folder, so this can be called for each picture;
// saving an image would not create the folder itself.
QString ShotDir() {
    const QString dir = qEnvironmentVariableIsSet("QUILLON_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("QUILLON_SCREENSHOT_DIR")
                            : QStringLiteral(QUILLON_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Whether some pixel inside `r` has exactly colour `c`.
bool HasPixel(const QImage& img, const QRect& r, const QColor& c) {
    // Clipping keeps pixelColor inside the image. A rectangle wholly outside gives an empty area,
    // so the loops do not run and the answer is false.
    const QRect in = r.intersected(img.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            if (img.pixelColor(x, y).rgb() == c.rgb()) return true;
    return false;
}

// Holds the sample store and a window on it. The store is declared first and so outlives the
// window. The rectangles are in window coordinates and are used directly as image pixels, which
// requires a device pixel ratio of 1.
struct QtScreenshot : ::testing::Test {
    SampleStore store{300};
    QtMaildirWindow f;

    // A node's row in the tree, in window coordinates.
    [[nodiscard]] QRect nodeRect(ui::TreeNode& n) const {
        const QRect r = f.tree().visualRect(f.indexOf(n));
        return QRect(f.tree().viewport()->mapTo(&f.win(), r.topLeft()), r.size());
    }
    [[nodiscard]] QRect cellRect(int row, int col) const {
        // Rows count from 1 here and from 0 in the model, so row 1 is model row 0; the column is
        // passed on unchanged.
        const QRect r = f.grid().visualRect(f.gridModel().index(row - 1, col));
        return QRect(f.grid().viewport()->mapTo(&f.win(), r.topLeft()), r.size());
    }
};

TEST_F(QtScreenshot, MainWindowWhileLoadingAndWithMarkedRows) {
    ASSERT_TRUE(store.ok());
    f.create(store.root());
    f.win().resize(1180, 700);
    f.program->pump.intervalMs = 0;
    const QColor unloaded(150, 150, 255);

    // Part way through the loading run: some folders loaded, some not.
    std::optional<QImage> loading;
    std::string loadedName, unloadedName;
    QTimer poll;
    // Runs from the event loop while load() is still busy, the only time a half loaded tree can be
    // pictured. It returns without a picture until the window shows at least 20 rows and both
    // kinds of folder are present, and does nothing once one is taken.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto& w = f.w();
        if (loading || !f.win().isVisible() || f.viewRows() < 20) return;
        ui::TreeNode *done = nullptr, *waiting = nullptr;
        for (int i = 1; i <= w.trvFolders.Count(); ++i) {
            ui::TreeNode& n = w.trvFolders.Nodes(i);
            const FolderRecord& rec = w.cache.RecordOf(n);
            // Keeps only folders directly below a top-level node. The parent is tested for null
            // before its own parent is asked for.
            if (!rec.Folder || n.Parent() == nullptr || n.Parent()->Parent() != nullptr) continue;
            // The first loaded folder is kept, while waiting is overwritten and ends up as the
            // last unloaded one that already has the unloaded colour.
            if (rec.Loaded && !done) done = &n;
            if (!rec.Loaded && n.ForeColor() == w.cache.UnloadedFolderColour) waiting = &n;
        }
        if (!done || !waiting) return;
        QApplication::processEvents();
        loading = f.win().grab().toImage();
        EXPECT_TRUE(HasPixel(*loading, nodeRect(*waiting), unloaded)) << waiting->Text();
        EXPECT_FALSE(HasPixel(*loading, nodeRect(*done), unloaded)) << done->Text();
        loadedName = done->Text();
        unloadedName = waiting->Text();
    });
    poll.start(0);
    // Set before load(), so that a box raised during loading is answered and cannot hold up the
    // test; reset afterwards.
    f.program->box.autoAnswer = ui::vbOK;
    f.program->load();
    f.program->box.autoAnswer.reset();
    poll.stop();
    ASSERT_TRUE(loading) << "no picture while loading";
    EXPECT_TRUE(loading->save(ShotDir() + "/main-window-loading.png", "PNG"));
    auto& w = f.w();
    ASSERT_TRUE(w.cache.AllFoldersLoaded);

    // All selected folders, Inbox and Archive/2023 marked, a subject filter.
    f.clickBox(w.chkShowAllFolders);
    ASSERT_EQ(w.chkShowAllFolders.Value(), 1);
    f.clickNodeCheck(f.node("Inbox"));
    ui::TreeNode& archive = f.node("Archive");
    // The row for 2023 is a child of Archive and has no place on screen to click until Archive is
    // open.
    f.tree().expand(f.indexOf(archive));
    ui::TreeNode& year = f.node("2023");
    f.clickNodeCheck(year);
    ASSERT_TRUE(f.node("Inbox").Checked());
    ASSERT_TRUE(year.Checked());
    f.clickBox(w.chkSelectSubject);
    ASSERT_TRUE(f.win().subjectEdit()->isEnabled());
    f.win().subjectEdit()->setFocus();
    QTest::keyClicks(f.win().subjectEdit(), "Re:");
    QTest::keyClick(f.win().subjectEdit(), Qt::Key_Return);
    f.clickHeader(f.column("Date"));
    QApplication::processEvents();

    const int subject = f.column("Subject"), folder = f.column("Folder");
    ASSERT_GT(folder, 1);
    int marked = 0, plain = 0, bold = 0;
    std::set<std::string> folders;
    // Column 1 holds "1" in a marked row. The conditional picks which of the two counters goes up,
    // so each row is counted exactly once.
    for (int r = 1; r <= f.viewRows(); ++r) {
        (f.cell(r, 1) == "1" ? marked : plain) += 1;
        if (w.grdItems.CellFontBoldAt(r, subject)) ++bold;
        folders.insert(f.cell(r, folder).toStdString());
    }
    ASSERT_GT(marked, 0);
    ASSERT_GT(plain, 0);
    EXPECT_GT(bold, 0);
    // Inbox and Archive/2023 were ticked, so the rows must come from exactly two folders.
    EXPECT_EQ(folders.size(), 2u);

    const QImage shot = f.win().grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The first marked and unmarked rows on screen, painted as such.
    std::optional<int> markedRow, plainRow;
    // Stops once both kinds are found, or at the first row whose subject cell is not wholly in
    // view, since a cell off screen has no pixels to test.
    for (int r = 1; r <= f.viewRows() && (!markedRow || !plainRow); ++r) {
        if (!f.grid().viewport()->rect().contains(f.grid().visualRect(f.gridModel().index(r - 1, subject)))) break;
        // A reference, so the assignment below fills markedRow or plainRow itself; later rows of
        // the same kind leave it alone.
        auto& slot = f.cell(r, 1) == "1" ? markedRow : plainRow;
        if (!slot) slot = r;
    }
    ASSERT_TRUE(markedRow && plainRow);
    // One pixel in from the corner, to read the cell's background and not its text.
    const QPoint inMarked = cellRect(*markedRow, subject).topLeft() + QPoint(1, 1);
    const QPoint inPlain = cellRect(*plainRow, subject).topLeft() + QPoint(1, 1);
    EXPECT_EQ(shot.pixelColor(inMarked), QColor(0, 255, 255));
    EXPECT_EQ(shot.pixelColor(inPlain), QColor(255, 255, 255));
    EXPECT_TRUE(shot.save(ShotDir() + "/main-window.png", "PNG"));
}

}  // namespace
