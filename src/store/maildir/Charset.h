#pragma once
// Text of any charset a mailbox holds, to UTF-8. Never fails: what cannot be
// read becomes U+FFFD.
#include <string>
#include <string_view>

namespace quillon::maildir {

class Charset {
public:
    // Appends `bytes`, written in `charset`, to `out` as UTF-8. An unknown
    // charset is read as raw text (see appendRaw).
    static void appendUtf8(std::string_view charset, std::string_view bytes, std::string& out);
    // Unlabelled 8-bit text: UTF-8 when it is valid, else Windows-1252.
    static void appendRaw(std::string_view bytes, std::string& out);
};

}  // namespace quillon::maildir
