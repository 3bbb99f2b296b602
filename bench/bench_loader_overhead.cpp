// The loading run's own cost per item: heap allocations and time, over a
// store whose items are ready in memory, against a plain loop that reads
// the same properties. Usage: bench_loader_overhead [items]  (default 200,000)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "MemoryStore.h"
#include "app/frmRemoveItems.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;

// The counting operator new below pairs with free(); gcc cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Atomic, since operator new may run on any thread, and constant-initialized, so it is ready
// before any static constructor allocates.
std::atomic<size_t> g_allocs{0};
}  // namespace

// Replaces the global operator new for the whole program, so allocations inside the loader and the
// standard library are counted too. malloc(0) may return null, hence the one byte: null then means
// only that memory ran out.
void* operator new(size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

struct BenchItems : MailItems {
    std::vector<std::shared_ptr<MailItem>> v;
    int32_t Count() override { return static_cast<int32_t>(v.size()); }
    // Indexes start at 1. Index 0 wraps to the largest size_t, which at() answers with
    // std::out_of_range.
    std::shared_ptr<MailItem> Item(int32_t i) override { return v.at(static_cast<size_t>(i) - 1); }
    void Remove(int32_t) override {}
    // The same property reads as Item() by Item(), handed over in a batch.
    std::vector<ListedItem> Summaries(int32_t first, int32_t max) override {
        std::vector<ListedItem> out;
        // Written as a difference because first + max could overflow int32_t. With 2000 items,
        // first 1999 and max 500 give the items 1999 and 2000; a first beyond Count() gives an
        // empty batch.
        for (int32_t i = first; i - first < max && i <= Count(); ++i) {
            MailItem& x = *v[static_cast<size_t>(i) - 1];
            ListedItem l;
            l.Index = i;
            l.Class = x.Class();
            l.Subject = x.Subject();
            l.EntryID = x.EntryID();
            l.SenderName = x.MAPIOBJECT()->GetProp(PR_SENDER_NAME_A);
            l.Unread = x.Unread();
            l.ReceivedTime = x.ReceivedTime();
            out.push_back(std::move(l));
        }
        return out;
    }
    std::vector<std::string> EntryIDs(int32_t first, int32_t max) override {
        std::vector<std::string> out;
        for (int32_t i = first; i - first < max && i <= Count(); ++i)
            out.push_back(v[static_cast<size_t>(i) - 1]->EntryID());
        return out;
    }
};
using Conn = bench::MemoryConnector<BenchItems>;

}  // namespace

int main(int argc, char** argv) {
    // bench_loader_overhead [ITEMS | --smoke]
    int32_t n = 200000;
    // strtol gives 0 for text that is no number, which the check below turns into the usage
    // message.
    if (argc > 1)
        n = std::string(argv[1]) == "--smoke" ? 2000 : static_cast<int32_t>(std::strtol(argv[1], nullptr, 10));
    if (n < 1) {
        std::fprintf(stderr, "usage: bench_loader_overhead [ITEMS | --smoke]\n");
        return 2;
    }
    Conn conn;
    const auto& inbox = conn.inbox;
    auto item = std::make_shared<bench::FixedItem>();
    // All n slots point to one item, so building the store costs n shared pointers and not n
    // messages.
    inbox->items->v.assign(static_cast<size_t>(n), item);

    ui::ScriptedMessageBox box;
    box.autoOk = true;
    ui::ScriptedEventPump pump;
    frmRemoveItems w(WindowServices{box, pump, conn});
    if (!w.startUp.Start_Outlook()) return 1;
    w.tree.Build_Folder_Tree();
    w.tree.Set_Start_Folder();
    w.gridRows.Set_Grid_Columns();  // as start-up does before loading

    using Clock = std::chrono::steady_clock;
    // Baseline: the same property reads, stored nowhere.
    size_t sink = 0;
    const size_t a0 = g_allocs;
    const auto t0 = Clock::now();
    for (int32_t i = 1; i <= n; ++i) {
        auto x = inbox->items->Item(i);
        sink += static_cast<size_t>(x->Class()) + x->Subject().size() + x->EntryID().size() +
                x->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A).size() + (x->Unread() ? 1 : 0) +
                static_cast<size_t>(x->ReceivedTime());
    }
    // The reading of clock and counter here ends the baseline and starts the loading run, so
    // nothing else may come between it and Cache_Folder_Items().
    const auto t1 = Clock::now();
    const size_t a1 = g_allocs;
    w.loader.Cache_Folder_Items();
    const auto t2 = Clock::now();
    const size_t a2 = g_allocs;

    // Turns seconds for the run into nanoseconds per item: with 200,000 items it is 5000, so 0.02
    // s gives 100 ns.
    const double per = 1e9 / n;
    std::printf("items: %d\n", n);
    std::printf("baseline reads: %6.1f ns/item, %.3f allocations/item\n",
                std::chrono::duration<double>(t1 - t0).count() * per, static_cast<double>(a1 - a0) / n);
    std::printf("loading run:    %6.1f ns/item, %.3f allocations/item, %ld event pumps\n",
                std::chrono::duration<double>(t2 - t1).count() * per, static_cast<double>(a2 - a1) / n, pump.count());
    // Exits with 0 only when the cache of the selected folder reports all n items, so a loading
    // run that stopped short fails the benchmark.
    return w.cache.FolderData(w.cache.TagIndex(*w.trvFolders.SelectedItem())).ItemCount == n && sink ? 0 : 1;
}
