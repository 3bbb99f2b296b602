#pragma once
// Which folder of a store first showed each base name. A file whose base
// name another folder showed first gets a longer EntryID (base name, ':',
// its folder), so that EntryIDs stay unique within the store when another
// client copies a message, or Deleted Items already holds an older file of
// that name. Base names never hold ':', so the longer form is never a base
// name. A claim is never dropped: an EntryID once given stays the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/maildir/MaildirListing.h"

namespace quillon::maildir {

class BaseNameClaims {
public:
    // The namer for the files of folder `folderId`, valid until the next call.
    [[nodiscard]] EntryIdNamer* For(const std::string& folderId);
    // The name `base` now belongs to `folderId` (our own move of its holder).
    void Transfer(std::string_view base, const std::string& folderId);

private:
    class Namer : public EntryIdNamer {
    public:
        explicit Namer(BaseNameClaims& c) : claims_(c) {}
        std::string_view Name(std::string_view base, std::string& scratch) override;
        std::string folderId;
        bool ready = false;  // serial and suffix worked out (on the first name: most looks read nothing)
        uint32_t serial = 0;
        std::string suffix;  // ':' and the folder's id, '/' and '%' escaped

    private:
        BaseNameClaims& claims_;
    };

    [[nodiscard]] uint32_t SerialOf(const std::string& folderId);
    // The folder that claimed `base`, claiming it for `serial` when nobody has.
    uint32_t Claim(std::string_view base, uint32_t serial, bool take);
    void Grow();

    // Open addressing: 40 bits of the name's hash, 24 bits of folder serial
    // (0 = empty). Two names that share a hash count as one: the second then
    // gets the longer EntryID, which is just as unique.
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
    std::unordered_map<std::string, uint32_t> serials_;
    Namer namer_{*this};
};

}  // namespace quillon::maildir
