#pragma once
// Small pieces of text handling every layer needs: UTF-8 in and out, the
// repair that makes any bytes valid UTF-8, trimming and ASCII case. All text
// the program shows or compares is UTF-8; these keep it so.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::text {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends `cp` as UTF-8. A surrogate (U+D800..U+DFFF) or a value above
// U+10FFFF has no UTF-8 form and becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// The length (1 to 4) of the well-formed UTF-8 sequence at s[i], its code
// point in `cp`; 0 when s[i] starts none: a continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF, a sequence cut short.
[[nodiscard]] size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp);

[[nodiscard]] bool IsValidUtf8(std::string_view s);

// `s` with each byte that starts no well-formed sequence replaced by U+FFFD:
// valid UTF-8 whatever it was given, and unchanged when it was valid.
void AppendRepairedUtf8(std::string& out, std::string_view s);
[[nodiscard]] std::string RepairedUtf8(std::string_view s);

// The first `n` characters of `s`, never cutting a sequence in two. A byte
// that starts no well-formed sequence counts as one character.
[[nodiscard]] std::string_view FirstChars(std::string_view s, size_t n);

// Trimming. TrimSpaces takes off spaces only, as the window logic's Trim
// always has (a tab in a subject is kept); TrimBlanks takes off spaces, tabs,
// CR and LF, as header and file parsing wants.
[[nodiscard]] std::string TrimSpaces(std::string_view s);
[[nodiscard]] std::string TrimRightSpaces(std::string_view s);
[[nodiscard]] std::string TrimBlanks(std::string_view s);

// The blanks TrimBlanks takes off: space, tab, CR, LF.
[[nodiscard]] constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The value of a hexadecimal digit of either case; -1 for any other byte.
[[nodiscard]] constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// ASCII case, the same in every locale: names from protocols, headers and
// settings, never a user's text (other bytes stay as they are).
[[nodiscard]] constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
[[nodiscard]] constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
[[nodiscard]] std::string AsciiLowered(std::string_view s);
[[nodiscard]] std::string AsciiUppered(std::string_view s);
[[nodiscard]] bool EqualsNoCase(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Less than, comparing the ASCII letters without regard to case; a shorter
// text that starts the other is less.
[[nodiscard]] bool LessNoCase(std::string_view a, std::string_view b);

}  // namespace quillon::text
