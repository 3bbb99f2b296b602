#include "store/maildir/EarlyCounts.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "store/maildir/MaildirConnector.h"
#include "store/maildir/MaildirLayout.h"
#include "store/maildir/MaildirStore.h"

namespace quillon::maildir {

EarlyCounts::EarlyCounts(const std::vector<std::string>& roots) {
    for (const std::string& given : roots) {
        // Canonical here, so that a store asks only for its own root's count.
        char* real = realpath(given.c_str(), nullptr);
        if (!real) continue;  // the program refuses it, or its store counts it
        auto r = std::make_unique<Root>();
        r->real = real;
        free(real);
        bool twice = false;
        for (const auto& o : roots_) twice = twice || o->real == r->real;
        if (twice) continue;
        try {
            r->thread = std::thread([this, p = r.get()] { CountRoot(*p); });
        } catch (const std::system_error&) {
            continue;  // counted when the store asks, as without this
        }
        roots_.push_back(std::move(r));
    }
}

EarlyCounts::~EarlyCounts() {
    stop_ = true;
    for (auto& r : roots_)
        if (r->thread.joinable()) r->thread.join();
}

void EarlyCounts::CountRoot(Root& r) {
    // Nothing may leave the thread: a root not counted here is counted by
    // its store, as it would be without an early count.
    try {
        // A folder that is not a mail store is refused by the program: it
        // is not walked here (it may be a whole home folder).
        if (stop_ || !MaildirConnector::HoldsMaildir(r.real)) return;
        UniqueFd root(::open(r.real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), SysCalls::Real().get());
        struct stat st {};
        if (!root || fstat(root.get(), &st) != 0) return;
        EarlyStoreCounts out;
        out.dev = st.st_dev;
        out.ino = st.st_ino;
        const FolderTree tree = MaildirLayout::Scan(root.get(), MaildirLayout::Detect(root.get()), {});
        std::vector<const FolderNode*> jobs;
        for (const auto& [id, n] : tree.nodes)
            if (n.holdsMessages) jobs.push_back(&n);
        std::vector<std::optional<EarlyStoreCounts::Folder>> found(jobs.size());
        SideBySide(jobs.size(), CountThreads(jobs.size()), [&](size_t k) {
            if (stop_) return;
            try {
                const UniqueFd fd = MaildirStore::OpenFolderDir(root.get(), jobs[k]->dirPath);
                struct stat fs {};
                if (!fd || fstat(fd.get(), &fs) != 0) return;
                ListingCount c = MaildirListing::Count(fd.get(), true);
                if (!c.settled) return;  // the store counts it again when asked
                found[k] = EarlyStoreCounts::Folder{jobs[k]->dirPath, fs.st_dev, fs.st_ino, std::move(c)};
            } catch (const std::exception&) {
                // left to the store
            }
        });
        for (size_t k = 0; k < jobs.size(); ++k)
            if (found[k]) out.folders.emplace(jobs[k]->id, std::move(*found[k]));
        // The names are sorted meanwhile, the largest folder first, rather
        // than by each folder's first read on the window's thread; the store
        // need not wait for that to take the counts.
        std::vector<ReadNames*> names;
        for (auto& [id, f] : out.folders)
            if (f.count.names) names.push_back(f.count.names.get());
        std::stable_sort(names.begin(), names.end(),
                         [](const ReadNames* a, const ReadNames* b) { return a->bytes() > b->bytes(); });
        if (!stop_) NameSorter::Start(std::make_shared<NameSorter>(unsigned(CountThreads(8))), names);
        if (!stop_) r.counts = std::move(out);
    } catch (const std::exception&) {
        r.counts.reset();
    }
}

void EarlyCounts::Wait() {
    std::lock_guard<std::mutex> lock(takeLock_);
    for (auto& r : roots_)
        if (r->thread.joinable()) r->thread.join();
}

std::optional<EarlyStoreCounts> EarlyCounts::Take(const std::string& realRoot) {
    std::lock_guard<std::mutex> lock(takeLock_);
    for (auto& r : roots_) {
        if (r->taken || r->real != realRoot) continue;
        if (r->thread.joinable()) r->thread.join();
        r->taken = true;
        std::optional<EarlyStoreCounts> out = std::move(r->counts);
        r->counts.reset();
        return out;
    }
    return std::nullopt;
}

}  // namespace quillon::maildir
