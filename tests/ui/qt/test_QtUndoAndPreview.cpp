// Export Selection... and Undo Last Clean through the window's File menu:
// the CSV names what the run then moves, and Undo puts every file back.
#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "QtSampleStore.h"

using namespace quillon;
using namespace quillon::testkit;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends. Binary
// mode keeps the CRLF endings as written.
void Write(const fs::path& p, const std::string& subject, const std::string& date) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "From: Ann <ann@example.org>\r\nSubject: " << subject << "\r\nDate: " << date
                                       << "\r\n\r\nx\r\n";
}

// Directories are listed as well as files, so comparing two sets also notices a folder made or
// removed. File contents are not compared.
std::set<std::string> Files(const fs::path& root) {
    std::set<std::string> s;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        s.insert(it->path().lexically_relative(root).generic_string());
    return s;
}

TEST(QtUndoAndPreview, ExportThenCleanThenUndoFromTheFileMenu) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The journals and the CSV go in dir beside root, not under it, so they never show up in
    // Files(root).
    const fs::path dir = tmp.path().toStdString(), root = dir / "Postfach";
    // Journals of this test only.
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir / "state").string()));
    Write(root / ".Old/cur/1.one,U=7:2,FS", "first", "Tue, 1 Jan 2019 10:00:00 +0000");
    Write(root / ".Old/cur/2.two:2,RS", "second, with a comma", "Wed, 2 Jan 2019 10:00:00 +0000");
    Write(root / ".Old/new/3.three", "third", "Thu, 3 Jan 2019 10:00:00 +0000");
    // These must exist before the snapshot below, or a directory created by the run would make the
    // final comparison fail.
    for (const char* sub : {"cur", "new", "tmp"}) {
        fs::create_directories(root / sub);
        fs::create_directories(root / ".Trash" / sub);
        fs::create_directories(root / ".Old" / sub);
    }
    const std::set<std::string> before = Files(root);

    QtMaildirWindow f;
    f.start(root.string());
    frmRemoveItems& w = f.w();
    QAction* undo = f.win().action(w.mnuUndoLastClean);
    QAction* exportAction = f.win().action(w.mnuExportSelection);
    ASSERT_TRUE(undo && exportAction);
    EXPECT_FALSE(undo->isEnabled());

    f.clickNodeCheck(f.node("Old"));
    const fs::path csv = dir / "selection.csv";
    w.chooseExportFile = [&] { return csv.string(); };
    // This answer stays in force through the export and the cleaning run, until Undo needs a Yes.
    f.program->box.autoAnswer = ui::vbOK;
    exportAction->trigger();
    std::ifstream in(csv, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> lines;
    for (std::string l; std::getline(text, l);) lines.insert(l);
    // A header and three items. The set drops repeats, so 4 means four different lines.
    EXPECT_EQ(lines.size(), 4u) << text.str();
    // Read before the clean, while the file still has this path.
    const std::string size = std::to_string(fs::file_size(root / ".Old/cur/2.two:2,RS"));
    // getline splits at \n only, so the \r remains. The last field is the file name without its
    // ":2,RS" flags.
    EXPECT_TRUE(lines.count("Postfach,Old,2019-01-02,Ann,\"second, with a comma\"," + size + ",2.two\r")) << text.str();

    // Clean: the three go to Deleted Items.
    QTest::mouseClick(f.win().findChild<QPushButton*>("cmdRun"), Qt::LeftButton);
    QApplication::processEvents();
    // The moved file keeps its flags but loses ",U=7"; Undo has to bring that part back too.
    EXPECT_EQ(Files(root).count(".Trash/cur/1.one:2,FS"), 1u);
    EXPECT_NE(Files(root), before);
    // Triggering a disabled action does nothing, so stop here if it is not enabled.
    ASSERT_TRUE(undo->isEnabled());

    f.program->box.autoAnswer = ui::vbYes;
    undo->trigger();
    QApplication::processEvents();
    f.program->box.autoAnswer.reset();
    EXPECT_EQ(Files(root), before);
    EXPECT_FALSE(undo->isEnabled());
    // rfind from position 0 tests the prefix only; more text may follow the count.
    EXPECT_EQ(f.node("Old").Text().rfind("Old - (3)", 0), 0u) << f.node("Old").Text();
}

}  // namespace
