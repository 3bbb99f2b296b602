/*
 * Deals out indices from one shared atomic counter, so a thread that gets short jobs simply takes
 * more of them, and returns once its helpers are joined.
 */
#include "store/maildir/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace quillon::maildir {

void SideBySide(size_t n, size_t maxThreads, const std::function<void(size_t)>& each) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < n;) each(k);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min(n, maxThreads); ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer hands, the same work
        }
    }
    work();
    for (std::thread& t : pool) t.join();
}

size_t CountThreads(size_t jobs) {
    const unsigned cores = std::thread::hardware_concurrency();
    // With 4 cores and 10 jobs this gives 3; an unknown core count, reported as 0, gives 1.
    return std::min<size_t>(jobs, std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 8u));
}

}  // namespace quillon::maildir
