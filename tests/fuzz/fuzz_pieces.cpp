// libFuzzer target: the small readers the summary is made of. The first
// byte picks one; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "base/Text.h"
#include "store/maildir/Charset.h"
#include "store/maildir/ContentType.h"
#include "store/maildir/HtmlText.h"
#include "store/maildir/MimeScan.h"
#include "store/maildir/Rfc2047.h"
#include "store/maildir/SenderName.h"

using namespace quillon;
using namespace quillon::maildir;

namespace {

// "first line\nrest": a parameter (a charset, a boundary) and the text.
std::pair<std::string_view, std::string_view> SplitFirstLine(std::string_view in) {
    // Without a line break the whole input is the parameter and the text is empty. Both views
    // point into the input, which the part check in case 4 relies on.
    const size_t nl = in.find('\n');
    if (nl == std::string_view::npos) return {in, {}};
    return {in.substr(0, nl), in.substr(nl + 1)};
}

// Brings raw bytes to UTF-8 before HtmlText::of sees them, so case 3 tests the HTML reader with
// UTF-8 rather than with broken bytes.
std::string Utf8Of(std::string_view bytes) {
    std::string s;
    Charset::appendRaw(bytes, s);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte must exist before data[0] is read; an input of one byte goes on with an
    // empty text.
    if (size == 0) return 0;
    const std::string_view in = fuzz::Bytes(data + 1, size - 1);
    // The remainder gives each byte value a reader: 13 % 6 is 1, so a first byte of 13 tests
    // sender names.
    switch (data[0] % 6) {
        case 0: {  // encoded words
            fuzz::RequireUtf8(Rfc2047::decode(in), "decoded header text");
            break;
        }
        case 1: {  // sender names
            fuzz::RequireUtf8(SenderName::of(in), "sender name");
            break;
        }
        case 2: {  // Content-Type parameters
            const ContentType t(in);
            for (const char* p : {"charset", "name", "boundary", "method", "filename"}) {
                const std::string v = t.param(p);
                // Raw bytes may come through in a parameter, so UTF-8 is demanded only when the
                // input was UTF-8 itself.
                if (fuzz::IsUtf8(in)) fuzz::RequireUtf8(v, "a parameter of a UTF-8 value");
                // The bound leaves room for growth in conversion: a ten-byte input allows 33
                // bytes, an empty one 3.
                fuzz::Check(v.size() <= in.size() * 3 + 3, "a parameter is no longer than what holds it");
            }
            // The charset it names converts any text to UTF-8.
            std::string text;
            Charset::appendUtf8(t.param("charset"), in, text);
            fuzz::RequireUtf8(text, "text in the named charset");
            break;
        }
        case 3: {  // HTML to text
            const std::string text = HtmlText::of(Utf8Of(in));
            fuzz::RequireUtf8(text, "text of HTML");
            fuzz::Check(text.empty() || text.back() != '\n', "no trailing line break");
            break;
        }
        case 4: {  // the MIME scan
            const auto [boundary, body] = SplitFirstLine(in);
            for (bool atEnd : {false, true}) {
                const MimeScan::Result r = MimeScan::scan(body, boundary, atEnd);
                for (const auto* part : {r.firstText ? &*r.firstText : nullptr, r.calendar ? &*r.calendar : nullptr}) {
                    if (!part) continue;
                    // The part's body is a view, so both its ends are compared with the body's; a
                    // stray end would make the reads below leave the input.
                    fuzz::Check(part->body.data() >= body.data() &&
                                    part->body.data() + part->body.size() <= body.data() + body.size(),
                                "a part lies inside the body");
                    std::string text;
                    Charset::appendUtf8(part->type.param("charset"), part->decoded(), text);
                    fuzz::RequireUtf8(text, "a part's text");
                }
            }
            break;
        }
        case 5: {  // charsets
            const auto [charset, bytes] = SplitFirstLine(in);
            std::string text;
            Charset::appendUtf8(charset, bytes, text);
            fuzz::RequireUtf8(text, "converted text");
            // appendRaw adds to the string, so the first result is cleared to check the second
            // alone.
            text.clear();
            Charset::appendRaw(bytes, text);
            fuzz::RequireUtf8(text, "unlabelled text");
            fuzz::Check(text::IsValidUtf8(bytes) == fuzz::IsUtf8(bytes), "the UTF-8 check agrees");
            break;
        }
    }
    return 0;
}
