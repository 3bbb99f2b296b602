// Memory of a loaded item cache: bytes per item of the item slots against a
// baseline of the same strings kept in plain std::string fields.
// Usage: bench_cache_memory [items]   (default 1,000,000)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cache/FolderRecords.h"

using namespace quillon;

namespace {

struct PlainItem {
    int32_t ItemClass = 0;
    std::string Excerpt, Subject;
    VbDate ItemDate = 0;
    bool Unread = false;
    std::string EntryID;
};

// Strings as a store hands them over: a fresh std::string per property.
std::string Subject(size_t i) {
    static const char* words[] = {"Re: ", "Fwd: ", "", "AW: "};
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, "%sQuarterly report for project %06zu, draft %zu", words[i % 4], i,
                                i % 7);
    return std::string(buf, static_cast<size_t>(n));  // 40..45 characters
}
std::string Sender(size_t i) {
    char buf[32];
    // Repeats after 100,000 items: items 5 and 100005 both get "Anna Berg 00005". In libstdc++
    // this length just fits inside the string object, without a heap block.
    const int n = std::snprintf(buf, sizeof buf, "Anna Berg %05zu", i % 100000);  // 15 characters
    return std::string(buf, static_cast<size_t>(n));
}
std::string EntryId(size_t i) {
    char buf[64];
    // The first part holds i itself, so IDs stay distinct; 150000 gives
    // "1700150000.M050000P50009.mailhost".
    const int n = std::snprintf(buf, sizeof buf, "1700%06zu.M%06zuP%05zu.mailhost", i, i * 7 % 1000000, i % 99991);
    return std::string(buf, static_cast<size_t>(n));  // 39..40 characters
}

// glibc counts blocks it maps separately, as it does for big arrays, in hblkhd and not in
// uordblks, so both are needed.
size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }
size_t Resident() {
    std::ifstream f("/proc/self/statm");
    size_t size = 0, rss = 0;
    f >> size >> rss;
    return rss * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct Figures {
    double heap, rss;
};

template <class Fill>
Figures Measure(size_t n, Fill fill) {
    // Hands free pages back to the system first; otherwise the fill could reuse pages still
    // resident from an earlier run and the RSS figure would come out too low.
    malloc_trim(0);
    const size_t h0 = HeapInUse(), r0 = Resident();
    fill();
    return {static_cast<double>(HeapInUse() - h0) / static_cast<double>(n),
            static_cast<double>(Resident() - r0) / static_cast<double>(n)};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    size_t checksum = 0;

    Figures plain{};
    {
        // Declared outside the lambda so the data is still alive at the second reading, and inside
        // the block so it is freed before the slots are measured.
        std::vector<PlainItem> v;
        plain = Measure(n, [&] {
            v.resize(n);
            for (size_t i = 0; i < n; ++i) {
                PlainItem& s = v[i];
                s.ItemClass = 43;
                s.Subject = Subject(i);
                s.ItemDate = 45000;
                s.Unread = i % 3 == 0;
                s.EntryID = EntryId(i);
                s.Excerpt = Sender(i);
            }
        });
        for (const PlainItem& s : v) checksum += s.Subject.size() + s.EntryID.size() + s.Excerpt.size();
    }

    Figures slots{};
    {
        ItemArray items;
        slots = Measure(n, [&] {
            items.ReDim(static_cast<int32_t>(n));
            for (size_t i = 0; i < n; ++i) {
                // Items are numbered from 1, so i = 0 fills items(1); the index is an int32_t, so
                // n must fit that type.
                ItemData& s = items(static_cast<int32_t>(i) + 1);
                s.ItemClass = 43;
                s.Subject = Subject(i);
                s.ItemDate = 45000;
                s.Unread = i % 3 == 0;
                s.EntryID = EntryId(i);
                s.Excerpt = Sender(i);
            }
        });
        // Subtracts the lengths the baseline added. size_t arithmetic wraps, so passing below zero
        // does no harm, and the result is 0 when the totals agree; the exit code reports that.
        for (int32_t i = 1; i <= items.UBound(); ++i)
            checksum -= items(i).Subject.size() + items(i).EntryID.size() + items(i).Excerpt.size();
    }

    std::printf("items: %zu (subject ~42, sender 15, EntryID ~40 characters)\n", n);
    std::printf("%-28s %10s %10s\n", "", "heap B/item", "RSS B/item");
    std::printf("%-28s %10.1f %10.1f\n", "baseline std::string slots", plain.heap, plain.rss);
    std::printf("%-28s %10.1f %10.1f\n", "ItemData slots", slots.heap, slots.rss);
    // The bare slot, without the heap blocks its strings own, which the heap figure includes.
    std::printf("sizeof: baseline %zu, ItemData %zu\n", sizeof(PlainItem), sizeof(ItemData));
    return checksum == 0 ? 0 : 1;
}
