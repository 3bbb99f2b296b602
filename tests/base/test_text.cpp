/*
 * Checks the text helpers byte by byte against tables of inputs and expected results. The encoder,
 * decoder, validity check and repair are held to one idea of well-formed UTF-8, and the encoder's
 * output is also fed back through the decoder. Counting, trimming and case folding are tested with
 * multi-byte characters and broken bytes, to show that they neither split a character nor change a
 * byte outside ASCII. Most tables sit on the edges of ranges, where a wrong comparison shows
 * first.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Text.h"

using namespace quillon;
using namespace std::string_literals;

namespace {

// U+FFFD, the replacement character, written out as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

struct EncodeCase {
    char32_t cp;
    // A std::string, so that the case for U+0000 can hold one zero byte. That literal needs its s
    // suffix, as a plain "\0" would convert to an empty string.
    std::string bytes;
};

// The cases come in pairs around each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000. For example 0x20AC splits into the bit groups 0010, 000010 and 101100, which gives E2
// 82 AC.
TEST(AppendUtf8, WritesEachRangeInItsShortestFormAndNoCodePointOfNoUtf8Form) {
    const EncodeCase cases[] = {
        {0x00, "\0"s},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFD, kFffd},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Surrogates have no UTF-8 form: written as three bytes they are not UTF-8.
        {0xD800, kFffd},
        {0xDBFF, kFffd},
        {0xDC00, kFffd},
        {0xDFFF, kFffd},
        // Nor has anything above U+10FFFF (a four-byte F4 90.. or worse).
        {0x110000, kFffd},
        {0x1FFFFF, kFffd},
        {0x7FFFFFFF, kFffd},
        {0xFFFFFFFF, kFffd},
    };
    for (const auto& c : cases) {
        // The text starts with "x" to show that the bytes are appended and what was there is kept.
        std::string out = "x";
        text::AppendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<uint32_t>(c.cp);
    }
}

TEST(AppendUtf8, EveryCodePointComesBackFromTheDecoder) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        std::string out;
        text::AppendUtf8(out, cp);
        char32_t back = 0;
        const size_t n = text::DecodeUtf8(out, 0, back);
        // A surrogate was written as the replacement character, so that is what comes back, with a
        // length of 3.
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        ASSERT_EQ(n, out.size()) << std::hex << static_cast<uint32_t>(cp);
        ASSERT_EQ(back, surrogate ? text::kReplacement : cp) << std::hex << static_cast<uint32_t>(cp);
    }
}

struct DecodeCase {
    std::string bytes;
    size_t length;  // of the sequence at 0; 0 when it starts none
    char32_t cp;
};

// A result of 0 means that no well-formed sequence starts at the position. Bytes after a good
// sequence play no part: C3 A9 FF gives 2.
TEST(DecodeUtf8, TakesWellFormedSequencesOnly) {
    const DecodeCase cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC3\xA9\xFF", 2, 0xE9},
        // Overlong forms.
        {"\xC0\x80", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x80\xAF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        // Surrogates, and past U+10FFFF.
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xF8\x88\x80\x80\x80", 0, 0},
        {"\xFC\x84\x80\x80\x80\x80", 0, 0},
        // Stray, missing and wrong continuation bytes.
        {"\x80", 0, 0},
        {"\xBF\x80", 0, 0},
        {"\xC3", 0, 0},
        {"\xE2\x82", 0, 0},
        {"\xF0\x9F\x98", 0, 0},
        {"\xE2\x28\xA1", 0, 0},
        {"\xC3\xC3\xA9", 0, 0},
        {"\xFE", 0, 0},
        {"\xFF", 0, 0},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(text::DecodeUtf8(c.bytes, 0, cp), c.length) << testing::PrintToString(c.bytes);
        // The code point is compared only when a sequence was found; a failed decode promises
        // nothing about it here.
        if (c.length > 0) {
            EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
        }
        // Works because no case holds a second good sequence after the first: the text is valid
        // just when the one at 0 fills it. C3 A9 FF decodes 2 of 3 bytes and so is not valid.
        EXPECT_EQ(text::IsValidUtf8(c.bytes), c.length == c.bytes.size()) << testing::PrintToString(c.bytes);
    }
    char32_t cp = 0;
    // The position right behind the last byte is allowed and starts no sequence.
    EXPECT_EQ(text::DecodeUtf8("ab", 2, cp), 0u);
}

struct RepairCase {
    std::string in, out;
};

TEST(RepairedUtf8, ReplacesEachByteThatStartsNoCharacterAndKeepsTheRest) {
    // Each bad byte is replaced by itself, so a cut-off E2 82 gives two replacements, not one.
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xFFb" would be a single escape.
    const RepairCase cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + kFffd + "b"},
        {"caf\xE9", "caf" + kFffd},                                                                   // Latin-1 é
        {"\xC0\x80", kFffd + kFffd},                                                                  // overlong NUL
        {"\xE0\x80\xAF", kFffd + kFffd + kFffd},                                                      // overlong '/'
        {"\xED\xA0\x80\xED\xB0\x80", std::string() + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},  // CESU pair
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},                                          // past U+10FFFF
        {"\xE2\x82"
         "a",
         kFffd + kFffd + "a"},                           // cut short
        {"x\xF0\x9F\x98", "x" + kFffd + kFffd + kFffd},  // cut at the end
        {"\x80\xC3\xA9", kFffd + "\xC3\xA9"},            // stray continuation
    };
    for (const auto& c : cases) {
        const std::string out = text::RepairedUtf8(c.in);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
        EXPECT_TRUE(text::IsValidUtf8(out)) << testing::PrintToString(c.in);
        // The appending form must do the same repair and leave the text already there alone.
        std::string appended = "pre";
        text::AppendRepairedUtf8(appended, c.in);
        EXPECT_EQ(appended, "pre" + c.out);
    }
}

struct FirstCase {
    std::string in;
    size_t n;
    std::string out;
};

TEST(FirstChars, CountsCharactersNotBytes) {
    // A byte that starts no sequence counts as one character. In E2 82 a b the first two
    // characters are therefore the two broken bytes, and the cut falls before the "a". A count
    // beyond the end gives the whole text.
    const FirstCase cases[] = {
        {"hello", 3, "hel"},
        {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
        {"ab", 5, "ab"},
        {"", 3, ""},
        {"abc", 0, ""},
        // A stray continuation byte is a character of its own, not part of the one before.
        {"\xC3\xA9\x80\x80z", 1, "\xC3\xA9"},
        {"\xC3\xA9\x80\x80z", 2, "\xC3\xA9\x80"},
        {"\xFF\xFE"
         "a",
         1, "\xFF"},
        {"\xE2\x82"
         "ab",
         2, "\xE2\x82"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::FirstChars(c.in, c.n), c.out) << testing::PrintToString(c.in) << " " << c.n;
}

struct TrimCase {
    // Expected results of TrimSpaces, TrimRightSpaces and TrimBlanks, in this order.
    std::string in, spaces, right, blanks;
};

TEST(Trim, SpacesOnlyOrAllBlanksAndNeverAByteOfACharacter) {
    // The first two functions remove the space alone, so a line break stops them: "
    // \r\nsubject\r\n " keeps its breaks. Blanks also take in tab, CR and LF. The no-break space
    // is the bytes C2 A0, and cutting off only the A0 would leave half a character.
    const TrimCase cases[] = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {"  a b  ", "a b", "  a b", "a b"},
        {"a", "a", "a", "a"},
        {"\ta\t", "\ta\t", "\ta\t", "a"},
        {" \r\nsubject\r\n ", "\r\nsubject\r\n", " \r\nsubject\r\n", "subject"},
        {"\t \r\n", "\t \r\n", "\t \r\n", ""},
        // Form feed, vertical tab and no-break space were never trimmed.
        {"\f\vx\v\f", "\f\vx\v\f", "\f\vx\v\f", "\f\vx\v\f"},
        {"\xC2\xA0x\xC2\xA0 ", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const auto& c : cases) {
        const std::string shown = testing::PrintToString(c.in);
        EXPECT_EQ(text::TrimSpaces(c.in), c.spaces) << shown;
        EXPECT_EQ(text::TrimRightSpaces(c.in), c.right) << shown;
        EXPECT_EQ(text::TrimBlanks(c.in), c.blanks) << shown;
    }
}

TEST(AsciiCase, FoldsAsciiLettersOnly) {
    // The signs @ [ ` { are the direct neighbours of A, Z, a and z, so a range that is one too
    // wide would change them.
    EXPECT_EQ(text::AsciiLowered("Content-TYPE: \xC3\x89t\xC3\xA9 Z@[`{"), "content-type: \xC3\x89t\xC3\xA9 z@[`{");
    EXPECT_EQ(text::AsciiUppered("quoted-printable \xC3\xA9 a@[`{z"), "QUOTED-PRINTABLE \xC3\xA9 A@[`{Z");
    EXPECT_TRUE(text::EqualsNoCase("Content-Transfer-Encoding", "content-transfer-encoding"));
    EXPECT_FALSE(text::EqualsNoCase("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII
    EXPECT_FALSE(text::EqualsNoCase("sep", "sept"));
    // The two differ only in the bit that also separates upper from lower case, so folding by that
    // bit alone would make them equal.
    EXPECT_FALSE(text::EqualsNoCase("@", "`"));  // 0x40 and 0x60 are no letters
    EXPECT_TRUE(text::StartsWithNoCase("HTTPS://example.org", "https://"));
    EXPECT_FALSE(text::StartsWithNoCase("http", "https://"));
    // An empty prefix fits every text.
    EXPECT_TRUE(text::StartsWithNoCase("anything", ""));
}

TEST(AsciiCase, OrdersWithoutRegardToCase) {
    struct Pair {
        const char* a;
        const char* b;
        bool less;
    };
    // "ab" and "AB" are not less than each other in either direction, so they count as equal. "z"
    // before C3 A9 needs bytes compared as unsigned; as negative chars they would come first.
    const Pair cases[] = {
        {"apple", "Banana", true}, {"Banana", "apple", false}, {"ab", "AB", false},
        {"AB", "ab", false},       {"ab", "abc", true},        {"Inbox", "inbox.sub", true},
        {"z", "\xC3\xA9", true},   {"\xC3\xA9", "z", false},   {"_", "A", true},
        {"B", "_", false},  // letters compare as lower case, so after '_' (0x5F)
    };
    for (const auto& c : cases) EXPECT_EQ(text::LessNoCase(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Bytes, BlanksAndHexDigits) {
    for (char c : std::string(" \t\r\n")) EXPECT_TRUE(text::IsBlank(c)) << int(c);
    // The length 5 is given because the text ends in a zero byte, which would otherwise end it
    // early.
    for (char c : std::string("\f\v\xA0x\0", 5)) EXPECT_FALSE(text::IsBlank(c)) << int(c);
    const std::string digits = "0123456789abcdefABCDEF";
    // Runs parallel to the digits above: the capitals at positions 16 to 21 have the values 10 to
    // 15 again.
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(text::HexValue(digits[i]), values[i]) << digits[i];
    // The bytes either side of each range.
    for (char c : std::string("/:@G`g \xFF")) EXPECT_EQ(text::HexValue(c), -1) << int(c);
}

}  // namespace
