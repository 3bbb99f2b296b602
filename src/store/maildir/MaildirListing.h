#pragma once
// The message files of one folder (cur/ and new/), in a stable order: sorted
// by base name when first read, later arrivals appended. Read from disk again
// only when the mtime of cur/ or new/ changed, so that Count() costs one stat
// pair.
#include <ctime>
#include <string>
#include <vector>

namespace quillon::maildir {

struct ListedFile {
    std::string entryId;  // base name (the item's EntryID)
    std::string sub;      // "cur" or "new"
    std::string file;     // the file's name as listed
};

class MaildirListing {
public:
    // Brings the listing up to date with `folderDir` (absolute path of the
    // folder's directory). When the files were read again, the previous
    // entries are handed over in `dropped` and true is returned.
    // `dirFd`, when open, is that directory: its cur/ and new/ are looked at
    // through it, sparing a walk of the whole path on every call.
    bool Refresh(const std::string& folderDir, std::vector<ListedFile>& dropped, int dirFd = -1);
    // The next Refresh reads the directories again.
    void Invalidate() { valid_ = false; }
    [[nodiscard]] bool Valid() const { return valid_; }

    [[nodiscard]] const std::vector<ListedFile>& Files() const { return files_; }
    // Position of the file listed as sub/file, or -1.
    [[nodiscard]] long Find(const std::string& sub, const std::string& file) const;
    void Erase(size_t index) { files_.erase(files_.begin() + long(index)); }
    void Append(ListedFile f) { files_.push_back(std::move(f)); }
    // After a change of our own, already applied to the entries: take the
    // directories' new mtimes as known. A coarse clock can hide another
    // client's change made in the same tick, so the directories are read once
    // more when they have been quiet for a while.
    void Adopt(const std::string& folderDir);

private:
    std::vector<ListedFile> files_;
    struct timespec cur_ {};
    struct timespec new_ {};
    time_t settleAt_ = 0;  // read again once the clock passes this (0: settled)
    bool recheck_ = false; // the last read came so soon after a change that it may have missed one
    bool valid_ = false;
};

}  // namespace quillon::maildir
