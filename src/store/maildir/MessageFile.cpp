/*
 * Opens a message file without blocking and checks the type on the open descriptor, so a name
 * replaced in between cannot slip through.
 */
#include "store/maildir/MessageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quillon::maildir {

bool IsRegularMessageFile(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    errno = EINVAL;
    return false;
}

int OpenMessageFileAt(int dirFd, const char* name, struct stat& st) {
    int fd;
    do fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (!IsRegularMessageFile(fd, st)) {
        // close may change errno, and the caller reads the reason for the failure from it.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int OpenMessageFile(const std::string& path, struct stat& st) { return OpenMessageFileAt(AT_FDCWD, path.c_str(), st); }

}  // namespace quillon::maildir
