#pragma once
// Which Maildir roots the program opens.
#include <string>
#include <vector>

namespace quillon::app {

// The arguments as given; without any, $MAILDIR when set and not empty,
// else ~/Maildir when it is a directory, else none.
[[nodiscard]] std::vector<std::string> StoreRoots(const std::vector<std::string>& args);

}  // namespace quillon::app
