#include "store/maildir/MaildirKeywords.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "store/maildir/MaildirNames.h"
#include "store/maildir/UniqueFd.h"

namespace quillon::maildir {

namespace {

constexpr const char* kFile = "dovecot-keywords";
constexpr const char* kLock = "dovecot-keywords.lock";
constexpr const char* kUidlistLock = "dovecot-uidlist.lock";

bool IsKeywordLetter(char c) { return c >= 'a' && c <= 'z'; }

// Dovecot compares keyword names without regard to case.
int IndexOf(const MaildirKeywords::Names& names, const std::string& name) {
    for (int i = 0; i < MaildirKeywords::kMax; ++i)
        if (!names[size_t(i)].empty() && strcasecmp(names[size_t(i)].c_str(), name.c_str()) == 0) return i;
    return -1;
}

}  // namespace

bool MaildirKeywords::Read(int dirFd, Names& names) {
    names = {};
    const int fd = ::openat(dirFd, kFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    } else {
        ::close(fd);
        return false;
    }
    ::close(fd);
    // Lines "<index> <name>"; anything else is skipped, as Dovecot does.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        const size_t sp = line.find(' ');
        if (sp == std::string_view::npos || sp == 0 || sp + 1 >= line.size()) continue;
        int idx = 0;
        bool digits = true;
        for (char c : line.substr(0, sp)) {
            if (c < '0' || c > '9' || idx > kMax) {
                digits = false;
                break;
            }
            idx = idx * 10 + (c - '0');
        }
        if (!digits || idx >= kMax) continue;
        names[size_t(idx)] = std::string(line.substr(sp + 1));
    }
    return true;
}

bool MaildirKeywords::Add(SysCalls& sys, int dstDir, const Names& want, Names& names) {
    // Dovecot changes dovecot-keywords only while it holds the uidlist lock:
    // so do we. A lock held by someone else is waited for briefly, never broken.
    int lockFd = -1;
    for (int attempt = 0; attempt < 20; ++attempt) {
        lockFd = sys.OpenAt(dstDir, kUidlistLock, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd >= 0 || errno != EEXIST) break;
        struct timespec pause = {0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    if (lockFd < 0) return false;
    {
        const std::string info = std::to_string(getpid()) + ":" + MaildirNames::HostPart();
        (void)sys.Write(lockFd, info.data(), info.size());
        (void)sys.Close(lockFd);
    }
    bool ok = false;
    const int fd = sys.OpenAt(dstDir, kLock, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        UniqueFd out(fd, &sys);
        // Read again under the lock: another program may have added some.
        struct stat old {};
        const bool had = fstatat(dstDir, kFile, &old, AT_SYMLINK_NOFOLLOW) == 0;
        const bool readable = Read(dstDir, names) || !had;
        // Readable by whoever read the old one; a new one as Dovecot makes it,
        // with the folder's mode and group, or a Dovecot running as another
        // user of the folder cannot read it and renames every keyword.
        struct stat dir {};
        if (had) {
            (void)::fchmod(out.get(), old.st_mode & 0666);
            (void)::fchown(out.get(), old.st_uid, old.st_gid);  // only root can change it
        } else if (fstat(dstDir, &dir) == 0) {
            (void)::fchmod(out.get(), dir.st_mode & 0666);
            (void)::fchown(out.get(), uid_t(-1), dir.st_gid);
        }
        bool changed = false;
        for (const std::string& name : want) {
            if (!readable || name.empty() || IndexOf(names, name) >= 0) continue;
            auto free = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
            if (free == names.end()) continue;  // 26 in use: that letter is left out
            *free = name;
            changed = true;
        }
        if (readable && changed) {
            std::string text;
            for (int i = 0; i < kMax; ++i)
                if (!names[size_t(i)].empty()) text += std::to_string(i) + " " + names[size_t(i)] + "\n";
            bool written = true;
            for (size_t done = 0; written && done < text.size();) {
                const ssize_t w = sys.Write(out.get(), text.data() + done, text.size() - done);
                if (w <= 0) written = false;
                else done += size_t(w);
            }
            // Dovecot reads the file again only when its mtime (in seconds) grew.
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            if (written && had && now.tv_sec <= old.st_mtim.tv_sec) {
                const struct timespec times[2] = {{now.tv_sec, 0}, {old.st_mtim.tv_sec + 1, 0}};
                written = sys.Futimens(out.get(), times) == 0;
            }
            written = written && sys.Fsync(out.get()) == 0;
            written = out.Close() == 0 && written;
            if (written && sys.RenameAt2(dstDir, kLock, dstDir, kFile, 0) == 0) {
                (void)sys.Fdatasync(dstDir);
                ok = true;
            }
        } else {
            ok = readable;
        }
        if (!ok || !changed) {
            out.Close();
            (void)sys.UnlinkAt(dstDir, kLock, 0);
        }
        if (!ok) (void)Read(dstDir, names);  // back to what is on disk; unreadable leaves the letters out
    }
    (void)sys.UnlinkAt(dstDir, kUidlistLock, 0);
    return ok;
}

std::string MaildirKeywords::Translate(SysCalls& sys, int srcDir, int dstDir, const std::string& flags) {
    if (std::none_of(flags.begin(), flags.end(), IsKeywordLetter)) return flags;
    Names src, dst;
    const bool haveSrc = Read(srcDir, src);
    const bool haveDst = Read(dstDir, dst);
    std::string out;
    for (char c : flags)
        if (!IsKeywordLetter(c)) out += c;
    // Neither folder names its letters: they mean the same nothing on both sides.
    if (!haveSrc && !haveDst) return flags;
    Names want;
    bool missing = false;
    for (char c : flags) {
        if (!IsKeywordLetter(c)) continue;
        const std::string& name = src[size_t(c - 'a')];
        if (name.empty()) continue;  // a letter without a name: nothing to carry
        want[size_t(c - 'a')] = name;
        if (IndexOf(dst, name) < 0) missing = true;
    }
    if (missing) (void)Add(sys, dstDir, want, dst);
    std::string letters;
    for (const std::string& name : want) {
        if (name.empty()) continue;
        const int i = IndexOf(dst, name);
        if (i >= 0 && letters.find(char('a' + i)) == std::string::npos) letters += char('a' + i);
    }
    std::sort(letters.begin(), letters.end());
    return out + letters;
}

}  // namespace quillon::maildir
