// The cleaning run's cost against bare file operations on the same files.
// Two Maildir++ stores of N/2 messages each, with S/2 in each store's "Old";
// both Old folders are checked and Clean is pressed (cache mode), once moving
// to Deleted Items, once deleting for good. Two stores keep every bin under
// the 16383-item limit. Each run works on a fresh `cp -a` of one template.
// Baselines, same files: a rename loop, `mlist | mpick | mrefile` (mblaze,
// when installed; like the press it lists, reads every selected message's
// header once and renames), mrefile alone on a selection made before the
// clock (the renames without syncs), the pipeline with the changed
// directories synced at its end (the same state on disk as the rename loop's
// and the press's), an unlink loop.
// --presses: one store of N messages, S of them in each of two old folders;
// Clean pressed for the first folder, then for the second: the first press
// of a session against the second (the first used to build the store's
// EntryID index over every file).
// --move-only: the move and its baselines, no permanent delete (for profiling).
// --press-only: the press that moves, each round printed (for comparing builds).
// Usage: bench_clean [--smoke] [--messages N] [--selected S] [--presses] [--move-only] [--press-only]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "quillon-scenario/ScenarioRunner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_clean: %s\n", what.c_str());
    std::exit(1);
}

// Names as delivering programs make them (time, microseconds, pid, a
// counter, the host; ,U= as a synced store has it): their lengths vary, as in
// real stores. Names all of one short length would make every directory
// lookup of a kept name compare each entry of an ext4 block byte for byte,
// a cost fresh names of other lengths (mrefile's) never pay.
void WriteFiles(const fs::path& cur, const char* prefix, long n, const char* date, long since) {
    fs::create_directories(cur);
    fs::create_directories(cur.parent_path() / "new");
    fs::create_directories(cur.parent_path() / "tmp");
    for (long i = 1; i <= n; ++i) {
        char name[96], body[160];
        std::snprintf(name, sizeof name, "%ld.M%ldP%ldQ%ld.bench-%s,U=%ld:2,S", since + i * 37, (i * 104729) % 1000000,
                      1000 + (i * 7727) % 64000, i, prefix, i);
        const int len = std::snprintf(body, sizeof body,
                                      "From: Bench <b@example.org>\nSubject: %s %ld\nDate: %s\n\nx\n", prefix, i, date);
        const int fd = ::open((cur / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, body, static_cast<size_t>(len)) != len) Die("cannot write the template");
        ::close(fd);
    }
}

void MakeTemplate(const fs::path& t, long messages, long selected) {
    for (const char* store : {"A", "B"}) {
        const fs::path root = t / store;
        WriteFiles(root / "cur", "inbox", messages / 2 - selected / 2, "Mon, 1 Jan 2024 10:00:00 +0000", 1704103200);
        WriteFiles(root / ".Old/cur", "old", selected / 2, "Mon, 1 Jan 2018 10:00:00 +0000", 1514800800);
        WriteFiles(root / ".Trash/cur", "bin", 0, "", 0);
    }
}

void Fresh(const fs::path& t, const fs::path& run) {
    std::error_code ec;
    // The old copy has to go first: with an existing target directory, cp would place the template
    // inside it instead of recreating it. On the first round there is nothing to remove.
    fs::remove_all(run, ec);
    const std::string cmd = "cp -a '" + t.string() + "' '" + run.string() + "'";
    if (std::system(cmd.c_str()) != 0) Die("cp -a failed");
    ::sync();
}

// Reads the complete listing before returning, so callers can rename or unlink the entries without
// changing a directory that is still being read. A directory that cannot be opened gives an empty
// list, which Count reports as 0.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> v;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') v.emplace_back(e->d_name);
        ::closedir(d);
    }
    return v;
}

long Count(const fs::path& dir) { return static_cast<long>(Names(dir).size()); }

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// One line of the driver's language; a line it refuses ends the benchmark.
void Execute(quillon::scenario::ScenarioRunner& r, const std::string& line) {
    try {
        r.execute(line);
    } catch (const quillon::scenario::ScenarioRunner::BadScenario& e) {
        Die(line + ": " + e.what());
    }
}

// CPU seconds (user and system) of the whole process, or of the calling thread.
double CpuSeconds(int who) {
    struct rusage u {};
    ::getrusage(who, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// What the press cost in CPU: the window thread's and all threads' (the
// read-ahead's workers too); less at the mercy of a shared disk than the clock.
struct PressCpu {
    double thread = 1e9, all = 1e9;
    double end = 1e9;  // from the result box to the end of the loading run that follows (the reload)
};

// Loads both stores, checks both Old folders and times the Clean press
// (the run, the grid rebuild, the reload of changed folders that follows).
double QuillonRun(const fs::path& run, bool permanent, std::string* log, PressCpu* cpu = nullptr) {
    std::ostringstream out;
    quillon::scenario::ScenarioRunner r(out);
    const auto x = [&](const std::string& line) { Execute(r, line); };
    x("store " + (run / "A").string());
    x("store " + (run / "B").string());
    x("today 2024-06-01");
    x("answer OK");
    x("start");
    x("check \"Outlook/A/Old\"");
    x("check \"Outlook/B/Old\"");
    if (permanent) x("set chkPermanentDelete 1");
    // The count, the permanent-delete question, the result, All Folders Loaded.
    for (const char* a : {"OK", permanent ? "Yes" : "OK", "OK", "OK"}) x(std::string("answer ") + a);
    Clock::time_point result{};
    const auto logged = r.box.onBox;  // the driver's own record of the boxes
    r.box.onBox = [&](const quillon::ui::RecordedBox& b) {
        if (logged) logged(b);
        if (b.text.find(" moved to the ") != std::string::npos || b.text.find(" were deleted") != std::string::npos)
            result = Clock::now();
    };
    const double thread0 = CpuSeconds(RUSAGE_THREAD), all0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    x("press cmdRun");
    const double s = Seconds(t0);
    if (cpu) {
        cpu->thread = std::min(cpu->thread, CpuSeconds(RUSAGE_THREAD) - thread0);
        cpu->all = std::min(cpu->all, CpuSeconds(RUSAGE_SELF) - all0);
        if (result != Clock::time_point{}) cpu->end = std::min(cpu->end, Seconds(result));
    }
    r.box.onBox = logged;
    *log = out.str();
    return s;
}

// The first and the second Clean press of one session, each moving one
// folder's S messages to the bin.
std::pair<double, double> TwoPresses(const fs::path& run, long selected) {
    std::ostringstream out;
    quillon::scenario::ScenarioRunner r(out);
    const auto x = [&](const std::string& line) { Execute(r, line); };
    x("store " + (run / "P").string());
    x("today 2024-06-01");
    x("answer OK");
    x("start");
    double t[2] = {0, 0};
    const char* folders[] = {"P/Old", "P/Older"};
    for (int k = 0; k < 2; ++k) {
        x(std::string("check \"") + folders[k] + "\"");
        // The count, the result, All Folders Loaded.
        for (int a = 0; a < 4; ++a) x("answer OK");
        const auto t0 = Clock::now();
        x("press cmdRun");
        t[k] = Seconds(t0);
        if (out.str().find(std::to_string(selected) + " items were moved") == std::string::npos)
            Die("press " + std::to_string(k + 1) + ":\n" + out.str());
        out.str("");
    }
    return {t[0], t[1]};
}

double RenameLoop(const fs::path& run) {
    const auto t0 = Clock::now();
    for (const char* store : {"A", "B"}) {
        const fs::path from = run / store / ".Old/cur", to = run / store / ".Trash/cur";
        // The directory descriptors serve twice: renameat resolves bare names against them, and
        // fdatasync flushes the directories at the end.
        const int fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY);
        const int td = ::open(to.c_str(), O_RDONLY | O_DIRECTORY);
        for (const std::string& n : Names(from)) {
            // The bin's name drops ,U=: what a careful move does as well.
            std::string dest = n;
            // For old.0000001.bench,U=1:2,S the match is at 17 and the colon at 21, so four
            // characters go and old.0000001.bench:2,S remains. The flags after the colon are kept.
            if (const size_t u = dest.find(",U="); u != std::string::npos) dest.erase(u, dest.find(':') - u);
            if (::renameat(fd, n.c_str(), td, dest.c_str()) != 0) Die("rename failed");
        }
        ::fdatasync(fd);
        ::fdatasync(td);
        ::close(fd);
        ::close(td);
    }
    // The directory syncs fall inside the measured time, so the loop pays for flushing its renames
    // as well.
    return Seconds(t0);
}

// Lower bound for deleting: one unlinkat per message in Old, then one directory sync per store,
// both timed.
double UnlinkLoop(const fs::path& run) {
    const auto t0 = Clock::now();
    for (const char* store : {"A", "B"}) {
        const fs::path from = run / store / ".Old/cur";
        const int fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY);
        for (const std::string& n : Names(from))
            if (::unlinkat(fd, n.c_str(), 0) != 0) Die("unlink failed");
        ::fdatasync(fd);
        ::close(fd);
    }
    return Seconds(t0);
}

// `split`: the selection (mlist | mpick) is made before the clock starts and
// only mrefile is timed, as the press is timed after the loading run.
// `synced`: the changed directories are synced before the clock stops, as the
// rename loop and the press do (mrefile syncs nothing: its renames reach the
// disk with the filesystem's next commit, after the clock).
double Mblaze(const fs::path& run, bool split = false, bool synced = false) {
    // mblaze's own state (its sequence file) in the run's directory, not ~.
    const fs::path state = run.parent_path() / "mblaze";
    fs::create_directories(state);
    if (FILE* f = std::fopen((state / "seq").c_str(), "a")) std::fclose(f);
    ::setenv("MBLAZE", state.c_str(), 1);
    auto pick = [&](const fs::path& root) {
        return "mlist '" + (root / ".Old").string() + "' | mpick -t 'date < \"2020-01-01\"'";
    };
    if (split)
        for (const char* store : {"A", "B"}) {
            const std::string cmd = pick(run / store) + " >'" + (state / store).string() + "'";
            if (std::system(cmd.c_str()) != 0) Die("mblaze failed");
        }
    const auto t0 = Clock::now();
    for (const char* store : {"A", "B"}) {
        const fs::path root = run / store;
        const std::string from = split ? "<'" + (state / store).string() + "' " : pick(root) + " | ";
        const std::string cmd = (split ? "mrefile '" + (root / ".Trash").string() + "' " + from
                                       : from + "mrefile '" + (root / ".Trash").string() + "'") +
                                " >/dev/null";
        if (std::system(cmd.c_str()) != 0) Die("mblaze failed");
        if (synced)
            for (const char* dir : {".Old/cur", ".Trash/cur"}) {
                const int fd = ::open((root / dir).c_str(), O_RDONLY | O_DIRECTORY);
                if (fd < 0 || ::fdatasync(fd) != 0) Die("cannot sync " + (root / dir).string());
                ::close(fd);
            }
    }
    return Seconds(t0);
}

// Checks the files on disk after a run, outside the measured time. Both counts matter: an empty
// Old folder alone would not tell a move from a delete.
void Expect(const fs::path& run, long inBin, long inOld, const std::string& what) {
    for (const char* store : {"A", "B"}) {
        const long bin = Count(run / store / ".Trash/cur"), old = Count(run / store / ".Old/cur");
        if (bin != inBin || old != inOld)
            Die(what + ": store " + store + " has " + std::to_string(old) + " in Old, " + std::to_string(bin) +
                " in the bin");
    }
}

}  // namespace

int main(int argc, char** argv) {
    long messages = 100000, selected = 20000;
    int rounds = 3;
    bool presses = false, moveOnly = false, pressOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke") {
            messages = 2000;
            selected = 400;
            rounds = 1;
        } else if (a == "--presses") presses = true;
        else if (a == "--move-only") moveOnly = true;
        else if (a == "--press-only") pressOnly = true;
        else if (a == "--messages" && i + 1 < argc) messages = std::atol(argv[++i]);
        else if (a == "--selected" && i + 1 < argc) selected = std::atol(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else
            Die("usage: bench_clean [--smoke] [--messages N] [--selected S] [--rounds R] [--presses] [--move-only] "
                "[--press-only]");
    }
    char tmpl[] = "/tmp/bench-clean-XXXXXX";
    if (!::mkdtemp(tmpl)) Die("mkdtemp failed");
    const fs::path base = tmpl, t = base / "template", run = base / "run";
    // The move runs' undo journals stay with the benchmark (and are part of what it measures).
    ::setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    if (presses) {
        // Each old folder's share stays under the bin's item limit.
        const long each = std::min(selected / 2, 8000L);
        const fs::path root = t / "P";
        WriteFiles(root / "cur", "inbox", messages - 2 * each, "Mon, 1 Jan 2024 10:00:00 +0000", 1704103200);
        WriteFiles(root / ".Old/cur", "old", each, "Mon, 1 Jan 2018 10:00:00 +0000", 1514800800);
        WriteFiles(root / ".Older/cur", "older", each, "Mon, 1 Jan 2017 10:00:00 +0000", 1483264800);
        WriteFiles(root / ".Trash/cur", "bin", 0, "", 0);
        std::printf("store: %ld messages, %ld in each of two old folders, %d round(s)\n", messages, each, rounds);
        for (int k = 0; k < rounds; ++k) {
            Fresh(t, run);
            const auto [first, second] = TwoPresses(run, each);
            std::printf("first press %.3f s, second press %.3f s, ratio %.2f\n", first, second, first / second);
        }
        std::error_code ec;
        fs::remove_all(base, ec);
        return 0;
    }
    MakeTemplate(t, messages, selected);
    const bool haveMblaze = std::system("command -v mrefile >/dev/null && command -v mpick >/dev/null") == 0;
    const long half = selected / 2;

    std::printf("store: 2 x %ld messages, %ld selected (%ld per store), %d round(s), best of each\n", messages / 2,
                selected, half, rounds);
    double best[7] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    PressCpu moveCpu;
    for (int k = 0; k < rounds; ++k) {
        std::string log;
        Fresh(t, run);
        const double press = QuillonRun(run, false, &log, &moveCpu);
        best[0] = std::min(best[0], press);
        if (log.find(std::to_string(selected) + " items were moved") == std::string::npos) Die("move run:\n" + log);
        Expect(run, half, 0, "move run");
        if (pressOnly) {
            std::printf("round %d: press %.3f s\n", k + 1, press);
            continue;
        }
        Fresh(t, run);
        best[1] = std::min(best[1], RenameLoop(run));
        Expect(run, half, 0, "rename loop");
        if (haveMblaze) {
            Fresh(t, run);
            best[2] = std::min(best[2], Mblaze(run));
            Expect(run, half, 0, "mblaze");
            Fresh(t, run);
            best[5] = std::min(best[5], Mblaze(run, true));
            Expect(run, half, 0, "mrefile alone");
            Fresh(t, run);
            best[6] = std::min(best[6], Mblaze(run, false, true));
            Expect(run, half, 0, "mblaze, synced");
        }
        if (moveOnly) continue;
        Fresh(t, run);
        best[3] = std::min(best[3], QuillonRun(run, true, &log));
        if (log.find(std::to_string(selected) + " items were deleted") == std::string::npos) Die("delete run:\n" + log);
        Expect(run, 0, 0, "delete run");
        Fresh(t, run);
        best[4] = std::min(best[4], UnlinkLoop(run));
        Expect(run, 0, 0, "unlink loop");
    }
    std::printf("move, cache mode (press Clean): %8.3f s\n", best[0]);
    std::printf("  its CPU: window thread %.3f s, all threads %.3f s; after the result box (the reload): %.3f s\n",
                moveCpu.thread, moveCpu.all, moveCpu.end);
    if (pressOnly) {
        std::error_code ec;
        fs::remove_all(base, ec);
        return 0;
    }
    std::printf("move, rename loop:              %8.3f s   ratio %.2f\n", best[1], best[0] / best[1]);
    if (haveMblaze) {
        std::printf("move, mlist|mpick|mrefile:      %8.3f s   ratio %.2f\n", best[2], best[0] / best[2]);
        std::printf("move, mrefile alone:            %8.3f s   ratio %.2f\n", best[5], best[0] / best[5]);
        std::printf("move, the pipeline, dirs synced:%8.3f s   ratio %.2f\n", best[6], best[0] / best[6]);
    } else std::printf("move, mlist|mpick|mrefile:      (mblaze not installed)\n");
    if (!moveOnly) {
        std::printf("delete, cache mode (permanent): %8.3f s\n", best[3]);
        std::printf("delete, unlink loop:            %8.3f s   ratio %.2f\n", best[4], best[3] / best[4]);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
