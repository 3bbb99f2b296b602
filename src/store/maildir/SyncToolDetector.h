#pragma once
// Tells which program keeps a Maildir in step with a mail server, from what
// each one leaves in the store: mbsync its state files in the folders
// (.mbsyncstate, .uidvalidity, .isyncuidmap.db) and ",U=" in message names,
// offlineimap ",U=...,FMD5=" names. Cheap: the root's own entries, one look
// into each top-level folder, and the first few names of cur/ and new/ until
// a few folders' mail has shown no tool's names.
#include <string>
#include <string_view>

#include "store/MailStore.h"

namespace quillon::maildir {

class SyncToolDetector {
public:
    [[nodiscard]] static SyncTool Detect(const std::string& root);

    // One of mbsync's files inside a folder directory.
    [[nodiscard]] static bool IsMbsyncStateFile(std::string_view name);
    // What a message file name tells about the tool that wrote it.
    [[nodiscard]] static SyncTool FromMessageName(std::string_view name);

    static constexpr int kNamesPerDir = 8;          // names looked at in each cur/ and new/
    static constexpr int kPlainFoldersEnough = 16;  // folders with mail of no tool's naming
};

}  // namespace quillon::maildir
