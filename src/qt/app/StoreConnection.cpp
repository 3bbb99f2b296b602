/*
 * Picks the connector through which the program reaches its mail stores. Maildir support is
 * compiled in only when its header is present; without it, or without roots, the caller gets a
 * connector that attaches to nothing.
 */
#include "qt/app/StoreConnection.h"

#if __has_include("store/maildir/MaildirConnector.h")
#include "store/maildir/MaildirConnector.h"
#define QUILLON_HAVE_MAILDIR 1
#endif

namespace quillon::app {
namespace {
// Attaches to nothing.
class NoStoreConnector : public MailConnector {
public:
    // The null result tells the caller that no mail application was found.
    std::shared_ptr<MailApplication> GetObject(const std::string&, const std::string&) override { return {}; }
    std::shared_ptr<MailApplication> CreateObject(const std::string&) override { return {}; }
};
}  // namespace

std::unique_ptr<MailConnector> MakeStoreConnector(const std::vector<std::string>& roots,
                                                  std::shared_ptr<ItemViewer> viewer,
                                                  std::shared_ptr<maildir::EarlyCounts> early) {
#ifdef QUILLON_HAVE_MAILDIR
    if (!roots.empty())
        return std::make_unique<maildir::MaildirConnector>(roots, std::move(viewer), maildir::SysCalls::Real(),
                                                           std::move(early));
#else
    (void)viewer;
#endif
    (void)early;
    (void)roots;
    // The caller gets a usable object here too, not a null pointer.
    return std::make_unique<NoStoreConnector>();
}

}  // namespace quillon::app
