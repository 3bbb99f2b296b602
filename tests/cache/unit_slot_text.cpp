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
