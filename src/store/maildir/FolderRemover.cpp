#include "store/maildir/FolderRemover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "base/AppError.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

namespace {

struct Frame {
    UniqueFd fd;  // may be closed for frames far from the top; reopened through ".."
    dev_t dev;
    ino_t ino;
    std::string name;            // name in the parent directory
    std::set<std::string> kept;  // entries that have to stay
    // A Maildir folder (it has cur/): its emptied cur/ new/ tmp/ are removed
    // only with the folder itself, so that a folder that has to stay is
    // still a valid one.
    bool maildir = false;
    std::set<std::string> emptied;
};

bool IsMaildirSub(const std::string& n) { return n == "cur" || n == "new" || n == "tmp"; }

bool HasCur(int fd) {
    struct stat st {};
    return fstatat(fd, "cur", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool FolderRemover::Remove(int parentFd, const std::string& name) {
    struct stat st {};
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return sys_.UnlinkAt(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
    if (st.st_dev != dev_) return false;

    // Opens a directory found by fstatat and makes sure it is still that one.
    auto openVerified = [&](int dirFd, const std::string& n, const struct stat& want) {
        UniqueFd fd(sys_.OpenAt(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW), &sys_);
        struct stat got {};
        if (fd && (fstat(fd.get(), &got) != 0 || got.st_dev != want.st_dev || got.st_ino != want.st_ino))
            fd = UniqueFd();
        return fd;
    };

    bool complete = true;
    std::vector<Frame> stack;
    {
        UniqueFd fd = openVerified(parentFd, name, st);
        if (!fd) return false;
        const bool maildir = HasCur(fd.get());
        stack.push_back({std::move(fd), st.st_dev, st.st_ino, name, {}, maildir, {}});
    }
    while (!stack.empty()) {
        Frame& f = stack.back();
        // Unlink everything but directories; stop at the first directory to enter.
        std::string sub;
        struct stat subSt {};
        int readFd = openat(f.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = readFd >= 0 ? fdopendir(readFd) : nullptr;
        if (!d) {
            if (readFd >= 0) close(readFd);
            complete = false;
            f.kept.insert(".");
        }
        while (d) {
            dirent* e = readdir(d);
            if (!e) break;
            std::string n = e->d_name;
            if (n == "." || n == ".." || f.kept.count(n) || f.emptied.count(n)) continue;
            struct stat est {};
            if (fstatat(f.fd.get(), n.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) f.kept.insert(n), complete = false;
                continue;
            }
            if (S_ISDIR(est.st_mode)) {
                if (est.st_dev != dev_) {  // a mount point: never leave the store's device
                    f.kept.insert(n);
                    complete = false;
                    continue;
                }
                sub = n;
                subSt = est;
                break;
            }
            if (sys_.UnlinkAt(f.fd.get(), n.c_str(), 0) != 0 && errno != ENOENT) {
                f.kept.insert(n);
                complete = false;
            }
        }
        if (d) closedir(d);

        if (!sub.empty()) {
            UniqueFd cfd = openVerified(f.fd.get(), sub, subSt);
            if (!cfd) {
                f.kept.insert(sub);
                complete = false;
                continue;
            }
            const bool maildir = HasCur(cfd.get());
            stack.push_back({std::move(cfd), subSt.st_dev, subSt.st_ino, sub, {}, maildir, {}});
            if (stack.size() > kMaxOpenDirs) stack[stack.size() - kMaxOpenDirs - 1].fd.Close();
            continue;
        }

        // This directory is done: remove it from its parent.
        Frame done = std::move(stack.back());
        stack.pop_back();
        int pfd = parentFd;
        if (!stack.empty()) {
            Frame& p = stack.back();
            if (!p.fd) {
                UniqueFd up(sys_.OpenAt(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW), &sys_);
                struct stat ust {};
                if (!up || fstat(up.get(), &ust) != 0 || ust.st_dev != p.dev || ust.st_ino != p.ino)
                    throw AppError(ErrNo::IoFailure, "Maildir",
                                   "Folder removal stopped: the folder tree was moved while it was removed");
                p.fd = std::move(up);
            }
            pfd = p.fd.get();
        }
        bool empty = done.kept.empty();
        if (empty && done.maildir) {
            // tmp/ first, cur/ last: until the end it is a mailbox. Mail that
            // arrives meanwhile stays, in a folder made whole again.
            std::vector<const char*> gone;
            for (const char* m : {"tmp", "new", "cur"}) {
                if (!done.emptied.count(m)) continue;
                if (sys_.UnlinkAt(done.fd.get(), m, AT_REMOVEDIR) == 0 || errno == ENOENT) {
                    gone.push_back(m);
                    continue;
                }
                done.kept.insert(m);
                for (const char* g : gone) (void)sys_.MkdirAt(done.fd.get(), g, 0700);
                empty = false;
                break;
            }
        }
        const bool keepEmptied = !stack.empty() && stack.back().maildir && IsMaildirSub(done.name);
        done.fd.Close();
        if (empty && keepEmptied) {
            stack.back().emptied.insert(done.name);
        } else if (!empty || (sys_.UnlinkAt(pfd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) {
            complete = false;
            if (!stack.empty()) stack.back().kept.insert(done.name);
        }
    }
    return complete;
}

}  // namespace quillon::maildir
