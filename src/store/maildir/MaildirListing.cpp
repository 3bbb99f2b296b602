#include "store/maildir/MaildirListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "store/maildir/MaildirNames.h"

namespace quillon::maildir {

namespace {

struct timespec MtimeOf(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return st.st_mtim;
}

struct timespec MtimeAt(int dirFd, const char* sub) {
    struct stat st {};
    if (fstatat(dirFd, sub, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return {};
    return st.st_mtim;
}

bool Same(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Message files of one subdirectory: regular files and symlinks, no dot files.
void Scan(const std::string& folderDir, const char* sub, std::vector<ListedFile>& out) {
    std::string dir = folderDir + "/" + sub;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_DIR;
        }
        if (type != DT_REG && type != DT_LNK) continue;
        out.push_back({MaildirNames::ParseMessageName(e->d_name).entryId, sub, e->d_name});
    }
    closedir(d);
}

constexpr int64_t kClockTickNs = 20'000'000;  // above a 100 Hz kernel tick

bool ByName(const ListedFile& a, const ListedFile& b) {
    if (a.entryId != b.entryId) return a.entryId < b.entryId;
    if (a.sub != b.sub) return a.sub < b.sub;
    return a.file < b.file;
}

}  // namespace

bool MaildirListing::Refresh(const std::string& folderDir, std::vector<ListedFile>& dropped, int dirFd) {
    struct timespec cur = dirFd >= 0 ? MtimeAt(dirFd, "cur") : MtimeOf(folderDir + "/cur");
    struct timespec nw = dirFd >= 0 ? MtimeAt(dirFd, "new") : MtimeOf(folderDir + "/new");
    time_t now = time(nullptr);
    if (valid_ && !recheck_ && Same(cur, cur_) && Same(nw, new_) && (settleAt_ == 0 || now < settleAt_))
        return false;
    struct timespec scanStart {};
    clock_gettime(CLOCK_REALTIME, &scanStart);

    std::vector<ListedFile> found;
    if (cur.tv_sec || cur.tv_nsec) {
        Scan(folderDir, "cur", found);
        Scan(folderDir, "new", found);
    }
    // Keep known messages where they stand (matched by name, else by base
    // name, so a flag change or new/ -> cur/ keeps the place), drop vanished
    // ones, append arrivals in base-name order.
    std::unordered_multimap<std::string, size_t> byId;
    byId.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) byId.emplace(found[i].entryId, i);
    std::vector<bool> used(found.size(), false);
    std::vector<ListedFile> next;
    next.reserve(found.size());
    for (const ListedFile& old : files_) {
        auto [lo, hi] = byId.equal_range(old.entryId);
        long pick = -1;
        for (auto it = lo; it != hi; ++it) {
            if (used[it->second]) continue;
            const ListedFile& f = found[it->second];
            if (f.sub == old.sub && f.file == old.file) { pick = long(it->second); break; }
            if (pick < 0) pick = long(it->second);
        }
        if (pick >= 0) {
            used[size_t(pick)] = true;
            next.push_back(found[size_t(pick)]);
        }
    }
    std::vector<ListedFile> arrivals;
    for (size_t i = 0; i < found.size(); ++i)
        if (!used[i]) arrivals.push_back(std::move(found[i]));
    std::sort(arrivals.begin(), arrivals.end(), ByName);
    for (auto& f : arrivals) next.push_back(std::move(f));

    dropped.swap(files_);
    files_ = std::move(next);
    cur_ = cur;
    new_ = nw;
    valid_ = true;
    // Directory times come from a coarse clock: a change made in the same
    // tick as this read would leave them as they are. Read again until the
    // read starts clearly after the last change.
    auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    recheck_ = ns(scanStart) - std::max(ns(cur), ns(nw)) < kClockTickNs;
    settleAt_ = 0;
    return true;
}

long MaildirListing::Find(const std::string& sub, const std::string& file) const {
    for (size_t i = files_.size(); i-- > 0;)
        if (files_[i].file == file && files_[i].sub == sub) return long(i);
    return -1;
}

void MaildirListing::Adopt(const std::string& folderDir) {
    if (!valid_) return;
    cur_ = MtimeOf(folderDir + "/cur");
    new_ = MtimeOf(folderDir + "/new");
    recheck_ = false;
    settleAt_ = time(nullptr) + 2;
}

}  // namespace quillon::maildir
