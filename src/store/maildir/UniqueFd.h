#pragma once
// An owned file descriptor, closed through the system-call seam.
#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(int fd, SysCalls* sys) : fd_(fd), sys_(sys) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_), sys_(o.sys_) { o.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd() { (void)Close(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    // Closes now: 0, or the errno of a failed close (a written file is not
    // safe until its close succeeded).
    int Close();

private:
    int fd_ = -1;
    SysCalls* sys_ = nullptr;
};

}  // namespace quillon::maildir
