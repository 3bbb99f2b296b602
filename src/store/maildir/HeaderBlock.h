#pragma once
// The header fields of a message or a MIME part, read in place.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::maildir {

class HeaderBlock {
public:
    // `data` starts at the first header line. The block ends at the first
    // empty line, or at the end of `data` when none is there.
    explicit HeaderBlock(std::string_view data);
    // Same, with the end already found by endOf() (npos: none).
    HeaderBlock(std::string_view data, size_t end);

    // Length of the block including the empty line that ends it.
    [[nodiscard]] size_t size() const { return size_; }
    // True when the empty line ending the block was found.
    [[nodiscard]] bool complete() const { return complete_; }

    // Calls f(name, rawValue) for each field in order; rawValue still holds
    // its folds. f returns false to stop.
    template <typename F>
    void forEach(F&& f) const;

    // A folded value made one line: line breaks are dropped, the blanks
    // that follow them kept; blanks around the value trimmed.
    [[nodiscard]] static std::string unfold(std::string_view raw);
    // Case-insensitive name comparison.
    [[nodiscard]] static bool nameIs(std::string_view name, std::string_view wanted);

    // Where the header ends in `data`: the offset past the empty line, or
    // npos when `data` holds no empty line.
    [[nodiscard]] static size_t endOf(std::string_view data);

private:
    std::string_view data_;
    size_t size_ = 0;
    bool complete_ = false;
};

template <typename F>
void HeaderBlock::forEach(F&& f) const {
    const std::string_view d = data_.substr(0, size_);
    size_t i = 0;
    // An mbox "From " envelope line is no header field.
    if (d.substr(0, 5) == "From ") {
        const size_t nl = d.find('\n');
        i = nl == std::string_view::npos ? d.size() : nl + 1;
    }
    while (i < d.size()) {
        size_t end = d.find('\n', i);
        while (end != std::string_view::npos && end + 1 < d.size() && (d[end + 1] == ' ' || d[end + 1] == '\t'))
            end = d.find('\n', end + 1);
        const size_t lineEnd = end == std::string_view::npos ? d.size() : end;
        const std::string_view field = d.substr(i, lineEnd - i);
        i = lineEnd + 1;
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view name = field.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        bool blank = name.empty();
        for (char c : name) blank = blank || c == ' ' || c == '\t';
        if (blank) continue;
        if (!f(name, field.substr(colon + 1))) return;
    }
}

}  // namespace quillon::maildir
