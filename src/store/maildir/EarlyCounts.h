#pragma once
// The folders of Maildir stores counted while the program is still starting
// (its libraries, its windows), on threads of its own, before anything asks.
// A store opened on one of the roots later takes the counts that still hold
// and counts only what is left. Read-only: directories are opened and read,
// nothing on disk is changed, so the work can be dropped at any time.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/maildir/MaildirListing.h"
#include "store/maildir/SideBySide.h"

namespace quillon::maildir {

// What one store's early count found.
struct EarlyStoreCounts {
    dev_t dev = 0;  // the root directory counted
    ino_t ino = 0;
    struct Folder {
        std::string dirPath;  // as the store's folder tree has it
        dev_t dev = 0;        // the folder's directory
        ino_t ino = 0;
        ListingCount count;  // settled, with its names kept
    };
    std::map<std::string, Folder> folders;  // by folder id
};

class EarlyCounts {
public:
    // Starts counting every root that holds a Maildir (others are left to
    // the checks that refuse them).
    explicit EarlyCounts(const std::vector<std::string>& roots);
    // Stops what has not begun yet and waits for the rest.
    ~EarlyCounts();
    EarlyCounts(const EarlyCounts&) = delete;
    EarlyCounts& operator=(const EarlyCounts&) = delete;

    // The counts of the root whose canonical path is `realRoot`, once its
    // count is over (waits for it); empty when none was made or it was
    // taken already.
    [[nodiscard]] std::optional<EarlyStoreCounts> Take(const std::string& realRoot);
    // Waits until every root's count is over (taken or not).
    void Wait();

private:
    struct Root {
        std::string real;  // canonical
        std::optional<EarlyStoreCounts> counts;
        std::thread thread;
        bool taken = false;
    };
    void CountRoot(Root& r);

    std::vector<std::unique_ptr<Root>> roots_;
    std::atomic<bool> stop_{false};
    std::mutex takeLock_;
};

}  // namespace quillon::maildir
