#pragma once
// What the loader needs of one message file, read from its header block
// (and only as much of the body as the item's class requires).
#include <cstdint>
#include <string>

#include "base/VbDate.h"

namespace quillon::maildir {

struct ItemSummary {
    bool readable = false;   // false: the file could not be opened or read
    int32_t itemClass = 43;  // ItemClassNo values
    std::string subject;     // decoded, UTF-8
    std::string senderName;  // From:'s name (else its address), else Sender:'s; UTF-8
    bool hasSender = false;  // a Sender: or From: header was present
    std::string body;        // non-mail items: first text part or DESCRIPTION/NOTE (may be cut short)
    VbDate receivedTime = kNoDate;
    VbDate end = kNoDate;
    VbDate dueDate = kNoDate;
    VbDate dateCompleted = kNoDate;
    VbDate lastModificationTime = kNoDate;
    int64_t size = -1;  // the file's bytes; -1 when not read from a file
};

// Reads the summary of the message at `path`. `mtime` is the file's
// modification time (UTC seconds), the fallback of the dates. Never throws
// for bad content; `readable` is false only when the file cannot be read.
[[nodiscard]] ItemSummary ReadSummary(const std::string& path, int64_t mtime);

// Same, with the dates' fallback taken from the opened file itself.
[[nodiscard]] ItemSummary ReadSummary(const std::string& path);
// Same, for the file `name` below the directory `dirFd` (a folder's
// "cur/<file>"): a folder's path may be too long to open a message by.
[[nodiscard]] ItemSummary ReadSummaryAt(int dirFd, const std::string& name);
[[nodiscard]] ItemSummary ReadSummaryAt(int dirFd, const char* name);

// Same, on bytes already in memory (fuzzing, tests).
[[nodiscard]] ItemSummary ParseSummary(const char* data, size_t size, int64_t mtime);

// The whole text body of a message (first text/plain, else text/html reduced
// to text), decoded to UTF-8. Throws AppError when the file cannot be read.
[[nodiscard]] std::string ReadBody(const std::string& path);
[[nodiscard]] std::string ReadBodyAt(int dirFd, const std::string& name);

}  // namespace quillon::maildir
