#pragma once
// The mail application over a list of Maildir roots.
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"
#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

class MaildirApplication : public MailApplication {
public:
    MaildirApplication(std::vector<std::string> roots, std::shared_ptr<ItemViewer> viewer,
                       std::shared_ptr<SysCalls> sys)
        : roots_(std::move(roots)), viewer_(std::move(viewer)), sys_(std::move(sys)) {}

    // "MAPI" opens every root; empty when one of them is not an openable
    // directory, or for any other type.
    [[nodiscard]] std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) override;

private:
    std::vector<std::string> roots_;
    std::shared_ptr<ItemViewer> viewer_;
    std::shared_ptr<SysCalls> sys_;
    std::shared_ptr<MailNamespace> namespace_;
};

}  // namespace quillon::maildir
