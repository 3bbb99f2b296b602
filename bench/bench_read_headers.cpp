// Baseline for the loading benchmark: opens every message file of a Maildir
// tree (cur/ and new/), reads its header block and closes it. No decoding.
//   bench_read_headers MAILDIR [--threads N]
// With --threads N the tree is listed first, then N threads share the reads
// (0: one per core); the time covers both.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<long> g_files{0};
std::atomic<long long> g_bytes{0};

void ReadHeader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[16384];
    std::string head;
    long long bytes = 0;
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
        bytes += n;
        if (head.find("\n\n") != std::string::npos || head.find("\r\n\r\n") != std::string::npos) break;
        if (head.size() > (1u << 20)) break;
    }
    close(fd);
    g_bytes.fetch_add(bytes, std::memory_order_relaxed);
    g_files.fetch_add(1, std::memory_order_relaxed);
}

// Reads each file as it is found, or (`paths` given) only lists it.
void Walk(const std::string& dir, std::vector<std::string>* paths) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
        if (e->d_type == DT_DIR) subdirs.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& s : subdirs) {
        const std::string p = dir + "/" + s;
        if (s == "cur" || s == "new") {
            DIR* m = opendir(p.c_str());
            if (!m) continue;
            while (dirent* e = readdir(m)) {
                if (e->d_name[0] == '.') continue;
                if (paths) paths->push_back(p + "/" + e->d_name);
                else ReadHeader(p + "/" + e->d_name);
            }
            closedir(m);
        } else if (s != "tmp") {
            Walk(p, paths);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    std::string root;
    int threads = -1;  // -1: read on this thread while walking
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (root.empty() && argv[i][0] != '-') root = argv[i];
        else root.clear(), i = argc;
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: bench_read_headers MAILDIR [--threads N]\n");
        return 2;
    }
    if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const auto t0 = std::chrono::steady_clock::now();
    if (threads < 0) {
        Walk(root, nullptr);
    } else {
        std::vector<std::string> paths;
        Walk(root, &paths);
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) ReadHeader(paths[i]);
            });
        for (std::thread& t : pool) t.join();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (threads < 0)
        std::printf("baseline: %ld files, %.1f MB of headers read, %.3f s\n", g_files.load(), g_bytes.load() / 1e6, s);
    else
        std::printf("baseline on %d threads: %ld files, %.1f MB of headers read, %.3f s\n", threads, g_files.load(),
                    g_bytes.load() / 1e6, s);
    return 0;
}
