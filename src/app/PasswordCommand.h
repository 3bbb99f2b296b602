#pragma once
// Runs an account's password command (PassCmd) the way mbsync does: by
// /bin/sh -c, its first line of output is the secret. Nothing of the
// account goes into the command; its standard input and error are
// /dev/null, so that nothing it says reaches a log or the screen.
#include <chrono>
#include <string>

namespace quillon::app {

struct PasswordCommandResult {
    std::string secret;  // empty on failure
    std::string error;   // why there is no secret; never holds the command's output
};

class PasswordCommand {
public:
    static constexpr std::chrono::seconds kDefaultTimeout{60};

    [[nodiscard]] static PasswordCommandResult Run(const std::string& command,
                                                   std::chrono::milliseconds timeout = kDefaultTimeout);
};

}  // namespace quillon::app
