#include "store/StoreRoots.h"

#include <cstdlib>
#include <filesystem>

#include "store/maildir/MaildirConnector.h"

namespace quillon::app {

std::vector<std::string> StoreRoots(const std::vector<std::string>& args, const std::vector<std::string>& remembered) {
    if (args.empty() && !remembered.empty()) return remembered;
    return StoreRoots(args);
}

std::vector<std::string> StoreRoots(const std::vector<std::string>& args) {
    if (!args.empty()) return args;
    if (const char* m = std::getenv("MAILDIR"); m && *m) return {m};
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::filesystem::path p = std::filesystem::path(home) / "Maildir";
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) return {p.string()};
    }
    return {};
}

}  // namespace quillon::app

namespace quillon::app {
namespace fs = std::filesystem;

CheckedRoots CheckStoreRoots(const std::vector<std::string>& roots) {
    CheckedRoots out;
    for (const std::string& r : roots) {
        const std::string problem = maildir::MaildirConnector::Problem(r);
        if (problem.empty()) out.usable.push_back(r);
        else out.problems.push_back(r + ": " + problem);
    }
    return out;
}

}  // namespace quillon::app
