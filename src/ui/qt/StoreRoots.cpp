/*
 * Tries the sources in turn and stops at the first that yields a root.
 */
#include "ui/qt/StoreRoots.h"

#include <cstdlib>
#include <filesystem>

namespace quillon::app {

std::vector<std::string> StoreRoots(const std::vector<std::string>& args) {
    if (!args.empty()) return args;
    if (const char* m = std::getenv("MAILDIR"); m && *m) return {m};
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::filesystem::path p = std::filesystem::path(home) / "Maildir";
        // With an error_code, is_directory returns false instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) return {p.string()};
    }
    return {};
}

}  // namespace quillon::app
