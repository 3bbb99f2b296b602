#pragma once
// The connector to the user's mail stores, one Maildir root each.
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"

namespace quillon::maildir {
class EarlyCounts;
}

namespace quillon::app {

// No roots: a connector that finds no mail application, so start-up says so.
// `early`: counts of the roots' folders begun before, or nothing.
[[nodiscard]] std::unique_ptr<MailConnector> MakeStoreConnector(const std::vector<std::string>& roots,
                                                                std::shared_ptr<ItemViewer> viewer,
                                                                std::shared_ptr<maildir::EarlyCounts> early = {});

}  // namespace quillon::app
