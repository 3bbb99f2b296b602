#pragma once
// HTML reduced to the text a reader sees.
#include <string>
#include <string_view>

namespace quillon::maildir {

class HtmlText {
public:
    // Tags, comments, scripts and styles dropped, common entities decoded,
    // block ends made line breaks, runs of blanks made one.
    [[nodiscard]] static std::string of(std::string_view html);
};

}  // namespace quillon::maildir
