// Rows appended in batches and sorted after each batch end up exactly where
// one stable sort of all rows puts them, whatever the keys look like.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ui/Grid.h"

using namespace quillon::ui;

namespace {

struct Row {
    std::string id, k1, k2;
};

using KeyGen = std::function<std::string(std::mt19937&)>;

struct KeyCase {
    const char* name;
    KeyGen gen;
};

// Keys that the order's short prefix decides, ties on it, or only partly sees.
const KeyCase kKeys[] = {
    {"dates with many equals",
     [](std::mt19937& r) {
         char b[16];
         std::snprintf(b, sizeof b, "20%02u-%02u-%02u", static_cast<unsigned>(r() % 3),
                       static_cast<unsigned>(1 + r() % 12), static_cast<unsigned>(1 + r() % 4));
         return std::string(b);
     }},
    {"long shared prefix, differing at the end",
     [](std::mt19937& r) { return "Subject of message number " + std::to_string(r() % 500); }},
    {"lengths around the prefix, prefixes of each other",
     [](std::mt19937& r) { return std::string(8 + r() % 7, "ab"[r() % 2]); }},
    {"zero and high bytes",
     [](std::mt19937& r) {
         const char pool[] = {'\0', '\x01', 'a', '\x7f', '\x80', '\xff'};
         std::string s(r() % 14, '\0');
         for (auto& c : s) c = pool[r() % 6];
         return s;
     }},
    {"empty and short",
     [](std::mt19937& r) { return r() % 3 ? std::string(1, static_cast<char>('a' + r() % 3)) : std::string(); }},
};

std::vector<std::string> Ids(const Grid& g) {
    std::vector<std::string> v;
    for (int r = 1; r < g.Rows(); ++r) v.push_back(g.TextMatrix(r, 0));
    return v;
}

// Appends in batches of 1..300 rows (mostly 100), sorting after each; once a
// row is removed from the middle and once the grid is cut short. Checks the
// order against std::stable_sort after every sort.
void RunBatches(const KeyGen& gen, int how, bool twoColumns, unsigned seed) {
    std::mt19937 rng(seed);
    const bool desc = how == flexSortStringDescending;
    auto less = [&](const Row& a, const Row& b) {
        // std::string compares bytes as unsigned, as the grid does.
        int r = a.k1.compare(b.k1);
        if (r == 0 && twoColumns) r = a.k2.compare(b.k2);
        return desc ? r > 0 : r < 0;
    };
    Grid g("g");
    g.setCols(4);
    std::vector<Row> want;
    int next = 0;
    for (int batch = 0; batch < 60; ++batch) {
        const int n = batch % 7 == 3 ? 1 + static_cast<int>(rng() % 300) : 100;
        for (int i = 0; i < n; ++i) {
            Row row{"r" + std::to_string(++next), gen(rng), std::to_string(rng() % 4)};
            g.AddItem(row.id);
            g.setTextMatrix(g.Rows() - 1, 1, row.k1);
            g.setTextMatrix(g.Rows() - 1, 2, row.k2);
            want.push_back(row);
        }
        if (batch == 20) {
            const int r = g.Rows() / 2;
            want.erase(want.begin() + (r - 1));
            g.RemoveItem(r);
        }
        if (batch == 40) {
            g.setRows(g.Rows() - 150);
            want.resize(static_cast<size_t>(g.Rows() - 1));
        }
        g.setCol(1);
        if (twoColumns) g.setColSel(2);
        g.setSort(how);
        std::stable_sort(want.begin(), want.end(), less);
        std::vector<std::string> ids;
        for (const auto& w : want) ids.push_back(w.id);
        ASSERT_EQ(Ids(g), ids) << "batch " << batch;
    }
    // Cells still belong to their rows.
    for (int r = 1; r < g.Rows(); ++r) {
        ASSERT_EQ(g.TextMatrix(r, 1), want[static_cast<size_t>(r - 1)].k1);
        ASSERT_EQ(g.TextMatrix(r, 2), want[static_cast<size_t>(r - 1)].k2);
    }
}

TEST(GridModelOrder, BatchedAppendsMatchOneStableSort) {
    unsigned seed = 1;
    for (const auto& k : kKeys)
        for (int how : {flexSortStringAscending, flexSortStringDescending})
            for (bool two : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + (how == flexSortStringAscending ? " asc" : " desc") +
                             (two ? " two columns" : ""));
                RunBatches(k.gen, how, two, seed++);
                if (HasFatalFailure()) return;
            }
}

TEST(GridModelOrder, SwitchingColumnsBetweenBatchesSortsAgainFromScratch) {
    // Keys kept for one column must not leak into a sort by another.
    std::mt19937 rng(99);
    Grid g("g");
    g.setCols(3);
    std::vector<Row> want;
    for (int batch = 0; batch < 30; ++batch) {
        for (int i = 0; i < 100; ++i) {
            Row row{"r" + std::to_string(want.size() + 1), kKeys[0].gen(rng), kKeys[1].gen(rng)};
            g.AddItem(row.id);
            g.setTextMatrix(g.Rows() - 1, 1, row.k1);
            g.setTextMatrix(g.Rows() - 1, 2, row.k2);
            want.push_back(row);
        }
        const int col = batch % 5 == 4 ? 2 : 1;
        g.setCol(col);
        g.setSort(flexSortStringAscending);
        std::stable_sort(want.begin(), want.end(),
                         [col](const Row& a, const Row& b) { return col == 1 ? a.k1 < b.k1 : a.k2 < b.k2; });
        std::vector<std::string> ids;
        for (const auto& w : want) ids.push_back(w.id);
        ASSERT_EQ(Ids(g), ids) << "batch " << batch;
    }
}

// A sort from scratch (another column before it), the rows in an order of
// their own and some slots used again by new rows, comes out as one stable
// sort of the rows as they stood; keys with a long common start, one of them
// that start alone, among them.
TEST(GridModelOrder, SortFromScratchMatchesOneStableSort) {
    std::mt19937 rng(7);
    for (const auto& k : kKeys)
        for (int how : {flexSortStringAscending, flexSortStringDescending})
            for (bool shortest : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + (how == flexSortStringAscending ? " asc" : " desc") +
                             (shortest ? " with the common start alone" : ""));
                const bool desc = how == flexSortStringDescending;
                Grid g("g");
                g.setCols(3);
                std::vector<Row> rows;
                auto add = [&] {
                    Row row{"r" + std::to_string(rows.size() + 1), k.gen(rng), std::to_string(rng() % 50)};
                    g.AddItem(row.id);
                    g.setTextMatrix(g.Rows() - 1, 1, row.k1);
                    g.setTextMatrix(g.Rows() - 1, 2, row.k2);
                    rows.push_back(row);
                };
                for (int i = 0; i < 2000; ++i) add();
                if (shortest) {
                    rows.push_back({"short", "Subject of message number ", "7"});
                    g.AddItem("short");
                    g.setTextMatrix(g.Rows() - 1, 1, rows.back().k1);
                    g.setTextMatrix(g.Rows() - 1, 2, rows.back().k2);
                }
                for (int i = 0; i < 300; ++i)
                    g.RemoveItem(1 + static_cast<int>(rng() % static_cast<unsigned>(g.Rows() - 1)));
                for (int i = 0; i < 300; ++i) add();  // in the slots just freed
                g.setCol(2);
                g.setSort(flexSortStringAscending);
                std::vector<Row> want;
                for (int r = 1; r < g.Rows(); ++r) {
                    const std::string id = g.TextMatrix(r, 0);
                    want.push_back(*std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.id == id; }));
                }
                g.setCol(1);
                g.setSort(how);
                std::stable_sort(want.begin(), want.end(), [desc](const Row& a, const Row& b) {
                    const int r = a.k1.compare(b.k1);
                    return desc ? r > 0 : r < 0;
                });
                std::vector<std::string> ids;
                for (const auto& w : want) ids.push_back(w.id);
                ASSERT_EQ(Ids(g), ids);
                for (int r = 1; r < g.Rows(); ++r) ASSERT_EQ(g.TextMatrix(r, 1), want[static_cast<size_t>(r - 1)].k1);
            }
}

// A sorted grid that grows by more than the rows it would place one by one
// (a second folder's rows in the all-folders view): the new rows go after
// their equals among the old ones, in their own order among themselves, also
// when their cells share less of a start than the old ones did.
TEST(GridModelOrder, LargeTailAfterASortMatchesOneStableSort) {
    std::mt19937 rng(11);
    for (const auto& k : kKeys)
        for (int how : {flexSortStringAscending, flexSortStringDescending})
            for (int tailKind = 0; tailKind < 2; ++tailKind) {
                SCOPED_TRACE(std::string(k.name) + (how == flexSortStringAscending ? " asc" : " desc") +
                             (tailKind ? " tail of other keys" : ""));
                const bool desc = how == flexSortStringDescending;
                Grid g("g");
                g.setCols(2);
                std::vector<Row> want;
                auto add = [&](const std::string& key) {
                    want.push_back({"r" + std::to_string(want.size() + 1), key, ""});
                    g.AddItem(want.back().id);
                    g.setTextMatrix(g.Rows() - 1, 1, key);
                };
                for (int i = 0; i < 1500; ++i) add(k.gen(rng));
                g.setCol(1);
                g.setSort(how);
                auto less = [desc](const Row& a, const Row& b) {
                    const int r = a.k1.compare(b.k1);
                    return desc ? r > 0 : r < 0;
                };
                std::stable_sort(want.begin(), want.end(), less);
                for (int i = 0; i < 700; ++i) add(tailKind && i % 2 ? kKeys[(i / 2) % 5].gen(rng) : k.gen(rng));
                g.setCol(1);
                g.setSort(how);
                std::stable_sort(want.begin(), want.end(), less);
                std::vector<std::string> ids;
                for (const auto& w : want) ids.push_back(w.id);
                ASSERT_EQ(Ids(g), ids);
            }
}

// A sort of a grid holding one row keys that row like any other: rows
// appended later go before or after it by their text, ascending or
// descending.
TEST(GridModelOrder, OneRowSortedThenGrown) {
    for (int how : {flexSortStringAscending, flexSortStringDescending}) {
        SCOPED_TRACE(how);
        Grid g("g");
        g.setCols(2);
        g.AddItem("keep");
        g.setTextMatrix(1, 1, "2021-03-01");
        g.setCol(1);
        g.setSort(how);
        for (const char* d : {"2019-03-01", "2020-03-01", "2022-03-01"}) {
            g.AddItem(std::string("r") + d);
            g.setTextMatrix(g.Rows() - 1, 1, d);
        }
        g.setCol(1);
        g.setSort(how);
        std::vector<std::string> dates;
        for (int r = 1; r < g.Rows(); ++r) dates.push_back(g.TextMatrix(r, 1));
        std::vector<std::string> want{"2019-03-01", "2020-03-01", "2021-03-01", "2022-03-01"};
        if (how == flexSortStringDescending) std::reverse(want.begin(), want.end());
        EXPECT_EQ(dates, want);
    }
}

}  // namespace
