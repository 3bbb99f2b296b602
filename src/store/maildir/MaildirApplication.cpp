/*
 * Opens all Maildir roots on the first request for the "MAPI" namespace and hands out that same
 * namespace afterwards.
 */
#include "store/maildir/MaildirApplication.h"

#include "store/maildir/MaildirNamespace.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

std::shared_ptr<MailNamespace> MaildirApplication::GetNamespace(const std::string& type) {
    if (type != "MAPI") return {};
    if (namespace_) return namespace_;
    std::vector<std::shared_ptr<MaildirStore>> stores;
    for (const std::string& root : roots_) {
        auto store = MaildirStore::Open(root, sys_, viewer_);
        // One failing root gives up the whole namespace. namespace_ stays unset, so the next call
        // tries every root again.
        if (!store) return {};
        stores.push_back(std::move(store));
    }
    namespace_ = std::make_shared<MaildirNamespace>(std::move(stores));
    return namespace_;
}

}  // namespace quillon::maildir
