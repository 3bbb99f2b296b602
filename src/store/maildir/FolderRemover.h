#pragma once
// Removes a directory tree through directory descriptors: no path is ever
// resolved twice, a symlink is unlinked and never followed, nothing on
// another device is entered, and the walk is a loop with a bounded number
// of open descriptors, so any depth is fine.
#include <sys/types.h>

#include <string>

#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

class FolderRemover {
public:
    FolderRemover(SysCalls& sys, dev_t storeDevice) : sys_(sys), dev_(storeDevice) {}

    // Removes `name` inside the directory `parentFd` with all it holds. True
    // when everything is gone; false when something had to stay (a mount
    // point, a file that could not be unlinked). Throws AppError when the
    // tree was moved while it was walked.
    [[nodiscard]] bool Remove(int parentFd, const std::string& name);

    static constexpr size_t kMaxOpenDirs = 32;

private:
    SysCalls& sys_;
    dev_t dev_;
};

}  // namespace quillon::maildir
