// Starts Xvfb and openbox on a free display, runs the tests on the xcb
// platform there, and stops both by their pids.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "XServer.h"

// The children inherit this environment, so openbox finds the server through the DISPLAY that the
// constructor sets just before it spawns it.
extern char** environ;

namespace quillon::testkit {
namespace {
// Filled once in main, before the tests run, so that they can read through SkipReason() why there
// is no display.
std::string g_skip;

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t b = 0;
    // The bound includes p.size(): for "/usr/bin:" the last pass starts at 9, finds an empty
    // entry, skips it and ends.
    while (b <= p.size()) {
        const size_t e = p.find(':', b);
        const std::string dir = p.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which must stay unchanged until posix_spawnp
    // returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error rather than setting errno; a failure becomes -1, which
    // callers catch with <= 0.
    return rc == 0 ? pid : -1;
}

void Stop(pid_t& pid) {
    // Besides making a second call harmless, this keeps 0 and -1 from kill, where they mean a
    // process group or every process.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Allows about 2 s (200 times 10 ms) for a normal exit, then kills. Either way the child is
    // reaped.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}
}  // namespace

const std::string& SkipReason() { return g_skip; }

bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

XServer::XServer() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool"})
        if (!OnPath(tool)) {
            skipReason = std::string(tool) + " is not installed (scripts/setup installs it)";
            return;
        }
    namespace fs = std::filesystem;
    int n = 90;
    // A socket or a lock file alone marks a number as taken: with X90 present and nothing for 91,
    // n becomes 91.
    for (; n < 400; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            break;
    display = ":" + std::to_string(n);
    xvfb_ = Spawn({"Xvfb", display, "-screen", "0", "1280x1000x24", "-nolisten", "tcp", "-noreset"});
    if (xvfb_ <= 0) {
        skipReason = "Xvfb did not start";
        return;
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    // Up to 20 s for the server's socket.
    for (int i = 0; i < 2000 && !fs::exists(socket); ++i) {
        // Notices a server that exited early, instead of waiting the full time. The pid is reaped
        // here, so it must be cleared or Stop would signal it later.
        if (::waitpid(xvfb_, nullptr, WNOHANG) == xvfb_) {
            xvfb_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (xvfb_ <= 0 || !fs::exists(socket)) {
        skipReason = "Xvfb did not come up on " + display;
        return;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    wm_ = Spawn({"openbox", "--sm-disable"});
    if (wm_ <= 0) {
        skipReason = "openbox did not start";
        return;
    }
}

XServer::~XServer() {
    // The window manager is a client of the server, so it goes first.
    Stop(wm_);
    Stop(xvfb_);
}

}  // namespace quillon::testkit

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The runs' undo journals too.
    qputenv("XDG_STATE_HOME", config.path().toLocal8Bit());
    int rc = 0;
    {
        // Declared outside the inner block so that QApplication is gone before the server it is
        // connected to stops.
        quillon::testkit::XServer x;
        quillon::testkit::g_skip = x.skipReason;
        if (!x.ok()) std::fprintf(stderr, "test_qt_x11: skipped: %s\n", x.skipReason.c_str());
        // Must precede QApplication, which picks its platform while being constructed.
        qputenv("QT_QPA_PLATFORM", x.ok() ? "xcb" : "offscreen");
        {
            QApplication app(argc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
            rc = RUN_ALL_TESTS();
        }
    }
    return rc;
}
