#pragma once
// Header text to UTF-8: RFC 2047 encoded words, and raw 8-bit text.
#include <string>
#include <string_view>

namespace quillon::maildir {

class Rfc2047 {
public:
    // Decodes unstructured header text (a Subject, a display name already
    // taken out of its quotes). Whitespace between adjacent encoded words is
    // dropped; words of one charset are joined before conversion, since
    // senders split multi-byte characters across words. Words glued to other
    // text are decoded too, as real mail needs.
    [[nodiscard]] static std::string decode(std::string_view raw);

    // Transfer decodings, lenient: bad characters are skipped.
    [[nodiscard]] static std::string decodeBase64(std::string_view in);
    // `header` selects the encoded-word form ('_' is a space).
    [[nodiscard]] static std::string decodeQuotedPrintable(std::string_view in, bool header);
};

}  // namespace quillon::maildir
