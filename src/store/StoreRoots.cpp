/*
 * Picks candidate store directories from the arguments or the environment, then sorts a list of
 * them into usable ones and lines saying what is wrong. Both steps use the error_code forms of the
 * filesystem calls, so a missing or unreadable directory becomes a result and not a filesystem
 * exception.
 */
#include "store/StoreRoots.h"

#include <cstdlib>
#include <filesystem>

namespace quillon::app {

std::vector<std::string> StoreRoots(const std::vector<std::string>& args) {
    if (!args.empty()) return args;
    // MAILDIR is returned without looking at the disk, so a wrong value shows up as a problem in
    // CheckStoreRoots and does not fall back to HOME.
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

namespace {
// A Maildir has a cur folder at its root or in a folder below it (Maildir++
// folders, or folders nested a few levels deep). Links are not followed.
bool HoldsMaildir(const fs::path& root) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(root / "cur", ec))) return true;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // The root's own entries have depth 0, so a/b/c/d/cur (depth 4) is found and a/b/c/d/e/cur
        // is not.
        if (it.depth() > 4) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == "cur" && it->is_directory(ec) && !it->is_symlink(ec)) return true;
    }
    return false;
}
}  // namespace

CheckedRoots CheckStoreRoots(const std::vector<std::string>& roots) {
    CheckedRoots out;
    for (const std::string& r : roots) {
        std::error_code ec;
        const fs::file_status st = fs::status(r, ec);
        std::string problem;
        // The first failing test names the problem. The directory is opened before the search
        // because HoldsMaildir skips what it may not read, and would report a locked root as
        // holding no mail.
        if (r.empty() || st.type() == fs::file_type::not_found) problem = "no such directory";
        else if (ec) problem = ec.message();
        else if (!fs::is_directory(st)) problem = "not a directory";
        else if (fs::directory_iterator probe(r, ec); ec) problem = ec.message();
        else if (!HoldsMaildir(r)) problem = "not a mail store (no Maildir folder with cur, new and tmp in it)";
        if (problem.empty()) out.usable.push_back(r);
        else out.problems.push_back(r + ": " + problem);
    }
    return out;
}

}  // namespace quillon::app
