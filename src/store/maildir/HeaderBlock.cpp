#include "store/maildir/HeaderBlock.h"

namespace quillon::maildir {

size_t HeaderBlock::endOf(std::string_view d) {
    if (d.empty()) return std::string_view::npos;
    if (d[0] == '\n') return 1;
    if (d.size() > 1 && d[0] == '\r' && d[1] == '\n') return 2;
    for (size_t nl = d.find('\n'); nl != std::string_view::npos; nl = d.find('\n', nl + 1)) {
        if (nl + 1 < d.size() && d[nl + 1] == '\n') return nl + 2;
        if (nl + 2 < d.size() && d[nl + 1] == '\r' && d[nl + 2] == '\n') return nl + 3;
    }
    return std::string_view::npos;
}

HeaderBlock::HeaderBlock(std::string_view data) : data_(data) {
    const size_t end = endOf(data);
    complete_ = end != std::string_view::npos;
    size_ = complete_ ? end : data.size();
}

std::string HeaderBlock::unfold(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\r' || c == '\n') continue;
        out += c;
    }
    const size_t b = out.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const size_t e = out.find_last_not_of(" \t");
    return out.substr(b, e - b + 1);
}

bool HeaderBlock::nameIs(std::string_view name, std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != wanted[i]) return false;
    }
    return true;
}

}  // namespace quillon::maildir
