#include "store/maildir/MaildirLayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "store/maildir/MaildirNames.h"
#include "store/maildir/MbsyncRemnant.h"

namespace quillon::maildir {

namespace {

// A directory, not a symlink to one: a symlinked folder could lead changes
// out of the store, so it is not shown at all.
bool IsRealDir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SubdirNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        if (IsRealDir(dir + "/" + n)) names.push_back(std::move(n));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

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
// first name found in this order takes the role.
void ApplyRoleNames(FolderTree& t) {
    FolderNode& top = t.nodes[MaildirLayout::kTopId];
    auto take = [&](std::initializer_list<const char*> names, const char* shown) -> std::string {
        for (const char* want : names)
            for (const std::string& id : top.children) {
                FolderNode& n = t.nodes[id];
                if (id != t.inboxId && n.name == want) {
                    n.name = shown;
                    return id;
                }
            }
        return {};
    };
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

void ScanMaildirPlusPlus(const std::string& root, FolderTree& t) {
    if (IsRealDir(root + "/cur")) {
        FolderNode& inbox = AddNode(t, ".", MaildirLayout::kTopId, "Inbox", "");
        inbox.onDisk = inbox.holdsMessages = true;
        t.inboxId = ".";
    }
    std::vector<std::string> dirs;
    for (std::string& n : SubdirNames(root)) {
        // ".." prefixes are other programs' scratch space; empty parts cannot be mapped
        if (n.size() < 2 || n[0] != '.' || n[1] == '.' || n.back() == '.' || n.find("..") != n.npos) continue;
        if (MbsyncRemnant::IsRemnant(AT_FDCWD, root + "/" + n)) continue;  // a folder deleted for mbsync
        dirs.push_back(std::move(n));
    }
    for (const std::string& dir : dirs) {
        bool hasCur = IsRealDir(root + "/" + dir + "/cur");
        bool isParent = std::any_of(dirs.begin(), dirs.end(), [&](const std::string& o) {
            return o.size() > dir.size() && o.compare(0, dir.size(), dir) == 0 && o[dir.size()] == '.';
        });
        if (!hasCur && !isParent) continue;  // not a mailbox (e.g. a tool's own dot directory)
        std::string id, parent = MaildirLayout::kTopId;
        size_t start = 1;
        while (true) {
            size_t dot = dir.find('.', start);
            std::string part = dir.substr(start, dot == dir.npos ? dir.npos : dot - start);
            id = dir.substr(0, dot);
            if (!t.nodes.count(id)) {
                std::string shown;
                if (!MaildirNames::DecodeModifiedUtf7(part, shown)) shown = part;
                AddNode(t, id, parent, shown, id);
            }
            if (dot == dir.npos) break;
            parent = id;
            start = dot + 1;
        }
        FolderNode& n = t.nodes[dir];
        n.onDisk = true;
        n.holdsMessages = hasCur;
    }
}

void ScanNested(const std::string& root, FolderTree& t) {
    std::vector<std::string> todo{MaildirLayout::kTopId};
    while (!todo.empty()) {
        std::string parentId = todo.back();
        todo.pop_back();
        std::string dirPath = t.nodes[parentId].dirPath;
        for (const std::string& n : SubdirNames(Join(root, dirPath))) {
            if (n[0] == '.' || n == "cur" || n == "new" || n == "tmp") continue;
            std::string rel = Join(dirPath, n);
            if (MbsyncRemnant::IsRemnant(AT_FDCWD, root + "/" + rel)) continue;  // a folder deleted for mbsync
            bool top = parentId == MaildirLayout::kTopId;
            FolderNode& node = AddNode(t, rel, parentId, top && n == "INBOX" ? "Inbox" : n, rel);
            node.onDisk = true;
            node.holdsMessages = IsRealDir(root + "/" + rel + "/cur");
            todo.push_back(rel);
        }
    }
    const FolderNode& top = t.nodes[MaildirLayout::kTopId];
    for (const char* want : {"INBOX", "Inbox"})
        if (std::find(top.children.begin(), top.children.end(), want) != top.children.end()) {
            t.inboxId = want;
            break;
        }
}

}  // namespace

Layout MaildirLayout::Detect(const std::string& root) {
    if (IsRealDir(root + "/cur")) return Layout::MaildirPlusPlus;
    for (const std::string& n : SubdirNames(root))
        if (n.size() > 1 && n[0] == '.' && n[1] != '.' && IsRealDir(root + "/" + n + "/cur"))
            return Layout::MaildirPlusPlus;
    return Layout::Nested;
}

FolderTree MaildirLayout::Scan(const std::string& root, Layout layout, const std::string& topName) {
    FolderTree t;
    FolderNode& top = t.nodes[kTopId];
    top.id = kTopId;
    top.name = topName;
    top.onDisk = true;
    if (layout == Layout::MaildirPlusPlus) ScanMaildirPlusPlus(root, t);
    else ScanNested(root, t);
    ApplyRoleNames(t);
    SortChildren(t);
    return t;
}

std::string MaildirLayout::BinDirName(Layout layout) {
    return layout == Layout::MaildirPlusPlus ? ".Trash" : "Trash";
}

}  // namespace quillon::maildir
