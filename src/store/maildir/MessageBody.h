#pragma once
// The whole message for the viewer, read by one MIME parse: its headers,
// its text, an appointment's details and the list of its attachments.
#include <string>

#include "store/MailStore.h"

namespace quillon::maildir {

// The message file `name` below the directory `dirFd` (AT_FDCWD: a path).
// Throws AppError: NotFound when it cannot be opened (or is not a regular
// file), IoFailure when it is no message.
[[nodiscard]] MessageText ReadMessageTextAt(int dirFd, const std::string& name);
[[nodiscard]] MessageText ReadMessageText(const std::string& path);

}  // namespace quillon::maildir
