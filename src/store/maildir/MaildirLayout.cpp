#include "store/maildir/MaildirLayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "store/maildir/MaildirNames.h"
#include "store/maildir/MbsyncRemnant.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

namespace {

// Read-only looks, outside the seam like every other look at the store.
UniqueFd OpenDirAt(int dirFd, const char* name) {
    return UniqueFd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), SysCalls::Real().get());
}

// A directory, not a symlink to one: a symlinked folder could lead changes
// out of the store, so it is not shown at all. `err` gets the errno of a
// failed look (0 when the answer is certain).
bool IsDirAt(int dirFd, const char* rel, int* err = nullptr) {
    struct stat st {};
    if (fstatat(dirFd, rel, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (err) *err = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        return false;
    }
    if (err) *err = 0;
    return S_ISDIR(st.st_mode);
}

// The real subdirectories of an open directory, sorted. False, with `err`
// set, when it cannot be read.
bool SubdirNames(int dirFd, std::vector<std::string>& names, int& err) {
    const int self = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = self >= 0 ? fdopendir(self) : nullptr;
    if (!d) {
        err = errno;
        if (self >= 0) ::close(self);
        return false;
    }
    errno = 0;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && IsDirAt(dirFd, n))) names.emplace_back(n);
        errno = 0;
    }
    err = errno;
    closedir(d);
    std::sort(names.begin(), names.end());
    return err == 0;
}

std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

FolderNode& AddNode(FolderTree& t, const std::string& id, const std::string& parentId, std::string name,
                    std::string dirPath) {
    FolderNode& n = t.nodes[id];
    n.id = id;
    n.parentId = parentId;
    n.name = std::move(name);
    n.dirPath = std::move(dirPath);
    t.nodes[parentId].children.push_back(id);
    return n;
}

// Top folders that play a standard role are shown by the role's name; the
// first name found in this order takes the role. Another top folder that
// really has the role's name (a "Deleted Items" beside the Trash that is the
// bin, an "Inbox" beside the store's INBOX) is shown as "<name> (folder)",
// so that only the role's folder goes by that name and is taken for it.
void ApplyRoleNames(FolderTree& t) {
    FolderNode& top = t.nodes[MaildirLayout::kTopId];
    auto taken = [&](const std::string& name) {
        for (const std::string& id : top.children)
            if (t.nodes[id].name == name) return true;
        return false;
    };
    auto setApart = [&](const std::string& role, const std::string& shown) {
        for (const std::string& id : top.children) {
            FolderNode& n = t.nodes[id];
            if (id == role || id == t.inboxId || n.name != shown) continue;
            std::string other = n.name + " (folder)";
            for (int k = 2; taken(other); ++k) other = n.name + " (folder " + std::to_string(k) + ")";
            n.name = other;
        }
    };
    auto take = [&](std::initializer_list<const char*> names, const char* shown) -> std::string {
        std::string role;
        for (const char* want : names) {
            for (const std::string& id : top.children) {
                FolderNode& n = t.nodes[id];
                if (id != t.inboxId && n.name == want) {
                    role = id;
                    break;
                }
            }
            if (!role.empty()) break;
        }
        if (role.empty()) return {};
        setApart(role, shown);
        t.nodes[role].name = shown;
        return role;
    };
    // Both layouts show the INBOX as "Inbox".
    if (!t.inboxId.empty()) setApart(t.inboxId, "Inbox");
    t.binId = take({"Trash", "Deleted Messages", "Deleted Items"}, "Deleted Items");
    (void)take({"Sent", "Sent Messages", "Sent Items"}, "Sent Items");
}

void SortChildren(FolderTree& t) {
    for (auto& [id, n] : t.nodes) {
        std::sort(n.children.begin(), n.children.end(), [&](const std::string& a, const std::string& b) {
            // INBOX first, then by name on disk
            if ((a == t.inboxId) != (b == t.inboxId)) return a == t.inboxId;
            return a < b;
        });
    }
}

void AddRootInbox(FolderTree& t) {
    FolderNode& inbox = AddNode(t, ".", MaildirLayout::kTopId, "Inbox", "");
    inbox.onDisk = inbox.holdsMessages = true;
    t.inboxId = ".";
}

// ".." prefixes are other programs' scratch space; empty parts cannot be mapped.
bool IsPlusPlusName(const std::string& n) {
    return n.size() >= 2 && n[0] == '.' && n[1] != '.' && n.back() != '.' && n.find("..") == n.npos;
}

bool IsNestedName(const std::string& n) { return n[0] != '.' && n != "cur" && n != "new" && n != "tmp"; }

// Dovecot keeps a subfolder of the INBOX in the root as ".INBOX.Name" (or
// "INBOX/Name" in LAYOUT=fs) and lists it as the INBOX's child: so it is
// shown under Inbox, unless "INBOX" is a mailbox of its own.

void ScanMaildirPlusPlus(int rootFd, FolderTree& t) {
    if (IsDirAt(rootFd, "cur")) AddRootInbox(t);
    const bool inboxChildren = !t.inboxId.empty() && !IsDirAt(rootFd, ".INBOX/cur");
    std::vector<std::string> all, dirs;
    int err = 0;
    (void)SubdirNames(rootFd, all, err);
    for (std::string& n : all)
        if (IsPlusPlusName(n) && !MbsyncRemnant::IsRemnant(rootFd, n))  // a folder deleted for mbsync
            dirs.push_back(std::move(n));
    for (const std::string& dir : dirs) {
        int curErr = 0;
        bool hasCur = IsDirAt(rootFd, (dir + "/cur").c_str(), &curErr);
        bool isParent = std::any_of(dirs.begin(), dirs.end(), [&](const std::string& o) {
            return o.size() > dir.size() && o.compare(0, dir.size(), dir) == 0 && o[dir.size()] == '.';
        });
        // Not a mailbox (a tool's own dot directory), unless it cannot be
        // looked into: then it is shown, as a folder that cannot be read.
        if (!hasCur && !isParent && !curErr) continue;
        std::string id, parent = MaildirLayout::kTopId;
        size_t start = 1;
        if (inboxChildren && dir.compare(0, 7, ".INBOX.") == 0) {
            parent = t.inboxId;
            start = 7;
        } else if (inboxChildren && dir == ".INBOX") {
            continue;  // a bare directory: its children are the INBOX's
        }
        while (true) {
            size_t dot = dir.find('.', start);
            std::string part = dir.substr(start, dot == dir.npos ? dir.npos : dot - start);
            id = dir.substr(0, dot);
            if (!t.nodes.count(id)) AddNode(t, id, parent, MaildirNames::ShownFolderName(part), id);
            if (dot == dir.npos) break;
            parent = id;
            start = dot + 1;
        }
        FolderNode& n = t.nodes[dir];
        n.onDisk = true;
        n.holdsMessages = hasCur;
        if (curErr) n.readError = std::strerror(curErr);
    }
}

// The nested tree, walked by directory descriptors: no path is longer than
// one name, so the depth of the tree does not matter. At most kMaxOpen
// descriptors stay open; a parent whose descriptor was closed is opened
// again through "..", checked by device and inode.
void ScanNested(int rootFd, FolderTree& t) {
    constexpr size_t kMaxOpen = 32;
    struct Frame {
        UniqueFd fd;
        dev_t dev = 0;
        ino_t ino = 0;
        std::string id;
        std::string dir;                // relative to the root; differs from id for the INBOX's children
        std::vector<std::string> todo;  // subdirectories still to visit, last first
    };
    const bool rootInbox = IsDirAt(rootFd, "cur");
    if (rootInbox) AddRootInbox(t);

    std::vector<Frame> stack(1);
    stack[0].fd = OpenDirAt(rootFd, ".");
    stack[0].id = MaildirLayout::kTopId;
    int err = 0;
    struct stat st {};
    if (!stack[0].fd || fstat(stack[0].fd.get(), &st) != 0) return;
    stack[0].dev = st.st_dev;
    stack[0].ino = st.st_ino;
    std::vector<std::string> names;
    (void)SubdirNames(stack[0].fd.get(), names, err);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (IsNestedName(*it)) stack[0].todo.push_back(*it);

    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.todo.empty()) {
            Frame done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty() || stack.back().fd) continue;
            Frame& p = stack.back();
            UniqueFd up = OpenDirAt(done.fd.get(), "..");
            struct stat ust {};
            if (up && fstat(up.get(), &ust) == 0 && ust.st_dev == p.dev && ust.st_ino == p.ino) p.fd = std::move(up);
            else p.todo.clear();  // moved while it was read: the next scan sees where it went
            continue;
        }
        const std::string name = std::move(f.todo.back());
        f.todo.pop_back();
        if (MbsyncRemnant::IsRemnant(f.fd.get(), name)) continue;  // a folder deleted for mbsync
        const std::string rel = Join(f.dir, name);
        const bool top = f.id == MaildirLayout::kTopId;
        if (top && rootInbox && name == "INBOX") {
            // The root is the INBOX: a plain INBOX directory holds its children.
            UniqueFd fd = OpenDirAt(f.fd.get(), name.c_str());
            struct stat cst {};
            if (fd && fstat(fd.get(), &cst) == 0 && !IsDirAt(fd.get(), "cur")) {
                names.clear();
                (void)SubdirNames(fd.get(), names, err);
                Frame child;
                child.fd = std::move(fd);
                child.dev = cst.st_dev;
                child.ino = cst.st_ino;
                child.id = t.inboxId;
                child.dir = rel;
                for (auto it = names.rbegin(); it != names.rend(); ++it)
                    if (IsNestedName(*it)) child.todo.push_back(*it);
                stack.push_back(std::move(child));
                if (stack.size() > kMaxOpen) stack[stack.size() - kMaxOpen - 1].fd = UniqueFd();
                continue;
            }
        }
        std::string shown = top && !rootInbox && name == "INBOX" ? "Inbox" : MaildirNames::ShownFolderName(name);
        FolderNode& node = AddNode(t, rel, f.id, std::move(shown), rel);
        node.onDisk = true;
        UniqueFd fd = OpenDirAt(f.fd.get(), name.c_str());
        struct stat cst {};
        if (!fd || fstat(fd.get(), &cst) != 0) {
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) node.readError = std::strerror(errno);
            else t.nodes[f.id].children.pop_back(), t.nodes.erase(rel);  // gone, or not a directory now
            continue;
        }
        int curErr = 0;
        node.holdsMessages = IsDirAt(fd.get(), "cur", &curErr);
        if (curErr) node.readError = std::strerror(curErr);
        names.clear();
        if (!SubdirNames(fd.get(), names, err)) node.readError = std::strerror(err);
        Frame child;
        child.fd = std::move(fd);
        child.dev = cst.st_dev;
        child.ino = cst.st_ino;
        child.id = rel;
        child.dir = rel;
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (IsNestedName(*it)) child.todo.push_back(*it);
        stack.push_back(std::move(child));
        if (stack.size() > kMaxOpen) stack[stack.size() - kMaxOpen - 1].fd = UniqueFd();
    }
    if (rootInbox) return;
    const FolderNode& topNode = t.nodes[MaildirLayout::kTopId];
    for (const char* want : {"INBOX", "Inbox"})
        if (std::find(topNode.children.begin(), topNode.children.end(), want) != topNode.children.end()) {
            t.inboxId = want;
            break;
        }
}

// Dovecot's LAYOUT=fs keeps INBOX in the root and folders in plain
// subdirectories: a plain subdirectory (or one below it) that holds cur/.
bool HasNestedMailbox(int rootFd, const std::vector<std::string>& top) {
    constexpr size_t kMaxLooks = 256;
    std::deque<std::string> todo;
    for (const std::string& n : top)
        if (IsNestedName(n)) todo.push_back(n);
    for (size_t looks = 0; !todo.empty() && looks < kMaxLooks; ++looks) {
        const std::string rel = std::move(todo.front());
        todo.pop_front();
        UniqueFd fd = OpenDirAt(rootFd, rel.c_str());
        if (!fd) continue;
        if (IsDirAt(fd.get(), "cur")) return true;
        std::vector<std::string> names;
        int err = 0;
        (void)SubdirNames(fd.get(), names, err);
        for (const std::string& n : names)
            if (IsNestedName(n)) todo.push_back(rel + "/" + n);
    }
    return false;
}

}  // namespace

Layout MaildirLayout::Detect(const std::string& root) {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), SysCalls::Real().get());
    return fd ? Detect(fd.get()) : Layout::Nested;
}

Layout MaildirLayout::Detect(int rootFd) {
    std::vector<std::string> names;
    int err = 0;
    (void)SubdirNames(rootFd, names, err);
    for (const std::string& n : names)
        if (IsPlusPlusName(n) && IsDirAt(rootFd, (n + "/cur").c_str())) return Layout::MaildirPlusPlus;
    if (!IsDirAt(rootFd, "cur")) return Layout::Nested;
    return HasNestedMailbox(rootFd, names) ? Layout::Nested : Layout::MaildirPlusPlus;
}

FolderTree MaildirLayout::Scan(const std::string& root, Layout layout, const std::string& topName) {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), SysCalls::Real().get());
    return Scan(fd.get(), layout, topName);
}

FolderTree MaildirLayout::Scan(int rootFd, Layout layout, const std::string& topName) {
    FolderTree t;
    FolderNode& top = t.nodes[kTopId];
    top.id = kTopId;
    top.name = topName;
    top.onDisk = true;
    if (rootFd >= 0) {
        if (layout == Layout::MaildirPlusPlus) ScanMaildirPlusPlus(rootFd, t);
        else ScanNested(rootFd, t);
    }
    ApplyRoleNames(t);
    SortChildren(t);
    return t;
}

std::string MaildirLayout::BinDirName(Layout layout) { return layout == Layout::MaildirPlusPlus ? ".Trash" : "Trash"; }

}  // namespace quillon::maildir
