#pragma once
// The cache of the mail store: one folder record per tree node, and inside
// it the item summaries. Indexes are 1-based.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/MailStore.h"
#include "support/VbDate.h"

namespace quillon {

struct ItemData {
    int32_t ItemClass = 0;   // -1: empty slot (unreadable, or deleted and waiting for packing)
    std::string Excerpt;     // mail: sender's name; others: first 20 characters of the body
    std::string Subject;
    VbDate ItemDate = 0;     // date only
    bool Unread = false;
    std::string EntryID;
};

// A 1-based growable array of item slots.
class ItemArray {
public:
    [[nodiscard]] bool exists() const { return exists_; }
    [[nodiscard]] int32_t UBound() const { return static_cast<int32_t>(slots_.size()); }
    // Re-creates the array with exactly n zeroed slots.
    void ReDim(int32_t n) { slots_.assign(static_cast<size_t>(n), ItemData{}); exists_ = true; }
    // Grows or shrinks to n slots keeping the contents.
    void ReDimPreserve(int32_t n) { slots_.resize(static_cast<size_t>(n)); exists_ = true; }
    void Erase() { slots_.clear(); slots_.shrink_to_fit(); exists_ = false; }
    [[nodiscard]] ItemData& operator()(int32_t i);
    [[nodiscard]] const ItemData& operator()(int32_t i) const;

private:
    std::vector<ItemData> slots_;
    bool exists_ = false;
};

struct FolderRecord {
    ItemArray Items;
    std::shared_ptr<MailFolder> Folder;  // empty: the node has no folder
    int32_t DeletedItemsIndex = 0;
    int32_t ItemCount = 0;
    int32_t LastGridItem = 0;
    bool Loaded = false;
    bool ReloadPending = false;
};

// FolderData: the 1-based array of folder records; index = folder index.
class FolderDataArray {
public:
    // Re-creates the array with exactly one (fresh) element.
    void ReDimOne() { recs_.clear(); recs_.emplace_back(); }
    // Grows to upper bound n keeping the contents.
    void ReDimPreserve(int32_t n) { if (n > UBound()) recs_.resize(static_cast<size_t>(n)); }
    [[nodiscard]] int32_t UBound() const { return static_cast<int32_t>(recs_.size()); }
    [[nodiscard]] FolderRecord& operator()(int32_t i);
    [[nodiscard]] const FolderRecord& operator()(int32_t i) const;

    // DeletedItemsIndex, ItemCount, LastGridItem to 0; Loaded, ReloadPending to
    // false. Items and Folder stay as they are; index <= 0 does nothing.
    void Reset_Folder_Node(int32_t folderIndex);

private:
    std::vector<FolderRecord> recs_;
};

}  // namespace quillon
