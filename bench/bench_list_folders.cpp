// Baseline for the window-visible benchmark: lists every folder of a
// Maildir tree bare, on one thread: a readdir of each folder's cur/ and
// new/, counting the entries. No stat, no names kept, no sorting.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
long g_folders = 0;
long g_entries = 0;

// Returns -1 when the directory can't be opened, apart from 0 for an empty one; Walk() adds only
// positive results, so a folder without new/ still counts.
long CountEntries(int parent, const char* sub) {
    const int fd = openat(parent, sub, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return -1;
    }
    long n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    // Closes fd too, since fdopendir() took it over; the explicit close above is only for when
    // that failed.
    closedir(d);
    return n;
}

void Walk(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    std::vector<std::string> subdirs;
    bool folder = false;
    while (dirent* e = readdir(d)) {
        // The type comes with the entry, so no stat is needed. A symbolic link is DT_LNK and isn't
        // followed, so links can't make the walk loop.
        if (e->d_type != DT_DIR) continue;
        const char* n = e->d_name;
        if (n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2]))) continue;
        if (std::strcmp(n, "cur") == 0) folder = true;
        else if (std::strcmp(n, "new") != 0 && std::strcmp(n, "tmp") != 0) subdirs.emplace_back(n);
    }
    // Only cur/ makes a directory a folder.
    if (folder) {
        ++g_folders;
        for (const char* sub : {"cur", "new"}) {
            const long n = CountEntries(dirfd(d), sub);
            if (n > 0) g_entries += n;
        }
    }
    // Closed before the recursion, so open descriptors don't pile up with the depth of the tree;
    // dirfd(d) above needs it open until here.
    closedir(d);
    for (const std::string& s : subdirs) Walk(dir + "/" + s);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_list_folders MAILDIR\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    Walk(argv[1]);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("bare listing: %ld folders, %ld entries in cur/ and new/, %.3f s\n", g_folders, g_entries, s);
    return 0;
}
