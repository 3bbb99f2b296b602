/*
 * Keeps a hash table from a base name's hash to the serial of the folder that holds it, and
 * lengthens the name for other folders. For points the one shared namer at a folder; on its first
 * Name the namer works out that folder's serial and suffix, then asks Claim, which records a free
 * name or reports its holder. Transfer also goes through Claim, but replaces the holder.
 */
#include "store/maildir/BaseNameClaims.h"

namespace quillon::maildir {

namespace {

constexpr uint64_t kSerialBits = 24;
constexpr uint64_t kSerialMask = (uint64_t(1) << kSerialBits) - 1;

uint64_t HashOf(std::string_view s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, then mixed
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return h;
}

}  // namespace

uint32_t BaseNameClaims::SerialOf(const std::string& folderId) {
    auto it = serials_.find(folderId);
    if (it != serials_.end()) return it->second;
    // Past 16 million folders the last serial is shared: such names just get
    // the longer EntryID less often than they could.
    const uint32_t s = uint32_t(std::min<size_t>(serials_.size() + 1, kSerialMask));
    // Serials start at 1, so a packed slot is non-zero even when its hash bits are all zero; 0 has
    // to stay the mark of an empty slot.
    serials_.emplace(folderId, s);
    return s;
}

EntryIdNamer* BaseNameClaims::For(const std::string& folderId) {
    if (namer_.folderId != folderId || !namer_.ready) {
        namer_.folderId = folderId;
        namer_.ready = false;
    }
    return &namer_;
}

void BaseNameClaims::Grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (uint64_t v : old) {
        if (!v) continue;
        // The same hash bits Claim probes with, so a moved entry lies where Claim looks. The mask
        // needs sizes that are powers of two: 1024, 2048 and so on.
        size_t i = size_t(v >> kSerialBits) & mask;
        while (slots_[i]) i = (i + 1) & mask;
        slots_[i] = v;
    }
}

uint32_t BaseNameClaims::Claim(std::string_view base, uint32_t serial, bool take) {
    // Filled up to 80 %: a store of 100,000 messages keeps about 10 bytes
    // per message here, and probes stay short enough for a walk.
    if ((used_ + 1) * 5 > slots_.size() * 4) Grow();
    const uint64_t key = HashOf(base) >> kSerialBits;
    // Read after Grow, which may change the size. Free slots end the probe: with 1024 slots, the
    // 820th name makes the table grow first.
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(key) & mask;; i = (i + 1) & mask) {
        const uint64_t v = slots_[i];
        if (v == 0) {
            slots_[i] = key << kSerialBits | serial;
            ++used_;
            return serial;
        }
        if (v >> kSerialBits == key) {
            if (take) slots_[i] = key << kSerialBits | serial;
            return take ? serial : uint32_t(v & kSerialMask);
        }
    }
}

void BaseNameClaims::Transfer(std::string_view base, const std::string& folderId) {
    (void)Claim(base, SerialOf(folderId), true);
}

std::string_view BaseNameClaims::Namer::Name(std::string_view base, std::string& scratch) {
    if (!ready) {
        serial = claims_.SerialOf(folderId);
        suffix = ":";
        // Escaping '%' too keeps two ids from sharing a suffix: "A/B" gives ":A%2FB", while an id
        // "A%2FB" gives ":A%252FB".
        for (char c : folderId) {
            if (c == '/') suffix += "%2F";
            else if (c == '%') suffix += "%25";
            else suffix += c;
        }
        ready = true;
    }
    if (claims_.Claim(base, serial, false) == serial) return base;
    scratch.assign(base);
    scratch += suffix;
    return scratch;
}

}  // namespace quillon::maildir
