#pragma once
// Temporary Maildir trees for the store tests, and a system-call seam that
// fails a chosen call.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/MailStore.h"
#include "store/maildir/MaildirConnector.h"
#include "store/maildir/SysCalls.h"

namespace quillon::maildir::test {

namespace fs = std::filesystem;

class TempTree {
public:
    TempTree() {
        char tmpl[] = "/tmp/quillon-store-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(dir_, ec);  // does not follow symlinks
    }
    [[nodiscard]] std::string Path(const std::string& rel = "") const { return rel.empty() ? dir_ : dir_ + "/" + rel; }

    void Maildir(const std::string& rel) const {
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(Path(rel.empty() ? sub : rel + "/" + sub));
    }
    void Write(const std::string& rel, const std::string& text) const {
        fs::create_directories(fs::path(Path(rel)).parent_path());
        std::ofstream(Path(rel), std::ios::binary) << text;
    }
    // A message with a subject and sender, as a client would deliver it.
    void Message(const std::string& rel, const std::string& subject = "Hello") const {
        Write(rel, "From: Ann <ann@example.org>\nSubject: " + subject +
                       "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\nBody of " + subject + "\n");
    }
    [[nodiscard]] bool Exists(const std::string& rel) const {
        struct stat st {};
        return lstat(Path(rel).c_str(), &st) == 0;
    }
    [[nodiscard]] std::string Read(const std::string& rel) const {
        std::ifstream in(Path(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Names of the regular files and links in one directory, sorted.
    [[nodiscard]] std::vector<std::string> Files(const std::string& rel) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(Path(rel), ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every file below rel, as "path=content" lines: a picture of the tree.
    [[nodiscard]] std::set<std::string> Snapshot(const std::string& rel = "") const {
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(Path(rel)))
            if (e.is_regular_file())
                out.insert(fs::relative(e.path(), dir_).string() + "=" + Read(fs::relative(e.path(), dir_)));
        return out;
    }

private:
    std::string dir_;
};

// Fails call number `failAt` (counted over every call through the seam) with
// `failErrno`; optionally answers EXDEV to the first rename, as a move across
// filesystems would.
class FaultySysCalls : public SysCalls {
public:
    int failAt = -1;
    int failErrno = EIO;
    bool exdevFirstRename = false;
    bool noRenameAt2 = false;  // a filesystem without RENAME_NOREPLACE
    std::string failName;      // every call on this name fails
    std::string failOp;        // the next call of this kind fails (once)
    int calls = 0;
    std::vector<std::string> log;

    [[nodiscard]] bool FromAnyThread() const override { return false; }  // counts and logs every call

    int OpenAt(int d, const char* p, int f, mode_t m) override {
        return Step("openat", p) ? -1 : SysCalls::OpenAt(d, p, f, m);
    }
    int MkdirAt(int d, const char* p, mode_t m) override {
        return Step("mkdirat", p) ? -1 : SysCalls::MkdirAt(d, p, m);
    }
    int RenameAt2(int od, const char* op, int nd, const char* np, unsigned f) override {
        if (Step("renameat2", op)) return -1;
        if (noRenameAt2) return errno = EINVAL, -1;
        if (exdevFirstRename && !renamed_++) return errno = EXDEV, -1;
        return SysCalls::RenameAt2(od, op, nd, np, f);
    }
    int LinkAt(int od, const char* op, int nd, const char* np) override {
        return Step("linkat", op) ? -1 : SysCalls::LinkAt(od, op, nd, np);
    }
    int UnlinkAt(int d, const char* p, int f) override {
        return Step("unlinkat", p) ? -1 : SysCalls::UnlinkAt(d, p, f);
    }
    ssize_t Read(int fd, void* b, size_t n) override { return Step("read", "") ? -1 : SysCalls::Read(fd, b, n); }
    ssize_t Write(int fd, const void* b, size_t n) override {
        return Step("write", "") ? -1 : SysCalls::Write(fd, b, n);
    }
    int Fsync(int fd) override { return Step("fsync", "") ? -1 : SysCalls::Fsync(fd); }
    int Fdatasync(int fd) override { return Step("fdatasync", "") ? -1 : SysCalls::Fdatasync(fd); }
    int Futimens(int fd, const struct timespec t[2]) override {
        return Step("futimens", "") ? -1 : SysCalls::Futimens(fd, t);
    }
    int Close(int fd) override {
        bool fail = Step("close", "");
        SysCalls::Close(fd);  // the descriptor is gone either way
        return fail ? -1 : 0;
    }

private:
    bool Step(const char* op, const char* arg) {
        log.push_back(std::string(op) + " " + arg);
        bool byOp = !failOp.empty() && failOp == op;
        if (byOp) failOp.clear();
        if (++calls == failAt || byOp || (!failName.empty() && failName == arg)) {
            errno = failErrno;
            return true;
        }
        return false;
    }
    int renamed_ = 0;
};

// Records what Display hands the viewer: the message as the store read it
// (through its folder's directory).
struct RecordingViewer : ItemViewer {
    MessageText shown;
    int count = 0;
    void ShowMessage(const MessageText& message) override {
        shown = message;
        ++count;
    }
};

// "001.x.host" ...: a base name that sorts as its number does.
inline std::string NumberedId(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "%03d.x.host", i);
    return b;
}

// Records every outcome of a batch as reported, and can stop the batch.
struct RecordingHost : BatchHost {
    std::function<bool(size_t asked)> stop = [](size_t) { return false; };
    size_t asked = 0;
    std::vector<std::pair<size_t, ItemChange>> done;
    bool Cancelled() override { return stop(asked++); }
    void ItemDone(const ItemChange& c, size_t position) override { done.emplace_back(position, c); }
};

inline std::shared_ptr<MailNamespace> OpenStores(const std::vector<std::string>& roots,
                                                 std::shared_ptr<SysCalls> sys = SysCalls::Real(),
                                                 std::shared_ptr<ItemViewer> viewer = {}) {
    MaildirConnector c(roots, std::move(viewer), std::move(sys));
    auto app = c.GetObject("", "Outlook.Application");
    return app ? app->GetNamespace("MAPI") : nullptr;
}

// The folder reached by shown names from the store's top folder ("Inbox", "A/B").
inline std::shared_ptr<MailFolder> FolderByPath(const std::shared_ptr<MailFolder>& top, const std::string& path) {
    std::shared_ptr<MailFolder> f = top;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        auto children = f->Folders();
        std::shared_ptr<MailFolder> next;
        for (int32_t i = 1; i <= children->Count(); ++i)
            if (children->Item(i)->Name() == part) next = children->Item(i);
        if (!next) return nullptr;
        f = next;
    }
    return f;
}

inline std::shared_ptr<MailFolder> Top(const std::shared_ptr<MailNamespace>& ns, int32_t store = 1) {
    return ns->Folders()->Item(store);
}

}  // namespace quillon::maildir::test
