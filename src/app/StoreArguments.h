#pragma once
// The stores named on a command line: Maildir folders and IMAP account
// addresses, in the order given. An address that does not read as one is
// refused with a line saying why, never taken for a folder.
#include <string>
#include <vector>

#include "app/AccountConnector.h"

namespace quillon::app {

struct StoreArguments {
    std::vector<StoreSpec> stores;
    std::vector<std::string> problems;  // "ADDRESS: why"
};

[[nodiscard]] StoreArguments SplitStoreArguments(const std::vector<std::string>& args);

}  // namespace quillon::app
