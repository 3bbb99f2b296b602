/*
 * Runs the packing of one folder's item slots on hand-built arrays and compares the result with
 * what each table row expects. A slot whose ItemClass is -1 counts as a hole; packing moves the
 * remaining slots down over the holes, in order, and lowers ItemCount to match. The first test
 * checks the whole pass, field by field, against a copy taken beforehand. The second calls the two
 * searches directly, one for the next hole and one for the next filled slot.
 */
#include <gtest/gtest.h>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Slots are written as their subjects; "-" is a hole, "0" a slot never loaded (class 0).
struct PackCase {
    const char* name;
    std::vector<std::string> slots;
    // May be smaller than the number of slots: the array's size and the count of slots in use are
    // separate.
    int32_t itemCount;
    std::vector<std::string> packed;  // slots 1 .. ItemCount afterwards
    int32_t packedCount;
};

TEST(ItemPacking, ClosesHolesKeepingTheOrder) {
    const std::vector<PackCase> cases{
        {"2 and 4 of 5", {"a", "-", "c", "-", "e"}, 5, {"a", "c", "e"}, 3},
        {"all", {"-", "-", "-"}, 3, {}, 0},
        {"last two", {"a", "b", "c", "-", "-"}, 5, {"a", "b", "c"}, 3},
        {"none", {"a", "b", "c"}, 3, {"a", "b", "c"}, 3},
        {"first", {"-", "b", "c"}, 3, {"b", "c"}, 2},
        {"never loaded slot moves", {"-", "0", "c"}, 3, {"0", "c"}, 2},
        {"runs of holes", {"-", "-", "c", "d", "-", "-", "g"}, 7, {"c", "d", "g"}, 3},
        // Slots above ItemCount are not looked at.
        {"beyond ItemCount", {"a", "-", "c", "-", "e"}, 3, {"a", "c"}, 2},
        {"empty", {}, 0, {}, 0},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        auto& w = f.make();
        w.cache.FolderData.ReDimOne();
        FolderRecord& r = w.cache.FolderData(1);
        r.Items.ReDim(static_cast<int32_t>(c.slots.size()));
        for (size_t i = 0; i < c.slots.size(); ++i) {
            ItemData& s = r.Items(static_cast<int32_t>(i) + 1);
            // Only -1 marks a hole. Class 0 is kept like a filled slot, so "-", "0", "c" packs to
            // "0", "c".
            s.ItemClass = c.slots[i] == "-" ? -1 : c.slots[i] == "0" ? 0 : 43;
            s.Subject = c.slots[i];
            s.Excerpt = "from " + c.slots[i];
            s.EntryID = "id-" + c.slots[i];
            // Differs from slot to slot, so a date left behind by a move shows up.
            s.ItemDate = static_cast<VbDate>(40000 + i);
            s.Unread = i % 2 == 0;
        }
        r.ItemCount = c.itemCount;
        // Copied by value, because packing overwrites the slots in place.
        const std::vector<ItemData> before([&] {
            std::vector<ItemData> v;
            for (int32_t i = 1; i <= r.Items.UBound(); ++i) v.push_back(r.Items(i));
            return v;
        }());

        w.packing.Pack_Items_Array(1);

        EXPECT_EQ(r.ItemCount, c.packedCount);
        // Packing lowers ItemCount but leaves the array at its size: five slots with three kept
        // still end at UBound 5.
        EXPECT_EQ(r.Items.UBound(), static_cast<int32_t>(c.slots.size()));
        for (int32_t i = 1; i <= r.ItemCount; ++i) {
            const ItemData& s = r.Items(i);
            // Stops the test on a wrong subject, so the lookup below searches only for a subject
            // that was among the original slots.
            ASSERT_EQ(s.Subject, c.packed[static_cast<size_t>(i) - 1]) << i;
            // Every field travels with the subject.
            const auto& src = *std::find_if(before.begin(), before.end(),
                                            [&](const ItemData& b) { return b.Subject == s.Subject; });
            EXPECT_EQ(s.ItemClass, src.ItemClass);
            EXPECT_EQ(s.Excerpt, src.Excerpt);
            EXPECT_EQ(s.EntryID, src.EntryID);
            EXPECT_EQ(s.ItemDate, src.ItemDate);
            EXPECT_EQ(s.Unread, src.Unread);
        }
        // Within the old count, everything above the new one is a hole.
        for (int32_t i = r.ItemCount + 1; i <= c.itemCount; ++i) EXPECT_EQ(r.Items(i).ItemClass, -1) << i;
    }
}

TEST(ItemPacking, SearchesAdvanceInPlaceWithinItemCount) {
    WindowFixture f;
    auto& w = f.make();
    w.cache.FolderData.ReDimOne();
    FolderRecord& r = w.cache.FolderData(1);
    r.Items.ReDim(5);
    // With the next line, slots 3 and 5 are holes, and ItemCount 4 leaves the second one out of
    // range.
    for (int32_t i = 1; i <= 5; ++i) r.Items(i).ItemClass = (i == 3) ? -1 : 43;
    r.Items(5).ItemClass = -1;
    r.ItemCount = 4;

    // Passed in as the start and changed to where the search stopped: from 1 it passes filled
    // slots 1 and 2 and stops at 3.
    int32_t pos = 1;
    EXPECT_TRUE(w.packing.Get_Pack_Array_Target(1, pos));
    EXPECT_EQ(pos, 3);
    pos = 4;
    EXPECT_FALSE(w.packing.Get_Pack_Array_Target(1, pos));  // slot 5 lies beyond ItemCount
    EXPECT_EQ(pos, 5);
    // The start slot itself is examined: 3 is a hole, so the source found is 4.
    pos = 3;
    EXPECT_TRUE(w.packing.Get_Pack_Array_Source(1, pos));
    EXPECT_EQ(pos, 4);
    pos = 5;
    EXPECT_FALSE(w.packing.Get_Pack_Array_Source(1, pos));
}

}  // namespace
