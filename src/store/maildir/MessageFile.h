#pragma once
// Opening a message file to read it. A name in cur/ or new/ may be a
// symbolic link to anything: a named pipe would block the open or the first
// read for ever, a device could read without end. Only regular files are
// read.
#include <sys/stat.h>

#include <string>

namespace quillon::maildir {

// A read-only descriptor of the regular file `name` below the directory
// `dirFd` (AT_FDCWD: `name` is a path; symbolic links followed), its status
// in `st`; -1 with errno set otherwise (EINVAL when the name is not a
// regular file). The descriptor never blocks: it is opened with O_NONBLOCK,
// which regular files ignore. Through the folder's directory a message is
// read however long the folder's path is.
[[nodiscard]] int OpenMessageFileAt(int dirFd, const char* name, struct stat& st);
[[nodiscard]] int OpenMessageFile(const std::string& path, struct stat& st);

// The same check on a descriptor already open (O_NONBLOCK): true for a
// regular file, else false with errno EINVAL.
[[nodiscard]] bool IsRegularMessageFile(int fd, struct stat& st);

}  // namespace quillon::maildir
