/*
 * Reduces a folder tree to mbsync's sync state, and tests whether a directory is already in that
 * condition. Both walks sort a directory's entries by kind with one reader and go down through
 * open directory descriptors, counting the depth. Stripping works from the bottom up, since what
 * became of the subfolders decides whether their parent is kept or removed whole. No state is held
 * between calls.
 */
#include "store/maildir/MbsyncRemnant.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "store/maildir/SyncToolDetector.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

namespace {

enum class Outcome { Gone, Remnant, Failed };

bool IsBoxDir(const std::string& n) { return n == "cur" || n == "new" || n == "tmp"; }

struct Entries {
    std::vector<std::string> state, files, boxDirs, subfolders;
    // Tells an empty directory from one that could not be opened; without it the latter would seem
    // to hold no state and be removed whole.
    bool readable = false;
};

Entries Read(int dirFd) {
    Entries out;
    // Opening "." gives a separate read position, and closedir then closes this descriptor and not
    // the caller's.
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return out;
    }
    out.readable = true;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        if (fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The type is that of the entry itself, so a link to a directory is sorted as a file and
        // is never entered.
        if (S_ISDIR(st.st_mode)) (IsBoxDir(n) ? out.boxDirs : out.subfolders).push_back(n);
        else if (SyncToolDetector::IsMbsyncStateFile(n)) out.state.push_back(n);
        else out.files.push_back(n);
    }
    closedir(d);
    return out;
}

Outcome StripAt(FolderRemover& remover, SysCalls& sys, dev_t dev, int parentFd, const std::string& name, int depth) {
    struct stat st {};
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Outcome::Gone : Outcome::Failed;
    // A non-directory, or a directory on another device, goes to the remover and is not walked
    // here.
    if (!S_ISDIR(st.st_mode) || st.st_dev != dev)
        return remover.Remove(parentFd, name) ? Outcome::Gone : Outcome::Failed;
    if (depth > MbsyncRemnant::kMaxDepth) return Outcome::Failed;
    UniqueFd fd(sys.OpenAt(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW), &sys);
    struct stat got {};
    // Device and inode must match the earlier look, so a directory swapped in between is not
    // emptied.
    if (!fd || fstat(fd.get(), &got) != 0 || got.st_dev != st.st_dev || got.st_ino != st.st_ino) return Outcome::Failed;
    const Entries e = Read(fd.get());
    if (!e.readable) return Outcome::Failed;

    bool ok = true, keep = !e.state.empty();
    for (const std::string& sub : e.subfolders) {
        const Outcome o = StripAt(remover, sys, dev, fd.get(), sub, depth + 1);
        ok = ok && o != Outcome::Failed;
        // A failed subfolder also keeps its parent. With no state of its own, a parent stays if
        // one child is a remnant, and goes whole if all are gone.
        keep = keep || o != Outcome::Gone;
    }
    if (!keep) {  // nothing of mbsync's in it: it goes whole
        fd.Close();
        return remover.Remove(parentFd, name) ? Outcome::Gone : Outcome::Failed;
    }
    for (const std::string& f : e.files)
        if (sys.UnlinkAt(fd.get(), f.c_str(), 0) != 0 && errno != ENOENT) ok = false;
    // cur/ last: without it mbsync takes the folder as deleted, so it goes
    // only once everything else is gone.
    for (const char* sub : {"tmp", "new", "cur"}) {
        // Any earlier failure, even in a subfolder, leaves the remaining mailbox directories in
        // place, cur/ among them.
        if (!ok) break;
        for (const std::string& b : e.boxDirs)
            if (b == sub && !remover.Remove(fd.get(), b)) ok = false;
    }
    (void)sys.Fdatasync(fd.get());
    return ok ? Outcome::Remnant : Outcome::Failed;
}

bool IsRemnantAt(int dirFd, int depth) {
    if (depth > MbsyncRemnant::kMaxDepth) return false;
    const Entries e = Read(dirFd);
    if (!e.readable || !e.files.empty()) return false;
    // State here or in a subfolder is required: a directory holding just an empty new/ ends as
    // false.
    bool found = !e.state.empty();
    for (const std::string& b : e.boxDirs) {
        if (b == "cur") return false;
        const int fd = openat(dirFd, b.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        const Entries inner = Read(fd);
        close(fd);
        // mail left in new/ or tmp/ is not a remnant's
        for (const auto* v : {&inner.state, &inner.files, &inner.boxDirs, &inner.subfolders})
            for (const std::string& n : *v)
                if (n[0] != '.') return false;
    }
    for (const std::string& sub : e.subfolders) {
        const int fd = openat(dirFd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        const bool r = IsRemnantAt(fd, depth + 1);
        close(fd);
        if (!r) return false;
        found = true;
    }
    return found;
}

}  // namespace

bool MbsyncRemnant::Strip(FolderRemover& remover, SysCalls& sys, dev_t storeDevice, int parentFd,
                          const std::string& name) {
    // A folder that was already missing counts as done.
    return StripAt(remover, sys, storeDevice, parentFd, name, 0) != Outcome::Failed;
}

bool MbsyncRemnant::IsRemnant(int dirFd, const std::string& name) {
    // Most folders have cur/: one look tells.
    struct stat st {};
    if (fstatat(dirFd, (name + "/cur").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool r = IsRemnantAt(fd, 0);
    close(fd);
    return r;
}

}  // namespace quillon::maildir
