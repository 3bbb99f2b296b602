#pragma once
// Dovecot's keywords: the letters 'a'-'z' after ":2," name keywords through
// the folder's own dovecot-keywords file ("<index> <name>" lines, index 0 is
// 'a'). A message moved into another folder must have its letters
// translated through both files, or Dovecot reads another keyword there.
#include <array>
#include <string>

#include "store/maildir/SysCalls.h"

namespace quillon::maildir {

class MaildirKeywords {
public:
    static constexpr int kMax = 26;
    using Names = std::array<std::string, kMax>;  // by index; empty = unused

    // Reads the dovecot-keywords file of the folder directory `dirFd`.
    // False when there is none (or it cannot be read as a regular file).
    [[nodiscard]] static bool Read(int dirFd, Names& names);

    // The flags a message with `flags` (the letters after ":2,") gets in the
    // folder `dstDir`, coming from `srcDir` (both folder directories). A
    // keyword the destination's file lacks is added the way Dovecot adds one:
    // under its dovecot-uidlist.lock, written into dovecot-keywords.lock and
    // renamed into place. A letter that cannot be given its meaning there
    // (no name in the source's file, the lock held, the destination's 26
    // letters used up) is left out rather than let it name another keyword.
    [[nodiscard]] static std::string Translate(SysCalls& sys, int srcDir, int dstDir, const std::string& flags);

private:
    // Adds the keywords of `want` missing from the destination's file;
    // `names` is the file as read under the lock afterwards. False when the
    // file could not be changed safely.
    static bool Add(SysCalls& sys, int dstDir, const Names& want, Names& names);
};

}  // namespace quillon::maildir
