#include <gtest/gtest.h>

#include "cache/FolderRecords.h"

using namespace quillon;

namespace {

bool Zeroed(const ItemData& d) {
    return d.ItemClass == 0 && !d.Unread && d.Excerpt.view().empty() && d.Subject.view().empty() && d.ItemDate == 0 &&
           d.EntryID.view().empty();
}

// Slots sized ahead (the tree does it for every folder) are made when first
// looked at: the same zeroed slots, kept by ReDimPreserve, dropped by ReDim.
TEST(ItemArray, SlotsMadeOnFirstLookAreZeroedAndKept) {
    ItemArray a;
    EXPECT_FALSE(a.exists());
    a.ReDim(3);
    EXPECT_TRUE(a.exists());
    EXPECT_EQ(a.UBound(), 3);
    const ItemArray& ca = a;
    EXPECT_TRUE(Zeroed(ca(3)));
    ItemData& first = a(1);
    first.ItemClass = 7;
    first.Subject = "a subject longer than a slot's own room";
    EXPECT_EQ(&a(3) - &first, 2);  // one block: looking at another slot moves none
    EXPECT_EQ(&a(1), &first);

    a.ReDimPreserve(5);
    EXPECT_EQ(a.UBound(), 5);
    EXPECT_EQ(a(1).ItemClass, 7);
    EXPECT_EQ(a(1).Subject.view(), "a subject longer than a slot's own room");
    EXPECT_TRUE(Zeroed(a(5)));

    a.ReDim(4);
    EXPECT_EQ(a.UBound(), 4);
    a.ReDimPreserve(2);  // before any look: still zeroed slots
    EXPECT_EQ(a.UBound(), 2);
    EXPECT_TRUE(Zeroed(a(1)));
    EXPECT_TRUE(Zeroed(a(2)));
    EXPECT_THROW((void)a(3), AppError);
    a.ReDim(2);
    a.ReDimPreserve(6);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(Zeroed(a(i))) << i;

    a.Erase();
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(a.UBound(), 0);
    EXPECT_THROW((void)a(1), AppError);
}

// Every field of a slot comes back as written after the array grows (its
// slots move) and after slots are moved and copied over each other, with
// Subjects and EntryIDs on either side of the slot's inline room.
TEST(ItemArray, SlotFieldsSurviveGrowthMovesAndCopies) {
    auto subjectOf = [](int i) { return std::string(size_t(8 + i % 12), char('a' + i % 26)) + std::to_string(i); };
    auto entryIdOf = [](int i) {
        return "1700" + std::to_string(i) + ".M" + std::string(size_t(i % 9), 'p') + ".host";
    };
    auto excerptOf = [](int i) { return std::string(size_t(i % 20), 'e'); };
    auto fill = [&](ItemData& d, int i) {
        d.ItemClass = i % 2 ? 43 : -1;
        d.Unread = i % 3 == 0;
        d.Excerpt = excerptOf(i);
        d.Subject = subjectOf(i);
        d.ItemDate = 40000 + i;
        d.EntryID = entryIdOf(i);
    };
    auto check = [&](const ItemData& d, int i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.ItemClass, i % 2 ? 43 : -1);
        EXPECT_EQ(d.Unread, i % 3 == 0);
        EXPECT_EQ(d.Excerpt.view(), excerptOf(i));
        EXPECT_EQ(d.Subject.view(), subjectOf(i));
        EXPECT_EQ(d.ItemDate, 40000 + i);
        EXPECT_EQ(d.EntryID.view(), entryIdOf(i));
    };
    ItemArray a;
    a.ReDim(40);
    for (int i = 1; i <= 40; ++i) fill(a(i), i);
    a.ReDimPreserve(5000);  // a new block: every slot moved
    for (int i = 41; i <= 5000; ++i) fill(a(i), i);
    for (int i = 1; i <= 5000; ++i) check(a(i), i);
    // Packing's moves: each slot over the one before, then copies back.
    for (int i = 1; i < 5000; ++i) a(i) = std::move(a(i + 1));
    for (int i = 1; i < 5000; ++i) check(a(i), i + 1);
    for (int i = 4999; i >= 1; --i) a(i + 1) = a(i);
    for (int i = 2; i <= 5000; ++i) check(a(i), i);
}

}  // namespace
