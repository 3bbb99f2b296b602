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

// Both forms of slot text, through the same cases.
template <class T>
class SlotTextForms : public ::testing::Test {};
using Forms = ::testing::Types<SlotText, NarrowSlotText>;
TYPED_TEST_SUITE(SlotTextForms, Forms);

// Around each form's inline room (11 and 15 bytes), and texts moved,
// copied and overwritten between the forms.
TYPED_TEST(SlotTextForms, KeepTextsAroundTheirInlineRoom) {
    using T = TypeParam;
    std::vector<std::string> cases;
    for (size_t len : {0, 1, 10, 11, 12, 13, 15, 16, 17, 255, 256, 257, 5000}) {
        std::string s(len, '\0');
        for (size_t i = 0; i < len; ++i) s[i] = char('a' + (len + i) % 26);
        cases.push_back(s);
    }
    cases.push_back(std::string("nul\0inside a longer text", 25));
    for (const std::string& s : cases) {
        SCOPED_TRACE(s.size());
        T t = s;
        EXPECT_EQ(t.view(), s);
        EXPECT_EQ(t.size(), s.size());
        T moved = std::move(t);
        EXPECT_EQ(moved.view(), s);
        EXPECT_TRUE(t.empty());  // NOLINT: a moved-from text is empty
        SlotText wide;
        wide = moved;
        EXPECT_EQ(wide.view(), s);
        NarrowSlotText narrow;
        narrow = wide;
        EXPECT_EQ(narrow.view(), s);
        for (const std::string& other : cases) {
            T u = other;
            u = moved;
            EXPECT_EQ(u.view(), s);
            u = u.view().substr(u.size() / 3);  // from its own storage
            EXPECT_EQ(u.view(), s.substr(s.size() / 3));
        }
    }
}

// A text past the narrow form's 3-byte length (16 MiB) keeps its length in
// its block: it must come back whole, and the texts beside it untouched.
TYPED_TEST(SlotTextForms, KeepTextsPastSixteenMebibytes) {
    using T = TypeParam;
    for (size_t len : {(size_t(1) << 24) - 2, (size_t(1) << 24) - 1, size_t(1) << 24, (size_t(1) << 24) + 77}) {
        SCOPED_TRACE(len);
        std::string s(len, 'x');
        s.front() = '<';
        s.back() = '>';
        T before = "a neighbour of forty-odd bytes, pooled one";
        T t = s;
        T after = "another neighbour of forty-odd bytes, pooled";
        EXPECT_EQ(t.size(), len);
        EXPECT_TRUE(t.view() == s);
        T copy = t;
        EXPECT_TRUE(copy.view() == s);
        t = "short again";
        EXPECT_EQ(t.view(), "short again");
        t = copy.view().substr(1);
        EXPECT_TRUE(t.view() == std::string_view(s).substr(1));
        EXPECT_EQ(before.view(), "a neighbour of forty-odd bytes, pooled one");
        EXPECT_EQ(after.view(), "another neighbour of forty-odd bytes, pooled");
    }
}

// Texts of every length around the pooled sizes, all alive at once, then
// half of them given back and taken again by texts of other lengths: a block
// handed out shorter than its text, or twice, shows as another text's bytes.
TYPED_TEST(SlotTextForms, TextsOfEveryLengthKeepTheirOwnBytes) {
    using T = TypeParam;
    auto textOf = [](size_t len, size_t seed) {
        std::string s(len, '\0');
        for (size_t i = 0; i < len; ++i) s[i] = char('A' + (seed * 7 + i) % 53);
        return s;
    };
    std::vector<T> texts;
    std::vector<std::string> want;
    for (size_t round = 0; round < 3; ++round)
        for (size_t len = 10; len <= 270; ++len) {
            want.push_back(textOf(len, want.size()));
            texts.emplace_back(want.back());
        }
    for (size_t i = 0; i < texts.size(); i += 2) texts[i] = T();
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

}  // namespace
