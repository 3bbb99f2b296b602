#pragma once
// Reads a store's folder tree from disk in either layout: Maildir++ (the
// root is INBOX, folders are ".A" and ".A.B" in modified UTF-7) or nested
// ("A/B/", a directory holds messages when it has cur/; INBOX is the root's
// own cur/ as in Dovecot's LAYOUT=fs, else the directory INBOX).
#include <map>
#include <string>

#include "store/maildir/FolderNode.h"

namespace quillon::maildir {

enum class Layout { MaildirPlusPlus, Nested };

struct FolderTree {
    std::map<std::string, FolderNode> nodes;  // by id; "/" is the top folder
    std::string inboxId;                      // empty when the store has none
    std::string binId;                        // the folder shown as "Deleted Items"
};

class MaildirLayout {
public:
    [[nodiscard]] static Layout Detect(const std::string& root);
    [[nodiscard]] static Layout Detect(int rootFd);
    [[nodiscard]] static FolderTree Scan(const std::string& root, Layout layout, const std::string& topName);
    [[nodiscard]] static FolderTree Scan(int rootFd, Layout layout, const std::string& topName);
    // The on-disk name a new Deleted Items folder gets.
    [[nodiscard]] static std::string BinDirName(Layout layout);

    static constexpr const char* kTopId = "/";
};

}  // namespace quillon::maildir
