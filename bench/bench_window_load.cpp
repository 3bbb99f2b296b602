// What the Qt window adds to a loading run, without the disk: one folder of
// N messages held in memory, loaded from Form_Load to the end of the run
// ("All Folders Loaded" answered) headless and in the Qt program
// (offscreen), each in a process of its own, in turn, for some rounds.
//   bench_window_load [--messages N] [--rounds R] [--smoke]
#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryStore.h"
#include "app/frmRemoveItems.h"
#include "qt/QtProgram.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;

namespace {

// Every item the same but its index, which goes into the subject and the
// date, so that the grid's rows differ as a store's do.
struct BenchItems : MailItems {
    int32_t n = 0;
    std::shared_ptr<MailItem> one;
    int32_t Count() override { return n; }
    std::shared_ptr<MailItem> Item(int32_t) override { return one; }
    void Remove(int32_t) override {}
    std::vector<ListedItem> Summaries(int32_t first, int32_t max) override {
        std::vector<ListedItem> out;
        for (int32_t i = first; i - first < max && i <= n; ++i) {
            ListedItem l;
            l.Index = i;
            l.Class = 43;
            l.Subject = "Status report number " + std::to_string(i % 7919);
            l.EntryID = std::to_string(17000 + i) + ".M1P2";
            l.SenderName = "Anna Berg";
            l.Unread = i % 5 == 0;
            l.ReceivedTime = 45000.5 + (i % 3001) * 0.37;
            out.push_back(std::move(l));
        }
        return out;
    }
    std::vector<std::string> EntryIDs(int32_t first, int32_t max) override {
        std::vector<std::string> out;
        for (int32_t i = first; i - first < max && i <= n; ++i) out.push_back(std::to_string(17000 + i) + ".M1P2");
        return out;
    }
};
using Conn = bench::MemoryConnector<BenchItems>;

using Clock = std::chrono::steady_clock;

// One load in this process; prints its time and the rows the grid ended with.
int LoadOnce(int32_t n, bool qt, int argc, char** argv) {
    Conn conn;
    conn.inbox->items->n = n;
    conn.inbox->items->one = std::make_shared<bench::FixedItem>();
    double secs = 0;
    int rows = 0;
    if (qt) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        ui::qt::QtProgram program(conn);
        program.box.autoAnswer = ui::vbOK;
        const auto t = Clock::now();
        program.load();
        secs = std::chrono::duration<double>(Clock::now() - t).count();
        rows = program.w->grdItems.Rows() - 1;
    } else {
        ui::ScriptedMessageBox box;
        box.autoOk = true;
        ui::ScriptedEventPump pump;
        frmRemoveItems w(WindowServices{box, pump, conn});
        const auto t = Clock::now();
        w.Form_Load();
        secs = std::chrono::duration<double>(Clock::now() - t).count();
        rows = w.grdItems.Rows() - 1;
    }
    std::printf("%.4f %d\n", secs, rows);
    std::fflush(stdout);
    // The teardown is not part of the measure.
    _exit(rows == n ? 0 : 1);
}

// Runs this program again for one load; its time, or a negative one.
double Child(const char* self, int32_t n, bool qt) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const std::string ns = std::to_string(n);
        execl(self, self, qt ? "--qt-once" : "--headless-once", ns.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[128] = {};
    ssize_t got = 0, r;
    while (got < static_cast<ssize_t>(sizeof buf) - 1 && (r = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0)
        got += r;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double secs = -1;
    int rows = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(buf, "%lf %d", &secs, &rows) != 2) {
        std::fprintf(stderr, "%s load failed (status %d, rows %d)\n", qt ? "Qt" : "headless", status, rows);
        return -1;
    }
    return secs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--qt-once") == 0 || std::strcmp(argv[1], "--headless-once") == 0))
        return LoadOnce(static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)), argv[1][2] == 'q', argc, argv);
    int32_t n = 1000000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke") {
            n = 2000;
            rounds = 1;
        } else if (a == "--messages" && i + 1 < argc) {
            n = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else {
            n = 0;
        }
    }
    if (n < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_window_load [--messages N] [--rounds R] [--smoke]\n");
        return 2;
    }
    std::printf("messages: %d, one folder held in memory\n", n);
    for (int r = 1; r <= rounds; ++r) {
        const double h = Child("/proc/self/exe", n, false);
        const double q = Child("/proc/self/exe", n, true);
        if (h < 0 || q < 0) return 1;
        std::printf("round %d: headless %.3f s, Qt program %.3f s, %.2fx (the window adds %.3f s)\n", r, h, q, q / h,
                    q - h);
    }
    return 0;
}
