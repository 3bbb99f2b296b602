#pragma once
// Every system call that changes a store goes through this class, so that a
// test can make any single step fail (CI runs as root: permissions alone stop
// nothing). The base class is the real thing; the contract is the system
// call's own: -1 with errno set on failure.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <memory>

namespace quillon::maildir {

class SysCalls {
public:
    virtual ~SysCalls() = default;

    virtual int OpenAt(int dirFd, const char* path, int flags, mode_t mode = 0);
    virtual int MkdirAt(int dirFd, const char* path, mode_t mode);
    virtual int RenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags);
    virtual int LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath);
    virtual int UnlinkAt(int dirFd, const char* path, int flags);
    virtual ssize_t Read(int fd, void* buf, size_t size);
    virtual ssize_t Write(int fd, const void* buf, size_t size);
    virtual int Fsync(int fd);
    virtual int Fdatasync(int fd);
    virtual int Futimens(int fd, const struct timespec times[2]);
    virtual int Close(int fd);

    // True: these calls may be made from a second thread while the first
    // makes others (the real ones may). A test's double that counts or
    // orders calls says false, and the store then makes every call from
    // the caller's thread, in the order it always did.
    [[nodiscard]] virtual bool FromAnyThread() const { return true; }

    // The process-wide real implementation.
    [[nodiscard]] static std::shared_ptr<SysCalls> Real();
};

}  // namespace quillon::maildir
