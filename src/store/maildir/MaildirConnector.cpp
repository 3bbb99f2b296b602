#include "store/maildir/MaildirConnector.h"

#include <stdlib.h>

#include <filesystem>

#include "store/maildir/MaildirNamespace.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {
namespace {

// The "mail application": the stores, opened on the first GetNamespace.
class Application : public MailApplication {
public:
    Application(std::vector<std::string> roots, std::shared_ptr<ItemViewer> viewer, std::shared_ptr<SysCalls> sys,
                std::shared_ptr<EarlyCounts> early)
        : roots_(std::move(roots)), viewer_(std::move(viewer)), sys_(std::move(sys)), early_(std::move(early)) {}

    // "MAPI" opens every root; empty when one of them is not an openable
    // directory, or for any other type.
    [[nodiscard]] std::shared_ptr<MailNamespace> GetNamespace(const std::string& type) override {
        if (type != "MAPI") return {};
        if (namespace_) return namespace_;
        std::vector<std::shared_ptr<MaildirStore>> stores;
        // Offered to the first opening only: counts older than that are not worth checking.
        const std::shared_ptr<EarlyCounts> early = std::move(early_);
        early_.reset();
        for (const std::string& root : roots_) {
            auto store = MaildirStore::Open(root, sys_, viewer_, early.get());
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
    std::shared_ptr<EarlyCounts> early_;
    std::shared_ptr<MailNamespace> namespace_;
};

}  // namespace

namespace fs = std::filesystem;

// A Maildir has a cur folder at its root or in a folder below it (Maildir++
// folders, or folders nested a few levels deep). Links are not followed.
bool MaildirConnector::HoldsMaildir(const std::string& rootPath) {
    const fs::path root(rootPath);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(root / "cur", ec))) return true;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() > 4) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == "cur" && it->is_directory(ec) && !it->is_symlink(ec)) return true;
    }
    return false;
}

namespace {
std::string Canonical(const std::string& p) {
    char* real = realpath(p.c_str(), nullptr);
    if (!real) return p;
    std::string s = real;
    free(real);
    return s;
}
}  // namespace

std::string MaildirConnector::Problem(const std::string& r) {
    std::error_code ec;
    const fs::file_status st = fs::status(r, ec);
    if (r.empty() || st.type() == fs::file_type::not_found) return "no such directory";
    if (ec) return ec.message();
    if (!fs::is_directory(st)) return "not a directory";
    if (fs::directory_iterator probe(r, ec); ec) return ec.message();
    if (!HoldsMaildir(r)) return "not a mail store (no Maildir folder with cur, new and tmp in it)";
    return {};
}

void MaildirConnector::OpenStore(const std::string& path) {
    if (std::string p = Problem(path); !p.empty()) throw AppError(ErrNo::BadName, "Maildir", path + ": " + p);
    const std::string real = Canonical(path);
    for (const std::string& r : roots_)
        if (Canonical(r) == real) throw AppError(ErrNo::BadName, "Maildir", path + ": this store is open already");
    roots_.push_back(path);
}

std::shared_ptr<MailApplication> MaildirConnector::Make() {
    if (roots_.empty()) return {};
    return std::make_shared<Application>(roots_, viewer_, sys_, std::move(early_));
}

}  // namespace quillon::maildir
