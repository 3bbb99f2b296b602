/*
 * Forwards each operation to the matching Linux call and leaves errno as that call set it.
 * Opening, reading and writing are repeated while a signal interrupts them, so callers see no
 * EINTR from these three; the other calls are made once. The class holds no data, so one shared
 * instance can serve the whole process.
 */
#include "store/maildir/SysCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace quillon::maildir {

int SysCalls::OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
    int fd;
    // O_CLOEXEC is forced on, so a program started by exec does not inherit the descriptor.
    do fd = ::openat(dirFd, path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int SysCalls::MkdirAt(int dirFd, const char* path, mode_t mode) { return ::mkdirat(dirFd, path, mode); }

int SysCalls::RenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags) {
    return ::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int SysCalls::LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
    return ::linkat(oldDirFd, oldPath, newDirFd, newPath, 0);
}

int SysCalls::UnlinkAt(int dirFd, const char* path, int flags) { return ::unlinkat(dirFd, path, flags); }

ssize_t SysCalls::Read(int fd, void* buf, size_t size) {
    ssize_t n;
    do n = ::read(fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// A short count is returned as it is: a caller that needs all bytes written has to loop.
ssize_t SysCalls::Write(int fd, const void* buf, size_t size) {
    ssize_t n;
    do n = ::write(fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int SysCalls::Fsync(int fd) { return ::fsync(fd); }
int SysCalls::Fdatasync(int fd) { return ::fdatasync(fd); }
int SysCalls::Futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int SysCalls::Close(int fd) { return ::close(fd); }

std::shared_ptr<SysCalls> SysCalls::Real() {
    static const auto real = std::make_shared<SysCalls>();
    return real;
}

}  // namespace quillon::maildir
