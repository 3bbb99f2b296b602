#pragma once
// A folder deleted in a store that mbsync keeps with "SyncState *": mbsync
// keeps a folder's sync state in the folder, and takes a folder whose cur/
// is gone but whose state is still there as deleted here, so its next sync
// deletes the server's folder. A folder removed whole would come back from
// the server instead. The remnant is the folder directory with only mbsync's
// state files in it (and remnants of its subfolders).
#include <sys/types.h>

#include <string>

#include "store/maildir/FolderRemover.h"
#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

class MbsyncRemnant {
public:
    // Leaves folder `name` inside `parentFd` as a remnant: its subfolders
    // first, then its other files, tmp/ and new/, and cur/ last, so that a
    // folder that could not be emptied stays a valid mailbox. A folder
    // without state anywhere in it is removed whole. True when done; false
    // when something had to stay.
    [[nodiscard]] static bool Strip(FolderRemover& remover, SysCalls& sys, dev_t storeDevice, int parentFd,
                                    const std::string& name);

    // Directory `name` inside `dirFd` (AT_FDCWD and a path will do) has no
    // cur/ and holds mbsync's state files and nothing else but empty new/
    // and tmp/ and remnants of its subfolders: what a deletion leaves, and
    // what mbsync leaves after it. Not a folder.
    [[nodiscard]] static bool IsRemnant(int dirFd, const std::string& name);

    static constexpr int kMaxDepth = 128;  // server folder names are shorter than this many levels
};

}  // namespace quillon::maildir
