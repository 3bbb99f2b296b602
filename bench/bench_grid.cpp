// Grid costs while a large folder loads and afterwards: rows appended in
// batches of 100 with the sort and repaint after each batch (as the loader
// drives it), a header-click sort, a full re-mark pass, and removing one
// folder's rows from a two-folder grid, the all-folders view built again.
// Baselines: one stable sort of the dates, and of the subjects, in a plain
// vector.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../tests/testkit/FakeStore.h"
#include "app/frmRemoveItems.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

long RssBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}

struct Figures {
    int rows = 0;
    double baseline = 0, subjects = 0, load = 0, header = 0, remark = 0, allFolders = 0, remove = 0;
    double bytesPerRow = 0, storePerRow = 0;
};

void FillCache(FolderRecord& rec, int n, std::mt19937& rng, const std::shared_ptr<MailFolder>& folder) {
    rec.Folder = folder;
    rec.Items.ReDim(n);
    for (int i = 1; i <= n; ++i) {
        ItemData& s = rec.Items(i);
        s.ItemClass = 43;
        s.Excerpt = "Sender " + std::to_string(rng() % 5000);
        s.Subject = "Subject of message number " + std::to_string(rng() % 1000000);
        s.ItemDate = MakeDate(2000 + static_cast<int>(rng() % 24), 1 + static_cast<int>(rng() % 12),
                              1 + static_cast<int>(rng() % 28));
        s.Unread = rng() % 7 == 0;
        s.EntryID = "id" + std::to_string(i);
    }
    rec.ItemCount = 0;
    rec.LastGridItem = 0;
}

// Appends a folder's rows the way the loader does: every 100 items.
void LoadInBatches(frmRemoveItems& w, int32_t f, int n) {
    auto& rec = w.cache.FolderData(f);
    for (int i = 100; i < n + 100; i += 100) {
        rec.ItemCount = std::min(i, n);
        w.grdItems.setRedraw(false);
        w.gridRows.Add_Folder_Rows(f, "NONE");
        w.grdItems.setRedraw(true);
    }
}

Figures Run(int n) {
    Figures fig;
    fig.rows = n;
    std::mt19937 rng(42);
    testkit::FakeWorld world;
    testkit::FakeConnector connector(world);
    ui::ScriptedMessageBox box;
    box.autoOk = true;
    ui::ScriptedEventPump pump;
    frmRemoveItems w(WindowServices{box, pump, connector});
    auto top = testkit::AddStore(world, "Bench");
    auto a = top->AddFolder("Big"), b = top->AddFolder("Other");
    w.cache.FolderData.ReDimPreserve(2);
    FillCache(w.cache.FolderData(1), n, rng, a);
    FillCache(w.cache.FolderData(2), n / 10, rng, b);
    // Every record has its checked tree node, as after a tree build.
    for (int f = 1; f <= 2; ++f) {
        const int idx = w.trvFolders.Add(0, "k" + std::to_string(f), f == 1 ? "Big" : "Other");
        w.trvFolders.Nodes(idx).Tag = std::to_string(f);
        w.trvFolders.Nodes(idx).setChecked(true);
    }

    {
        std::vector<std::string> plain;
        plain.reserve(static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i) plain.push_back(FormatDate(w.cache.FolderData(1).Items(i).ItemDate));
        const auto t = Clock::now();
        std::stable_sort(plain.begin(), plain.end());
        fig.baseline = Seconds(t);
    }

    w.chkShowAllFolders.Click = nullptr;
    w.chkShowAllFolders.setValue(1);
    w.gridRows.Set_Grid_Columns();
    w.gridState.SortField = 5;  // Date, ascending: the start-up order
    w.gridState.SortAscending = true;

    const long rss0 = RssBytes();
    auto t = Clock::now();
    LoadInBatches(w, 1, n);
    fig.load = Seconds(t);
    fig.bytesPerRow = static_cast<double>(RssBytes() - rss0) / n;
    fig.storePerRow = static_cast<double>(w.grdItems.StorageBytes()) / n;

    t = Clock::now();
    w.grdItems.userClick(0, 5);  // "Subject"
    fig.header = Seconds(t);

    // What a filter change does with both show options on: every mark cell
    // set again, one repaint, the user's order restored.
    t = Clock::now();
    for (int r = 1; r < w.grdItems.Rows(); ++r) w.grdItems.setTextMatrix(r, 1, (r % 3) ? "1" : "0");
    w.gridUi.Paint_Entire_Grid();
    w.gridUi.Set_Grid_Order();
    fig.remark = Seconds(t);

    LoadInBatches(w, 2, n / 10);
    // Show All Folders pressed again: every checked folder's rows built
    // afresh and put in the user's order.
    t = Clock::now();
    w.gridUi.chkShowAllFolders_Click();
    fig.allFolders = Seconds(t);
    if (w.grdItems.Rows() - 1 != n + n / 10) std::fprintf(stderr, "all folders: %d rows\n", w.grdItems.Rows() - 1);
    t = Clock::now();
    w.gridRows.Remove_Folder_Rows(1);
    w.gridUi.Set_Grid_Order();
    fig.remove = Seconds(t);
    if (w.grdItems.Rows() - 1 != n / 10) std::fprintf(stderr, "unexpected row count %d\n", w.grdItems.Rows() - 1);
    {
        // The keys of the header sort, for its own baseline (after the
        // memory figures: its freed blocks would be counted as the grid's).
        std::vector<std::string> plain;
        plain.reserve(static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i) plain.push_back(w.cache.FolderData(1).Items(i).Subject);
        const auto t = Clock::now();
        std::stable_sort(plain.begin(), plain.end());
        fig.subjects = Seconds(t);
    }
    if (!box.boxes().empty()) std::fprintf(stderr, "unexpected message: %s\n", box.boxes()[0].text.c_str());
    return fig;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const std::vector<int> sizes = smoke ? std::vector<int>{2'000, 20'000} : std::vector<int>{100'000, 1'000'000};
    std::vector<Figures> figs;
    for (int n : sizes) figs.push_back(Run(n));
    std::printf("| phase | %d rows | %d rows |\n|---|---|---|\n", figs[0].rows, figs[1].rows);
    auto line = [&](const char* name, double Figures::*m, const char* unit) {
        std::printf("| %s | %.3f %s | %.3f %s |\n", name, figs[0].*m, unit, figs[1].*m, unit);
    };
    line("baseline: one stable sort of the dates in a vector", &Figures::baseline, "s");
    line("baseline: one stable sort of the subjects in a vector", &Figures::subjects, "s");
    line("append in batches of 100, sort + repaint after each", &Figures::load, "s");
    line("header click sort (Subject)", &Figures::header, "s");
    line("full re-mark pass + repaint + order", &Figures::remark, "s");
    line("all-folders view built again (two folders, Subject order)", &Figures::allFolders, "s");
    line("remove one folder's rows (two-folder grid) + order", &Figures::remove, "s");
    line("grid memory, RSS delta per row", &Figures::bytesPerRow, "B");
    line("grid memory, own count per row", &Figures::storePerRow, "B");
    const double ratio = figs[1].load / figs[0].load, sizeRatio = static_cast<double>(figs[1].rows) / figs[0].rows;
    std::printf("\nappend time ratio %.2f for %.0fx the rows\n", ratio, sizeRatio);
    return 0;
}
