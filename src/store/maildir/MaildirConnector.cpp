/*
 * Builds a new application over copies of the roots on each call, or none without roots.
 */
#include "store/maildir/MaildirConnector.h"

#include "store/maildir/MaildirApplication.h"

namespace quillon::maildir {

std::shared_ptr<MailApplication> MaildirConnector::Make() {
    if (roots_.empty()) return {};
    return std::make_shared<MaildirApplication>(roots_, viewer_, sys_);
}

}  // namespace quillon::maildir
