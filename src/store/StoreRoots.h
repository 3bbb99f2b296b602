#pragma once
// Which Maildir roots the program opens.
#include <string>
#include <vector>

namespace quillon::app {

// The arguments as given; without any, $MAILDIR when set and not empty,
// else ~/Maildir when it is a directory, else none.
[[nodiscard]] std::vector<std::string> StoreRoots(const std::vector<std::string>& args);

}  // namespace quillon::app

namespace quillon::app {

// The roots that can be opened, and a line ("PATH: no such directory") for
// each that cannot.
struct CheckedRoots {
    std::vector<std::string> usable;
    std::vector<std::string> problems;
};
[[nodiscard]] CheckedRoots CheckStoreRoots(const std::vector<std::string>& roots);

}  // namespace quillon::app
