#pragma once
// Xvfb and openbox on a free display, started as child processes and
// stopped by their pids.
#include <sys/types.h>
#include <string>

namespace quillon::testkit {

class XServer {
public:
    // Starts both; on failure `skipReason` says why.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    [[nodiscard]] bool ok() const { return skipReason.empty(); }
    std::string skipReason;
    std::string display;  // ":N"

private:
    pid_t xvfb_ = -1, wm_ = -1;
};

// Why the tests cannot run here; empty when they can.
const std::string& SkipReason();

// Runs xdotool with `args`; false when it failed.
bool Xdo(const std::string& args);

}  // namespace quillon::testkit
