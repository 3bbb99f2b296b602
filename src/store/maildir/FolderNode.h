#pragma once
// One folder as a store knows it, and where one message was listed.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/maildir/MaildirListing.h"

namespace quillon::maildir {

struct FolderNode {
    // EntryID, the folder's path inside the store: "/" the store's top folder,
    // "." the Maildir++ INBOX (the root's own cur/ new/), ".A.B" a Maildir++
    // folder, "A/B" a nested one.
    std::string id;
    std::string parentId;  // empty for the top folder
    std::string name;      // shown name (UTF-8, role names applied)
    std::string dirPath;   // its directory relative to the root ("" = the root)
    bool onDisk = false;   // the directory exists (not only implied by children)
    bool holdsMessages = false;
    std::string readError;              // why its directory could not be read; empty when it could
    std::vector<std::string> children;  // ids in display order
    MaildirListing listing;
    // Its files counted before it was first listed (the tree is built from
    // counts); dropped once listed.
    std::optional<ListingCount> counted;
    bool countTried = false;  // counted once already: a count that could not stand is not taken again
    size_t countRank = 0;     // 1 + its place among the folders first counted, 0 when none
};

struct ItemLocation {
    std::string folderId;
    ListedFile file;
};

}  // namespace quillon::maildir
