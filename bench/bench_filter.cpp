// A filter change on a large grid built by the real row builder, next to a
// bare loop that asks the filter about the same records in the same run.
// Measured through the filter controls' handlers: the re-mark pass (or the
// rebuild), the repaint, the re-sort and the command buttons all count.
//   bench_filter [--smoke] [--rows N] [--out FILE]
// Run from the source tree: writes its figures to docs/performance.md (or
// FILE) under "Filter"; --smoke runs a small size and writes nothing.
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/testkit/FakeStore.h"
#include "app/frmRemoveItems.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 10;

constexpr int kRepeats = 3;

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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    // The cache as the loader leaves it.
    const auto setup = Clock::now();
    std::vector<std::pair<int, int>> folders;  // node index, folder index
    const char* subjects[] = {"Re: minutes", "Report", "Invoice 2003", "Lunch", "Straße", "RE: Счёт на оплату"};
    const char* senders[] = {"Anna Smith", "Jürgen Müller", "Иван Петров", "佐藤花子"};
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        const FolderRecord& r = w.cache.RecordOf(n);
        if (!r.Folder || r.Folder->Name().rfind("Folder ", 0) != 0) continue;
        n.setChecked(true);
        folders.emplace_back(i, FolderCache::TagIndex(n));
    }
    for (auto [node, fi] : folders) {
        FolderRecord& rec = w.cache.FolderData(fi);
        rec.Items.ReDim(perFolder);
        rec.ItemCount = perFolder;
        rec.Loaded = true;
        rec.LastGridItem = 0;
        for (int j = 1; j <= perFolder; ++j) {
            ItemData& d = rec.Items(j);
            d.ItemClass = j % 7 == 0 ? 26 : 43;
            d.Subject = subjects[j % 6];
            d.Excerpt = senders[j % 4];
            d.ItemDate = MakeDate(2003, 1, 1) + (j * 7919) % 400;
            d.Unread = j % 3 == 0;
            d.EntryID = std::to_string(fi) + "." + std::to_string(j);
        }
    }

    // The filter: a subject prefix, case-blind, and the cut-off date; set
    // while the grid is empty, so that their own refreshes cost nothing.
    w.chkSelectSubject.setValue(1);
    w.txtSelectSubject.setText("re");
    w.chkSelectDate.setValue(1);
    const VbDate cutoffs[] = {MakeDate(2003, 9, 1), MakeDate(2003, 5, 1)};
    w.dtpCutoffDate.setValue(cutoffs[1]);

    // The grid as the user gets it: all-folders view, every row built by the
    // row builder (all columns, marks, unread emphasis), sorted by Date.
    w.chkShowAllFolders.setValue(1);
    const double setupSeconds = Seconds(setup);
    const int gridRows = w.grdItems.Rows() - 1;
    if (gridRows != perFolder * kFolders) {
        std::cerr << "the row builder left " << gridRows << " rows\n";
        return 1;
    }

    // Baseline: the filter asked about every record, nothing else.
    long selected = 0;
    auto bareLoop = [&] {
        const auto t = Clock::now();
        selected = 0;
        for (auto [node, fi] : folders)
            for (int j = 1; j <= perFolder; ++j) selected += w.filter.Check_Filtered_Record(node, fi, j);
        return Seconds(t);
    };
    // A new cut-off entered in the date picker, as the user does it.
    int turn = 0;
    auto changeCutoff = [&] {
        w.dtpCutoffDate.setValue(cutoffs[turn++ % 2]);
        int enter = 13;
        const auto t = Clock::now();
        w.dtpCutoffDate.KeyDown(enter, 0);
        return Seconds(t);
    };
    bool ok = true;
    auto check = [&](const char* what, long marked, long rowsNow, long rowsWanted) {
        if (marked != selected || rowsNow != rowsWanted) {
            std::cerr << what << ": " << marked << " marked, " << selected << " selected by the filter, " << rowsNow
                      << " rows, " << rowsWanted << " wanted\n";
            ok = false;
        }
    };

    // Both show options on: the rows stay, the marks are set again.
    std::vector<double> bare, inPlace, rebuild;
    long inPlaceMarked = 0;
    for (int k = 0; k < kRepeats; ++k) {
        inPlace.push_back(changeCutoff());
        bare.push_back(bareLoop());
        inPlaceMarked = w.rowMarking.Get_Rows_Selected_Count(0);
        check("in place", inPlaceMarked, w.grdItems.Rows() - 1, gridRows);
    }

    // Show Unselected Items off: a filter change rebuilds the rows.
    const auto hideStart = Clock::now();
    w.chkShowUnselectedItems.setValue(0);
    const double hide = Seconds(hideStart);
    long rebuiltRows = 0;
    for (int k = 0; k < kRepeats; ++k) {
        rebuild.push_back(changeCutoff());
        bare.push_back(bareLoop());
        rebuiltRows = w.grdItems.Rows() - 1;
        check("rebuild", w.rowMarking.Get_Rows_Selected_Count(0), rebuiltRows, selected);
    }
    const double bareMedian = Median(bare), inPlaceMedian = Median(inPlace), rebuildMedian = Median(rebuild);

    char buf[2048];
    std::snprintf(buf, sizeof buf,
                  "## Filter\n\n"
                  "bench/bench_filter, %s, %s; %d grid rows in %d folders, all-folders view, built by\n"
                  "the row builder and sorted by Date (setup %.2f s, not counted). Filter: subject prefix \"re\"\n"
                  "without Match Case, type off; the change: a new cut-off date entered in the date picker\n"
                  "(its Enter handler: re-mark or rebuild, repaint, re-sort, command buttons). Median of %d.\n\n"
                  "| what | seconds | per row | x bare loop |\n|---|---|---|---|\n"
                  "| bare loop: Check_Filtered_Record on every record | %.3f | %.0f ns | 1.00 |\n"
                  "| filter change, both show options on (re-mark in place; %ld marked) | %.3f | %.0f ns | %.2f |\n"
                  "| filter change, Show Unselected Items off (rebuild; %ld rows after) | %.3f | %.0f ns | %.2f |\n"
                  "| (Show Unselected Items switched off: unmarked rows removed) | %.3f | %.0f ns | |\n\n"
                  "Target: at most 3x the bare loop.\n",
                  Machine().c_str(), RunDate().c_str(), gridRows, kFolders, setupSeconds, kRepeats, bareMedian,
                  bareMedian * 1e9 / gridRows, inPlaceMarked, inPlaceMedian, inPlaceMedian * 1e9 / gridRows,
                  bareMedian > 0 ? inPlaceMedian / bareMedian : 0.0, rebuiltRows, rebuildMedian,
                  rebuildMedian * 1e9 / gridRows, bareMedian > 0 ? rebuildMedian / bareMedian : 0.0, hide,
                  hide * 1e9 / gridRows);
    std::cout << buf;
    if (!ok) return 1;
    if (write) {
        const std::filesystem::path dir = std::filesystem::path(out).parent_path();
        if (!dir.empty()) std::filesystem::create_directories(dir);
        WriteSection(out, buf);
        std::cout << "written to " << out << "\n";
    }
    return 0;
}
