#pragma once
// Attaches to "the mail application": the Maildir stores named on the
// command line (or found by the caller). Nothing to attach to without one.
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"
#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

class EarlyCounts;

class MaildirConnector : public MailConnector {
public:
    // `early`: counts of the roots' folders begun before (see EarlyCounts),
    // offered to the stores when they are first opened, then let go.
    explicit MaildirConnector(std::vector<std::string> roots, std::shared_ptr<ItemViewer> viewer = {},
                              std::shared_ptr<SysCalls> sys = SysCalls::Real(), std::shared_ptr<EarlyCounts> early = {})
        : roots_(std::move(roots)), viewer_(std::move(viewer)), sys_(std::move(sys)), early_(std::move(early)) {}

    [[nodiscard]] std::shared_ptr<MailApplication> GetObject(const std::string& path,
                                                             const std::string& className) override {
        return Make();
    }
    [[nodiscard]] std::shared_ptr<MailApplication> CreateObject(const std::string& className) override {
        return Make();
    }

    void OpenStore(const std::string& path) override;
    [[nodiscard]] std::vector<std::string> StorePaths() const override { return roots_; }

    // Why `root` cannot be opened as a store ("no such directory", ...);
    // empty when it can. The same check for a store named on the command
    // line and one opened from the window.
    [[nodiscard]] static std::string Problem(const std::string& root);
    // Whether a Maildir's cur/ is at `root` or a few levels below it.
    [[nodiscard]] static bool HoldsMaildir(const std::string& root);

private:
    [[nodiscard]] std::shared_ptr<MailApplication> Make();

    std::vector<std::string> roots_;
    std::shared_ptr<ItemViewer> viewer_;
    std::shared_ptr<SysCalls> sys_;
    std::shared_ptr<EarlyCounts> early_;
};

}  // namespace quillon::maildir
