#pragma once
// Names in a Maildir: folder names in modified UTF-7, message file names
// (base name, mbsync's parts, flags) and checks on names from outside.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::maildir {

// What a message file's name says.
struct MessageName {
    std::string entryId;  // base name without mbsync's ,U= and ,FMD5= parts
    std::string flags;    // letters after ":2,"; empty when there is no info part
};

class MaildirNames {
public:
    // Decodes a folder name written in IMAP's modified UTF-7 (as Dovecot
    // writes Maildir++ folder names). False, and `out` untouched, when the
    // text is not valid modified UTF-7.
    [[nodiscard]] static bool DecodeModifiedUtf7(std::string_view in, std::string& out);
    // The name a folder is shown by, from one part of its name on disk: the
    // modified UTF-7 decoded when it is valid (Dovecot and isync write it in
    // either layout), else the part as it is; then made Printable.
    [[nodiscard]] static std::string ShownFolderName(std::string_view onDisk);
    // The text with control characters written visibly (\n, \r, \t, \xHH,
    // \u0085) and bytes that are not UTF-8 as U+FFFD: what reaches a window
    // or a message box is never a raw control character.
    [[nodiscard]] static std::string Printable(std::string_view text);

    // A name that is to become one component of a path: not empty, no '/',
    // no NUL, not "." or "..".
    [[nodiscard]] static bool IsSafeComponent(std::string_view name);
    // Throws AppError (BadName) unless IsSafeComponent.
    static void CheckComponent(std::string_view name, const char* what);

    [[nodiscard]] static MessageName ParseMessageName(std::string_view fileName);
    // A new unique base name in the Maildir way: time.MusecPpidQn.host
    [[nodiscard]] static std::string UniqueBaseName();

    // The name of our copy in a tmp/ directory, unique like a base name and
    // telling which run of ours made it: quillon-copy.PID.START.SEC.USEC.N.HOST
    // (START: the process's start time in clock ticks after boot).
    [[nodiscard]] static std::string CopyTmpName();
    struct CopyTmpOwner {
        long pid = 0;
        unsigned long long start = 0;
        std::string host;
    };
    // False when the name is not one CopyTmpName makes.
    [[nodiscard]] static bool ParseCopyTmpName(std::string_view name, CopyTmpOwner& owner);
    // This machine's name as unique names carry it ('/' and ':' escaped).
    [[nodiscard]] static std::string HostPart();
    // The start time of process `pid` (0 when there is no such process).
    [[nodiscard]] static unsigned long long ProcessStart(long pid);

    // DefaultItemType from a folder's shown name.
    [[nodiscard]] static int32_t DefaultItemType(std::string_view shownName);
};

}  // namespace quillon::maildir
