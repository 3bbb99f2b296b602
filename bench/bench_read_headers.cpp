// Baseline for the loading benchmark: opens every message file of a Maildir
// tree (cur/ and new/), reads its header block and closes it. No decoding.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
long g_files = 0;
long long g_bytes = 0;

// Files that cannot be opened are skipped and not counted. An empty file, or one whose first read
// fails, still counts as a file with 0 bytes.
void ReadHeader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[16384];
    std::string head;
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
        // Whole blocks are counted, so body bytes that arrive along with the header are included.
        g_bytes += n;
        // The search covers everything read so far, so a blank line split between two reads is
        // still found.
        if (head.find("\n\n") != std::string::npos || head.find("\r\n\r\n") != std::string::npos) break;
        // Caps a file without a blank line: 64 full reads give exactly 1048576 bytes and go on,
        // the 65th ends the loop.
        if (head.size() > (1u << 20)) break;
    }
    close(fd);
    ++g_files;
}

void Walk(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    // Names are collected first so that the directory is closed before recursing; open handles do
    // not pile up with depth.
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
        // Skips only "." and "..", so folders such as ".Sent" are still walked.
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
        const std::string p = dir + "/" + e->d_name;
        if (e->d_type == DT_DIR) subdirs.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& s : subdirs) {
        const std::string p = dir + "/" + s;
        if (s == "cur" || s == "new") {
            DIR* m = opendir(p.c_str());
            if (!m) continue;
            while (dirent* e = readdir(m))
                if (e->d_name[0] != '.') ReadHeader(p + "/" + e->d_name);
            closedir(m);
        } else if (s != "tmp") {
            Walk(p);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_read_headers MAILDIR\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    Walk(argv[1]);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("baseline: %ld files, %.1f MB of headers read, %.3f s\n", g_files, g_bytes / 1e6, s);
    return 0;
}
