// A filter change on a large grid, next to a bare loop that asks the filter
// about the same records in the same run.
//   bench_filter [--smoke] [--rows N] [--out FILE]
// Run from the source tree: writes its figures to docs/performance.md (or
// FILE) under "Filter"; --smoke runs a small size and writes nothing.
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "../tests/testkit/FakeStore.h"
#include "app/frmRemoveItems.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 10;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Machine() {
    std::string cpu = "unknown CPU";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    utsname u{};
    uname(&u);
    return cpu + ", " + u.sysname + " " + u.release;
}

std::string RunDate() {
    char buf[16];
    const std::time_t t = std::time(nullptr);
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&t));
    return buf;
}

// Replaces the "## Filter" section of the file (or appends it).
void WriteSection(const std::string& path, const std::string& section) {
    std::string text;
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    if (text.empty()) text = "# Performance\n\nFigures from the benchmarks in bench/, with the machine and the date.\n";
    const size_t at = text.find("\n## Filter\n");
    if (at == std::string::npos) {
        if (text.back() != '\n') text += '\n';
        text += "\n" + section;
    } else {
        const size_t end = text.find("\n## ", at + 1);
        text = text.substr(0, at + 1) + section + (end == std::string::npos ? "" : text.substr(end));
    }
    std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 1'000'000;
    bool write = true;
    std::string out = "docs/performance.md";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--smoke")) rows = 20'000, write = false;
        else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
    }
    const int perFolder = rows / kFolders;

    testkit::FakeWorld world;
    testkit::FakeConnector connector{world};
    ui::ScriptedMessageBox box;
    box.autoOk = true;
    ui::ScriptedEventPump pump;
    auto store = testkit::AddStore(world, "Postfach");
    for (int k = 0; k < kFolders; ++k) store->AddFolder("Folder " + std::to_string(k))->AddMail(1);
    world.defaultInbox = store->subs.back();
    frmRemoveItems w(WindowServices{box, pump, connector});
    if (!w.startUp.Start_Outlook()) return 1;
    w.tree.Build_Folder_Tree();
    w.tree.Assigne_Deleted_Items_Folders();
    w.tree.Set_Start_Folder();
    w.grdItems.setCols(8);

    // The cache and the grid as the loader and the row builder leave them.
    const auto setup = Clock::now();
    std::vector<std::pair<int, int>> folders;  // node index, folder index
    const char* subjects[] = {"Re: minutes", "Report", "Invoice 2003", "Lunch", "Straße"};
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        const FolderRecord& r = w.RecordOf(n);
        if (!r.Folder || r.Folder->Name().rfind("Folder ", 0) != 0) continue;
        n.setChecked(true);
        folders.emplace_back(i, frmRemoveItems::TagIndex(n));
    }
    for (auto [node, fi] : folders) {
        FolderRecord& rec = w.FolderData(fi);
        rec.Items.ReDim(perFolder);
        rec.ItemCount = perFolder;
        char key[32];
        for (int j = 1; j <= perFolder; ++j) {
            ItemData& d = rec.Items(j);
            d.ItemClass = j % 7 == 0 ? 26 : 43;
            d.Subject = subjects[j % 5];
            d.ItemDate = MakeDate(2003, 1, 1) + j % 400;
            d.Unread = j % 3 == 0;
            std::snprintf(key, sizeof key, "%03d-%05d", fi, j);
            w.grdItems.AddItem(key);
            const int row = w.grdItems.Rows() - 1;
            w.grdItems.setRowData(row, fi);
            w.grdItems.setTextMatrix(row, 1, "0");
        }
    }
    const double setupSeconds = Seconds(setup);
    const int gridRows = w.grdItems.Rows() - 1;

    // The filter that changes: a subject prefix, case-blind, and the date.
    w.txtSelectSubject.setText("re");
    w.chkSelectSubject.setValue(1);
    w.chkSelectDate.setValue(1);
    w.dtpCutoffDate.setValue(MakeDate(2003, 9, 1));

    // Baseline: the filter asked about every record, nothing else.
    auto t = Clock::now();
    long selected = 0;
    for (auto [node, fi] : folders)
        for (int j = 1; j <= perFolder; ++j) selected += w.filter.Check_Filtered_Record(node, fi, j);
    const double bare = Seconds(t);

    // Re-marking in place, as a filter change does with both show options on.
    t = Clock::now();
    w.rowMarking.Mark_Or_Unmark_Filtered_Rows(false, 0);
    const double remark = Seconds(t);
    const long marked = w.rowMarking.Get_Rows_Selected_Count(0);

    // The same change through the control's handler (the grid's re-marking).
    t = Clock::now();
    w.chkMatchCase.setValue(1);
    const double handlerInPlace = Seconds(t);

    // With one show option off the handler rebuilds the rows instead.
    w.chkShowUnselectedItems.setValue(0);
    t = Clock::now();
    w.chkMatchCase.setValue(0);
    const double handlerRebuild = Seconds(t);
    const int rowsAfterRebuild = w.grdItems.Rows() - 1;

    char buf[2048];
    std::snprintf(buf, sizeof buf,
                  "## Filter\n\n"
                  "bench/bench_filter, %s, %s; %d grid rows in %d folders (setup %.2f s, not counted).\n"
                  "Filter: subject prefix \"re\" without Match Case, cut-off date on.\n\n"
                  "| what | seconds | per row |\n|---|---|---|\n"
                  "| bare loop: Check_Filtered_Record on every record (%ld selected) | %.3f | %.0f ns |\n"
                  "| Mark_Or_Unmark_Filtered_Rows over the grid (%ld marked) | %.3f | %.0f ns |\n"
                  "| filter handler, both show options on (re-mark in place) | %.3f | %.0f ns |\n"
                  "| filter handler, Show Unselected Items off (rebuild; %d rows after) | %.3f | %.0f ns |\n\n"
                  "Re-marking costs %.2f times the bare loop. The two handler rows go through\n"
                  "Change_Filtered_Rows; they mean something once the grid's row builder is in.\n",
                  Machine().c_str(), RunDate().c_str(), gridRows, kFolders, setupSeconds, selected, bare,
                  bare * 1e9 / gridRows, marked, remark, remark * 1e9 / gridRows, handlerInPlace,
                  handlerInPlace * 1e9 / gridRows, rowsAfterRebuild, handlerRebuild, handlerRebuild * 1e9 / gridRows,
                  bare > 0 ? remark / bare : 0.0);
    std::cout << buf;
    if (selected != marked) {
        std::cerr << "marks disagree with the filter: " << marked << " marked, " << selected << " selected\n";
        return 1;
    }
    if (write) {
        const std::filesystem::path dir = std::filesystem::path(out).parent_path();
        if (!dir.empty()) std::filesystem::create_directories(dir);
        WriteSection(out, buf);
        std::cout << "written to " << out << "\n";
    }
    return 0;
}
