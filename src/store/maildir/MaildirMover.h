#pragma once
// Puts a message file into another folder without ever replacing a file:
// renameat2(RENAME_NOREPLACE), else link + unlink; across filesystems a
// synced copy through the target's tmp/.
#include <string>

#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

enum class MoveStatus { Done, SourceGone, CrossDevice };

struct MoveResult {
    MoveStatus status = MoveStatus::Done;
    std::string name;  // the name in the target directory (Done)
};

class MaildirMover {
public:
    explicit MaildirMover(SysCalls& sys) : sys_(sys) {}

    // Renames srcDir/srcName to dstDir/<base><suffix>; on a clash a new unique
    // base name is taken. Throws AppError on any other failure (nothing moved).
    // `firstErr` >= 0: the renameat2 to <base><suffix> was made already, with
    // that result (0 or an errno), and the move goes on from there.
    [[nodiscard]] MoveResult Rename(int srcDir, const std::string& srcName, int dstDir, const std::string& base,
                                    const std::string& suffix, int firstErr = -1);

    // Copies srcDir/srcName through tmpDir into dstDir: O_EXCL, full write,
    // mtime kept, fsync, checked close, rename, directory synced. The source
    // stays. Returns the name in dstDir, or empty when the source is gone.
    // Throws AppError on failure, leaving no copy behind.
    [[nodiscard]] std::string Copy(int srcDir, const std::string& srcName, int tmpDir, int dstDir,
                                   const std::string& base, const std::string& suffix);

    static constexpr int kNameAttempts = 8;

private:
    // 0 or an errno: EEXIST (name taken), ENOENT, EXDEV, ...
    int PlaceNoReplace(int fromDir, const std::string& from, int dstDir, const std::string& to, int renameErr = -1);

    SysCalls& sys_;
};

}  // namespace quillon::maildir
