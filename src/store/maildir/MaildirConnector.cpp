#include "store/maildir/MaildirConnector.h"

#include "store/maildir/MaildirNamespace.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {
namespace {

// The "mail application": the stores, opened on the first GetNamespace.
class Application : public MailApplication {
public:
    Application(std::vector<std::string> roots, std::shared_ptr<ItemViewer> viewer, std::shared_ptr<SysCalls> sys)
        : roots_(std::move(roots)), viewer_(std::move(viewer)), sys_(std::move(sys)) {}

    // "MAPI" opens every root; empty when one of them is not an openable
    // directory, or for any other type.
    [[nodiscard]] std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) override {
        if (type != "MAPI") return {};
        if (namespace_) return namespace_;
        std::vector<std::shared_ptr<MaildirStore>> stores;
        for (const std::string& root : roots_) {
            auto store = MaildirStore::Open(root, sys_, viewer_);
            if (!store) return {};
            stores.push_back(std::move(store));
        }
        namespace_ = std::make_shared<MaildirNamespace>(std::move(stores));
        return namespace_;
    }

private:
    std::vector<std::string> roots_;
    std::shared_ptr<ItemViewer> viewer_;
    std::shared_ptr<SysCalls> sys_;
    std::shared_ptr<MailNamespace> namespace_;
};

}  // namespace

std::shared_ptr<MailApplication> MaildirConnector::Make() {
    if (roots_.empty()) return {};
    return std::make_shared<Application>(roots_, viewer_, sys_);
}

}  // namespace quillon::maildir
