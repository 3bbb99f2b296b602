#pragma once
// Work spread over a few threads of its own, for the store's directory
// reads and sorts.
#include <cstddef>
#include <functional>

namespace quillon::maildir {

// Runs each(0) ... each(n - 1) on up to `maxThreads` threads, the caller's
// among them; returns when all are done. `each` must not throw.
void SideBySide(size_t n, size_t maxThreads, const std::function<void(size_t)>& each);
// The threads a side-by-side count of `jobs` folders uses.
[[nodiscard]] size_t CountThreads(size_t jobs);

}  // namespace quillon::maildir
