/*
 * Finds where a header ends and cleans field values. endOf scans for the empty line and the
 * one-argument constructor passes the result on, so a caller that has it already saves the second
 * scan. The object holds only a view, so the caller's bytes must outlive it.
 */
#include "store/maildir/HeaderBlock.h"

#include <string.h>

#include "base/Text.h"

namespace quillon::maildir {

size_t HeaderBlock::endOf(std::string_view d) {
    if (d.empty()) return std::string_view::npos;
    if (d[0] == '\n') return 1;
    if (d.size() > 1 && d[0] == '\r' && d[1] == '\n') return 2;
    const char* p = d.data();
    const char* end = p + d.size();
    while (const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)))) {
        // Both line ending styles are accepted, even mixed. In "A: b\r\n\r\nx" the first line feed
        // is at 5, so the result is 8, the offset of x.
        if (nl + 1 < end && nl[1] == '\n') return static_cast<size_t>(nl - d.data()) + 2;
        if (nl + 2 < end && nl[1] == '\r' && nl[2] == '\n') return static_cast<size_t>(nl - d.data()) + 3;
        p = nl + 1;
    }
    return std::string_view::npos;
}

HeaderBlock::HeaderBlock(std::string_view data) : HeaderBlock(data, endOf(data)) {}

HeaderBlock::HeaderBlock(std::string_view data, size_t end) : data_(data) {
    complete_ = end != std::string_view::npos;
    // With no empty line the block is all of the data.
    size_ = complete_ ? end : data.size();
}

std::string HeaderBlock::unfold(std::string_view raw) {
    // Hand loops: find_first_of() calls memchr once per candidate character.
    size_t b = 0, e = raw.size();
    while (b < e && text::IsBlank(raw[b])) ++b;
    while (e > b && text::IsBlank(raw[e - 1])) --e;
    std::string out;
    out.reserve(e - b);
    for (size_t i = b; i < e; ++i)
        if (raw[i] != '\r' && raw[i] != '\n') out += raw[i];
    return out;
}

bool HeaderBlock::nameIs(std::string_view name, std::string_view wanted) { return text::EqualsNoCase(name, wanted); }

}  // namespace quillon::maildir
