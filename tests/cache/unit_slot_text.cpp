#include <gtest/gtest.h>

#include "cache/FolderRecords.h"

using namespace quillon;

namespace {

TEST(SlotText, KeepsAnyTextExactly) {
    const std::vector<std::string> cases{
        "",
        "a",
        std::string(15, 'x'),
        std::string(16, 'y'),
        std::string(40, 'z'),
        std::string("nul\0inside", 10),
        std::string(100000, 'q'),
        "\xC3\xA4\xC3\xB6 Umlaute",
    };
    for (const std::string& s : cases) {
        SCOPED_TRACE(s.size());
        SlotText t = s;
        EXPECT_EQ(t.view(), s);
        EXPECT_EQ(t.size(), s.size());
        SlotText copy = t;
        EXPECT_EQ(copy, s);
        SlotText moved = std::move(copy);
        EXPECT_EQ(moved, s);
        EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty
        // Overwriting in every direction: short <-> long.
        for (const std::string& other : cases) {
            SlotText u = other;
            u = t;
            EXPECT_EQ(u, s);
            u = std::string(other);
            EXPECT_EQ(u, other);
        }
        SlotText& same = t;  // a reference: clang warns on a plain t = t
        t = same;            // self-assignment keeps the text
        EXPECT_EQ(t, s);
        t = t.view().substr(t.size() / 2);  // from its own storage
        EXPECT_EQ(t, s.substr(s.size() / 2));
        const std::string back = moved;
        EXPECT_EQ(back, s);
    }
}

}  // namespace

// Texts of every length around the pooled sizes, all alive at once, then
// half of them given back and taken again by texts of other lengths: a block
// handed out shorter than its text, or twice, shows as another text's bytes.
TEST(SlotText, TextsOfEveryLengthKeepTheirOwnBytes) {
    auto textOf = [](size_t len, size_t seed) {
        std::string s(len, '\0');
        for (size_t i = 0; i < len; ++i) s[i] = char('A' + (seed * 7 + i) % 53);
        return s;
    };
    std::vector<SlotText> texts;
    std::vector<std::string> want;
    for (size_t round = 0; round < 3; ++round)
        for (size_t len = 14; len <= 270; ++len) {
            want.push_back(textOf(len, want.size()));
            texts.emplace_back(want.back());
        }
    for (size_t i = 0; i < texts.size(); i += 2) texts[i] = SlotText();
    // Lengths shifted by one: the freed blocks of one length are never the right size.
    for (size_t i = 0; i < texts.size(); i += 2) {
        want[i] = textOf(want[i].size() + 1, i + 1000);
        texts[i] = want[i];
    }
    // And once more at the first lengths, where the free lists hold blocks.
    for (size_t i = 1; i < texts.size(); i += 4) {
        want[i] = textOf(want[i].size(), i + 2000);
        texts[i] = want[i];
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i].view(), want[i]);
    }
}
