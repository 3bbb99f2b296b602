#include "store/maildir/SyncToolDetector.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quillon::maildir {

namespace {

bool HasEntry(int dirFd, const char* name) {
    struct stat st {};
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool HoldsMbsyncState(int dirFd) {
    return HasEntry(dirFd, ".mbsyncstate") || HasEntry(dirFd, ".uidvalidity") || HasEntry(dirFd, ".isyncuidmap.db");
}

// The tool named by the first few message names of one cur/ or new/;
// `sawMail` tells whether there were any.
SyncTool PeekNames(int folderFd, const char* sub, bool& sawMail) {
    const int fd = openat(folderFd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return SyncTool::None;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return SyncTool::None;
    }
    SyncTool found = SyncTool::None;
    int seen = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        sawMail = true;
        found = SyncToolDetector::FromMessageName(e->d_name);
        if (found != SyncTool::None || ++seen >= SyncToolDetector::kNamesPerDir) break;
    }
    closedir(d);
    return found;
}

}  // namespace

bool SyncToolDetector::IsMbsyncStateFile(std::string_view name) {
    return name == ".mbsyncstate" || name.substr(0, 13) == ".mbsyncstate." || name == ".uidvalidity" ||
           name == ".isyncuidmap.db";
}

SyncTool SyncToolDetector::FromMessageName(std::string_view name) {
    // offlineimap's names carry ",U=" as well
    const std::string_view base = name.substr(0, name.find(':'));
    if (base.find(",FMD5=") != std::string_view::npos) return SyncTool::OfflineImap;
    if (base.find(",U=") != std::string_view::npos) return SyncTool::Mbsync;
    return SyncTool::None;
}

SyncTool SyncToolDetector::Detect(const std::string& root) {
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return SyncTool::None;
    // The root is a folder too (the Maildir++ INBOX); "" stands for it.
    std::vector<std::string> folders{""};
    if (const int listFd = dup(rootFd); listFd >= 0) {
        if (DIR* d = fdopendir(listFd)) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n == "." || n == ".." || n == "cur" || n == "new" || n == "tmp") continue;
                if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) folders.push_back(n);
            }
            closedir(d);
        } else {
            close(listFd);
        }
    }
    // One folder open at a time: a store may have more top folders than a
    // process may hold descriptors.
    auto each = [&](auto&& look) {
        for (const std::string& n : folders) {
            const int fd = n.empty() ? dup(rootFd)
                                     : openat(rootFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            const bool stop = look(fd);
            close(fd);
            if (stop) return;
        }
    };
    // State files are the surest sign; names come next.
    SyncTool result = SyncTool::None;
    each([&](int fd) {
        if (HoldsMbsyncState(fd)) result = SyncTool::Mbsync;
        return result != SyncTool::None;
    });
    // A tool names every message it writes: folders whose mail says
    // nothing are enough to tell after a few.
    int plainFolders = 0;
    if (result == SyncTool::None)
        each([&](int fd) {
            bool sawMail = false;
            for (const char* sub : {"cur", "new"})
                if ((result = PeekNames(fd, sub, sawMail)) != SyncTool::None) return true;
            return sawMail && ++plainFolders >= kPlainFoldersEnough;
        });
    close(rootFd);
    return result;
}

}  // namespace quillon::maildir
