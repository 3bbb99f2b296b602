#include "store/maildir/UniqueFd.h"

#include <cerrno>

namespace quillon::maildir {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        (void)Close();
        fd_ = o.fd_;
        sys_ = o.sys_;
        o.fd_ = -1;
    }
    return *this;
}

int UniqueFd::Close() {
    if (fd_ < 0) return 0;
    int fd = fd_;
    fd_ = -1;
    // Linux frees the descriptor even when close reports an error: no retry.
    return sys_->Close(fd) == 0 ? 0 : errno;
}

}  // namespace quillon::maildir
