#pragma once
// A look at the first parts of a multipart body, part headers only: enough
// to find a calendar part and the first text part without a MIME parse.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/maildir/ContentType.h"

namespace quillon::maildir {

struct MimePart {
    ContentType type;
    std::string transferEncoding;  // lower case
    bool attachment = false;       // Content-Disposition: attachment
    std::string_view body;         // still transfer-encoded
    bool complete = false;         // the part's end was seen

    // The body with its transfer encoding undone.
    [[nodiscard]] std::string decoded() const;
};

class MimeScan {
public:
    // Part starts are looked for only this far into the body; attachments
    // end the walk earlier.
    static constexpr size_t kScanLimit = 64 * 1024;

    struct Result {
        std::optional<MimePart> calendar;   // first text/calendar part
        std::optional<MimePart> firstText;  // first text/plain or text/html part, not an attachment
        bool needMore = false;              // `body` ended before the walk did
    };

    // `body` follows the header of a multipart entity with `boundary`;
    // `atEnd` says whether it is all there is.
    [[nodiscard]] static Result scan(std::string_view body, std::string_view boundary, bool atEnd);

    // Undoes base64 or quoted-printable; other encodings pass through.
    [[nodiscard]] static std::string decodeTransfer(std::string_view encoding, std::string_view bytes);
};

}  // namespace quillon::maildir
