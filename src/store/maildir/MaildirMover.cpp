/*
 * Moves one message file between directories given as open descriptors, either by renaming it or
 * by copying its bytes. Both ways end in PlaceNoReplace, which reports a taken name as EEXIST; the
 * callers then retry with a fresh unique base, up to kNameAttempts names. Rename hands CrossDevice
 * back instead of copying by itself, so Copy is a separate call and leaves the source in place.
 * Expected outcomes come back as values, other failures as AppError through Fail.
 */
#include "store/maildir/MaildirMover.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/AppError.h"
#include "store/maildir/MaildirNames.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

namespace {

[[noreturn]] void Fail(const std::string& what, int err) {
    throw AppError(ErrNo::IoFailure, "Maildir", "Maildir error: " + what + ": " + std::strerror(err));
}

bool Exists(int dirFd, const std::string& name) {
    struct stat st {};
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

int MaildirMover::PlaceNoReplace(int fromDir, const std::string& from, int dstDir, const std::string& to,
                                 int renameErr) {
    // A negative renameErr means no rename was tried yet. A result passed in is used as it is: 0
    // returns at once, EINVAL goes on to the hard link without a second rename.
    if (renameErr < 0)
        renameErr = sys_.RenameAt2(fromDir, from.c_str(), dstDir, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (renameErr == 0) return 0;
    int err = renameErr;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // The filesystem cannot rename without replacing: a hard link fails on
    // an existing name just the same.
    if (sys_.LinkAt(fromDir, from.c_str(), dstDir, to.c_str()) != 0) return errno;
    // Between link and unlink the file has both names, so an interruption here leaves two names
    // rather than none.
    if (sys_.UnlinkAt(fromDir, from.c_str(), 0) != 0) {
        err = errno;
        (void)sys_.UnlinkAt(dstDir, to.c_str(), 0);  // our own new link: the message stays where it was
        return err;
    }
    return 0;
}

MoveResult MaildirMover::Rename(int srcDir, const std::string& srcName, int dstDir, const std::string& base,
                                const std::string& suffix, int firstErr) {
    int back = 0;  // the source gone at the rename and there again just after
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string to = (attempt == 0 ? base : MaildirNames::UniqueBaseName()) + suffix;
        // The exchange uses up the caller's result on the first pass. With firstErr EEXIST,
        // attempt 0 makes no system call and attempt 1 tries a new unique name.
        int err = PlaceNoReplace(srcDir, srcName, dstDir, to, std::exchange(firstErr, -1));
        if (err == 0) return {MoveStatus::Done, to};
        if (err == EEXIST) continue;
        if (err == EXDEV) return {MoveStatus::CrossDevice, {}};
        // ENOENT can also mean a missing target directory, so the source is looked up before it is
        // reported gone.
        if (err == ENOENT && !Exists(srcDir, srcName)) return {MoveStatus::SourceGone, {}};
        // Another program renamed it away and back (a flag set and cleared)
        // between the two calls: the same name again, a few times.
        if (err == ENOENT && ++back < kNameAttempts) {
            // Cancels the loop's increment, so attempt 0 keeps `base`; `back` bounds these retries
            // instead.
            --attempt;
            continue;
        }
        Fail("cannot move " + srcName, err);
    }
    Fail("no free name for " + srcName, EEXIST);
}

std::string MaildirMover::Copy(int srcDir, const std::string& srcName, int tmpDir, int dstDir, const std::string& base,
                               const std::string& suffix) {
    // Never blocks: a pipe put in the message's place is refused, not read.
    UniqueFd in(sys_.OpenAt(srcDir, srcName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY), &sys_);
    if (!in) {
        if (errno == ENOENT) return {};
        Fail("cannot open " + srcName, errno);
    }
    struct stat st {};
    // Asks the open descriptor, not the name, so the checks hold for the very file being read.
    if (fstat(in.get(), &st) != 0) Fail("cannot read " + srcName, errno);
    if (!S_ISREG(st.st_mode)) Fail("cannot copy " + srcName + " (not a regular file)", EINVAL);

    std::string tmpName = MaildirNames::CopyTmpName();  // ours: a later run can tell a leftover
    UniqueFd out(sys_.OpenAt(tmpDir, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600), &sys_);
    if (!out) Fail("cannot create a copy of " + srcName, errno);
    // `err` arrives by value, so the close and unlink here cannot overwrite the errno being
    // reported.
    auto failCopy = [&](const char* step, int err) {
        out.Close();
        (void)sys_.UnlinkAt(tmpDir, tmpName.c_str(), 0);
        Fail(std::string("cannot copy ") + srcName + " (" + step + ")", err);
    };

    std::vector<char> buf(1 << 16);
    off_t total = 0;
    while (true) {
        ssize_t n = sys_.Read(in.get(), buf.data(), buf.size());
        if (n < 0) failCopy("read", errno);
        if (n == 0) break;
        // A write may take only part: of 65536 bytes read, 40000 written leaves 25536 for the next
        // turn.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = sys_.Write(out.get(), buf.data() + done, size_t(n - done));
            if (w < 0) failCopy("write", errno);
            if (w == 0) failCopy("write", ENOSPC);
            done += w;
        }
        total += n;
    }
    // Catches a file that grew or shrank while being read.
    if (total != st.st_size) failCopy("size changed", EIO);
    // Set after the last write, which would itself change the mtime.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (sys_.Futimens(out.get(), times) != 0) failCopy("mtime", errno);
    // Data is synced before the file gets its final name, so that name does not appear ahead of
    // the contents.
    if (sys_.Fsync(out.get()) != 0) failCopy("fsync", errno);
    if (int err = out.Close()) failCopy("close", err);

    std::string placed;
    for (int attempt = 0; attempt < kNameAttempts && placed.empty(); ++attempt) {
        std::string to = (attempt == 0 ? base : MaildirNames::UniqueBaseName()) + suffix;
        int err = PlaceNoReplace(tmpDir, tmpName, dstDir, to);
        if (err == 0) placed = to;
        else if (err != EEXIST) failCopy("rename into cur", err);
    }
    if (placed.empty()) failCopy("rename into cur", EEXIST);
    // Makes the new directory entry durable before the caller learns the name.
    if (sys_.Fdatasync(dstDir) != 0) {
        int err = errno;
        (void)sys_.UnlinkAt(dstDir, placed.c_str(), 0);  // the original is still in place
        Fail("cannot sync the copy of " + srcName, err);
    }
    return placed;
}

}  // namespace quillon::maildir
