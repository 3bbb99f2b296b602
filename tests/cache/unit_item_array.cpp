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

}  // namespace
