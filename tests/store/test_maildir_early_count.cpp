// Folders counted before their store is opened (while the program starts):
// a store takes only the counts still true of its folders, counts the
// rest itself, and the early work changes nothing on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "store/maildir/EarlyCounts.h"
#include "store/maildir/MaildirStore.h"
#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// Counts stand only when the directories' last change is older than a clock tick.
void LetTheDirectoriesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

struct timespec MtimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// Puts a directory's mtime back: a change its mtime does not show, which
// only a count made after it would see.
void SetMtime(const std::string& path, const struct timespec& t) {
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Adds a message to `folder`'s cur/ and hides the change from the mtime.
void AddUnseen(const TempTree& t, const std::string& folder, const std::string& name) {
    const std::string cur = t.Path(folder + "/cur");
    const struct timespec was = MtimeOf(cur);
    t.Message(folder + "/cur/" + name);
    SetMtime(cur, was);
}

std::shared_ptr<MaildirStore> OpenWith(const TempTree& t, EarlyCounts* early) {
    auto s = MaildirStore::Open(t.Path("Mail"), nullptr, nullptr, early);
    EXPECT_TRUE(s);
    return s;
}

void ThreeFolders(const TempTree& t) {
    t.Maildir("Mail");
    t.Maildir("Mail/.Sent");
    t.Maildir("Mail/.Archive");
    t.Message("Mail/cur/1.a.host:2,S");
    t.Message("Mail/new/2.b.host");
    t.Message("Mail/.Sent/cur/3.c.host:2,S");
    t.Message("Mail/.Archive/cur/4.d.host:2,S");
    t.Message("Mail/.Archive/cur/5.e.host:2,S");
    t.Message("Mail/.Archive/cur/6.f.host:2,S");
}

// The store takes what was counted early: a change no mtime shows is not
// seen until the folder is read (as with its own count), and the listing
// made from the early names is the one a read at that time makes.
TEST(MaildirEarlyCount, TheStoreTakesTheCountsMadeBeforeIt) {
    TempTree t;
    ThreeFolders(t);
    LetTheDirectoriesSettle();
    EarlyCounts early({t.Path("Mail")});
    auto listed = OpenWith(t, nullptr);  // listed now, before the unseen change
    ASSERT_TRUE(listed);
    std::map<std::string, std::vector<std::string>> before;
    for (const char* f : {".", ".Sent", ".Archive"})
        for (const ListedRef r : listed->Files(f)) before[f].push_back(std::string(r.entryId) + " " + r.sub);
    early.Wait();  // so that the unseen change comes after the count
    EXPECT_FALSE(early.Take("/nowhere"));
    AddUnseen(t, "Mail/.Sent", "7.g.host:2,S");

    auto s = OpenWith(t, &early);
    auto own = OpenWith(t, nullptr);  // counts for itself, after the change
    ASSERT_TRUE(s && own);
    EXPECT_EQ(own->Count(".Sent"), 2u);
    const std::pair<const char*, size_t> counts[] = {{".", 2}, {".Sent", 1}, {".Archive", 3}};
    for (const auto& [f, n] : counts) {
        SCOPED_TRACE(f);
        EXPECT_EQ(s->Count(f), n);
        EXPECT_FALSE(s->Get(f).listing.Valid());  // counted, not read
    }
    for (const auto& [f, n] : counts) {
        SCOPED_TRACE(f);
        std::vector<std::string> got;
        for (const ListedRef r : s->Files(f)) got.push_back(std::string(r.entryId) + " " + r.sub);
        EXPECT_EQ(got, before[f]);
    }
    // Taken once: a second store on the root counts for itself.
    EXPECT_EQ(OpenWith(t, &early)->Count(".Sent"), 2u);
}

// What changed between the early count and the store's opening is seen:
// a message delivered, a folder gone, a folder made, a folder's directory
// put in the place of another with the same mtimes.
TEST(MaildirEarlyCount, FoldersChangedSinceAreCountedAfresh) {
    TempTree t;
    ThreeFolders(t);
    t.Maildir("Mail/.Old");
    t.Maildir("Mail/.Swapped");
    t.Message("Mail/.Swapped/cur/8.h.host:2,S");
    LetTheDirectoriesSettle();
    EarlyCounts early({t.Path("Mail")});
    early.Wait();

    t.Message("Mail/new/9.i.host");
    fs::remove_all(t.Path("Mail/.Old"));
    t.Maildir("Mail/.New");
    t.Message("Mail/.New/cur/10.j.host:2,S");
    // Another directory, three messages, the same mtimes as the one counted.
    const struct timespec cur = MtimeOf(t.Path("Mail/.Swapped/cur"));
    const struct timespec nw = MtimeOf(t.Path("Mail/.Swapped/new"));
    fs::rename(t.Path("Mail/.Swapped"), t.Path("Mail/.Swapped-was"));
    t.Maildir("Mail/.Swapped");
    for (const char* m : {"11.k.host:2,S", "12.l.host:2,S", "13.m.host:2,S"})
        t.Message(std::string("Mail/.Swapped/cur/") + m);
    SetMtime(t.Path("Mail/.Swapped/cur"), cur);
    SetMtime(t.Path("Mail/.Swapped/new"), nw);
    LetTheDirectoriesSettle();

    auto s = OpenWith(t, &early);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Find(".Old"), nullptr);
    const std::pair<const char*, size_t> counts[] = {
        {".", 3}, {".Sent", 1}, {".Archive", 3}, {".New", 1}, {".Swapped", 3}};
    for (const auto& [f, n] : counts) {
        SCOPED_TRACE(f);
        EXPECT_EQ(s->Count(f), n);
        EXPECT_EQ(s->Files(f).size(), n);
    }
}

// Given by another path (a link to the root), the count is the root's; a
// folder that is not a mail store, or missing, is left alone.
TEST(MaildirEarlyCount, RootsAreMatchedByTheirRealPath) {
    TempTree t;
    ThreeFolders(t);
    t.Write("NotMail/notes.txt", "x");
    fs::create_directory_symlink(t.Path("Mail"), t.Path("Link"));
    LetTheDirectoriesSettle();
    EarlyCounts early({t.Path("NotMail"), t.Path("missing"), t.Path("Link")});
    EXPECT_FALSE(early.Take(fs::canonical(t.Path("NotMail")).string()));
    early.Wait();
    AddUnseen(t, "Mail/.Archive", "7.g.host:2,S");
    auto s = OpenWith(t, &early);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Count(".Archive"), 3u);  // the early count, made before the unseen message
    EXPECT_EQ(s->Files(".Archive").size(), 3u);
}

// Counting early changes nothing on disk, and is dropped as it stands when
// no store takes it: a copy's leftover in Deleted Items' tmp/ stays for the
// store to judge when opened.
TEST(MaildirEarlyCount, EarlyCountingLeavesTheStoreAsItWas) {
    TempTree t;
    ThreeFolders(t);
    t.Maildir("Mail/.Trash");
    const std::string leftover = "Mail/.Trash/tmp/quillon-copy.1.1.1.1.1.host";
    t.Message(leftover);
    LetTheDirectoriesSettle();
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(t.Path("Mail"))) {
            const struct timespec m = MtimeOf(e.path().string());
            out.push_back(e.path().string() + " " + std::to_string(m.tv_sec) + "." + std::to_string(m.tv_nsec));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> was = snapshot();
    {
        EarlyCounts early({t.Path("Mail")});
        early.Wait();
        EXPECT_EQ(snapshot(), was);
    }
    {
        EarlyCounts dropped({t.Path("Mail"), t.Path("Mail")});  // ended before it may be done
    }
    EXPECT_EQ(snapshot(), was);
    EXPECT_TRUE(t.Exists(leftover));
}

// The side-by-side loop runs every index once, with one thread or many.
TEST(MaildirEarlyCount, SideBySideRunsEachIndexOnce) {
    for (const size_t threads : {size_t(1), size_t(3), size_t(8)}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> seen(50);
        SideBySide(seen.size(), threads, [&](size_t k) { ++seen[k]; });
        for (size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k].load(), 1) << k;
    }
}

// Names counted early are put in the order the folder's first read sorts
// its files in: by EntryID (an mbsync UID part is not part of it), cur/
// before new/, then by name; none lost, none twice.
TEST(MaildirEarlyCount, NamesCountedEarlyAreSortedAsAReadSortsThem) {
    const std::pair<bool, std::string> read[] = {
        {false, "3.c.host:2,S"}, {true, "5.e.host"}, {false, "1.a,U=9,FMD5=ab:2,S"}, {false, "1.a!host:2,S"},
        {false, "5.e.host:2,S"}, {true, "1.a!host"}, {false, "10.x.host,U=2:2,RS"},  {false, "2.b.host:2,"},
    };
    ReadNames names;
    for (const auto& [inNew, name] : read) (void)names.Add(inNew, name);
    names.SortByName();
    std::vector<std::string> got;
    names.ForEach(
        [&](bool inNew, std::string_view name) { got.push_back((inNew ? "new/" : "cur/") + std::string(name)); });
    const std::vector<std::string> want = {
        "cur/1.a,U=9,FMD5=ab:2,S",  // EntryID "1.a", before "1.a!host" though its name sorts after
        "cur/1.a!host:2,S",         // cur/ before new/, though "1.a!host" is the shorter name
        "new/1.a!host",
        "cur/10.x.host,U=2:2,RS",
        "cur/2.b.host:2,",
        "cur/3.c.host:2,S",
        "cur/5.e.host:2,S",
        "new/5.e.host",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(names.bytes(), [&] {
        size_t n = 0;
        for (const auto& r : read) n += r.second.size();
        return n;
    }());
}

// A large folder's names, sorted in parts side by side and merged, come out
// as one sort gives them, whatever the number of threads.
TEST(MaildirEarlyCount, ALargeFoldersNamesSortTheSameOnSeveralThreads) {
    std::vector<std::pair<bool, std::string>> read;
    uint32_t x = 12345;
    for (int i = 0; i < 40000; ++i) {
        x = x * 1103515245u + 12345u;
        const std::string base = std::to_string(x % 30000) + ".m" + std::to_string(x % 7) + ".host";
        read.emplace_back(x % 5 == 0, base + (x % 3 == 0 ? ",U=" + std::to_string(i) : "") + ":2,S");
    }
    auto sorted = [&](unsigned threads) {
        ReadNames names;
        for (const auto& [inNew, name] : read) (void)names.Add(inNew, name);
        names.SortByName(threads);
        std::vector<std::string> out;
        names.ForEach(
            [&](bool inNew, std::string_view name) { out.push_back((inNew ? "new/" : "cur/") + std::string(name)); });
        return out;
    };
    const std::vector<std::string> one = sorted(1);
    ASSERT_EQ(one.size(), read.size());
    for (size_t i = 1; i < one.size(); ++i) {
        // EntryID order: the base name without its UID part.
        const auto id = [](const std::string& n) { return n.substr(4, n.find_first_of(",:", 4) - 4); };
        ASSERT_LE(id(one[i - 1]), id(one[i])) << i;
    }
    for (const unsigned threads : {2u, 3u, 4u, 8u}) EXPECT_EQ(sorted(threads), one) << threads;
}

// Names handed to the sorting thread: a reader that settles them first
// finds every name, in the order counted (taken before its turn) or sorted
// (waited for), and nothing changes them after that. Names dropped while
// queued, or while being sorted (that sort stops), leave the others to be
// sorted in full.
TEST(MaildirEarlyCount, NamesBeingSortedAreSettledBeforeTheyAreRead) {
    const auto fill = [](ReadNames& n, int count, uint32_t seed) {
        std::vector<std::string> read;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            read.push_back(std::to_string(seed % 1000000) + "." + std::to_string(i) + ".host:2,S");
            (void)n.Add(false, read.back());
        }
        return read;
    };
    const auto names = [](const ReadNames& n) {
        std::vector<std::string> out;
        n.ForEach([&](bool, std::string_view name) { out.emplace_back(name); });
        return out;
    };
    const auto sortedOf = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, a.find(':')) < b.substr(0, b.find(':'));
        });
        return v;
    };
    enum Mode { kReadAtOnce, kDropQueued, kDropWhileSorted };
    for (int round = 0; round < 18; ++round) {
        const Mode mode = Mode(round % 3);
        SCOPED_TRACE(round);
        auto big = std::make_unique<ReadNames>(), small = std::make_unique<ReadNames>();
        auto dropped = std::make_unique<ReadNames>();
        const std::vector<std::string> bigRead = fill(*big, 60000, 7), smallRead = fill(*small, 500, 11);
        (void)fill(*dropped, 80000, 13);
        auto sorter = std::make_shared<NameSorter>(2);
        if (mode == kDropWhileSorted) {
            NameSorter::Start(sorter, {dropped.get(), big.get(), small.get()});
        } else {
            NameSorter::Start(sorter, {big.get(), dropped.get(), small.get()});
        }
        // Most likely under way by then (its keys alone take longer).
        if (mode == kDropWhileSorted) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (mode != kReadAtOnce) dropped.reset();
        if (mode == kDropWhileSorted) {
            // Let the others be sorted: the dropped one's stop must not stop them.
            for (int i = 0; i < 10000 && sorter->Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_FALSE(sorter->Busy());
        }
        sorter.reset();  // the names keep it
        for (auto* n : {small.get(), big.get()}) {
            const std::vector<std::string>& read = n == small.get() ? smallRead : bigRead;
            n->Settle();
            const std::vector<std::string> got = names(*n);
            if (mode == kDropWhileSorted) {
                EXPECT_EQ(got, sortedOf(read));
            } else {
                EXPECT_TRUE(got == read || got == sortedOf(read));
            }
            if (round == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(names(*n), got);  // settled: nobody changes them now
        }
    }
}

// A store opened on early counts lists a large folder as a store that
// counted and read it itself, also when opened, read and closed at once
// while its names are still being sorted.
TEST(MaildirEarlyCount, AStoreReadsAFolderWhoseNamesAreStillBeingSorted) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Sent");
    for (int i = 0; i < 3000; ++i) t.Write("Mail/cur/" + std::to_string(7919 * i % 3001) + ".x.host:2,S", "x");
    t.Message("Mail/.Sent/cur/1.s.host:2,S");
    LetTheDirectoriesSettle();
    auto own = OpenWith(t, nullptr);
    ASSERT_TRUE(own);
    std::vector<std::string> want;
    for (const ListedRef r : own->Files(".")) want.emplace_back(r.file);
    ASSERT_EQ(want.size(), 3000u);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<MaildirStore> s;
        {
            EarlyCounts early({t.Path("Mail")});
            s = OpenWith(t, &early);
        }  // gone, as the program lets it go once the store is open
        ASSERT_TRUE(s);
        if (round == 4) continue;  // closed before any folder is read
        std::vector<std::string> got;
        for (const ListedRef r : s->Files(round % 2 ? ".Sent" : ".")) got.emplace_back(r.file);
        if (round % 2) {
            EXPECT_EQ(got, std::vector<std::string>{"1.s.host:2,S"});
        } else {
            EXPECT_EQ(got, want);
        }
    }
}

// Gives one base name another EntryID, as a store does for a base name that
// another folder holds already.
struct RenameOne : EntryIdNamer {
    std::string from, to;
    std::string_view Name(std::string_view base, std::string& scratch) override {
        if (base != from) return base;
        scratch = to;
        return scratch;
    }
};

// A first read from names counted (and sorted) early is in the order a read
// of the directories gives, also when the store's EntryIDs put them in
// another order than their base names.
TEST(MaildirEarlyCount, AReadFromSortedNamesKeepsTheStoresOrder) {
    TempTree t;
    t.Maildir("Mail");
    for (const char* m : {"cur/1.a.host:2,S", "cur/2.b.host:2,S", "new/3.c.host", "cur/4.d.host:2,S"})
        t.Message(std::string("Mail/") + m);
    LetTheDirectoriesSettle();
    const int dir = ::open(t.Path("Mail").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (const bool rename : {false, true}) {
        SCOPED_TRACE(rename);
        RenameOne namer;
        namer.from = rename ? "1.a.host" : "none";
        namer.to = "9.z.host";
        ListingCount c = MaildirListing::Count(dir, true);
        ASSERT_TRUE(c.settled);
        c.names->SortByName();
        MaildirListing fromCount, fromDisk;
        ListedNames dropped;
        fromCount.Refresh(t.Path("Mail"), dropped, dir, &namer, &c);
        fromDisk.Refresh(t.Path("Mail"), dropped, dir, &namer);
        auto entries = [](const MaildirListing& l) {
            std::vector<std::string> out;
            for (const ListedRef r : l.Files()) out.push_back(std::string(r.entryId) + " " + r.sub);
            return out;
        };
        EXPECT_EQ(fromCount.Reads(), fromDisk.Reads());
        EXPECT_EQ(entries(fromCount), entries(fromDisk));
        EXPECT_EQ(entries(fromCount).front(), rename ? "2.b.host cur" : "1.a.host cur");
        EXPECT_EQ(entries(fromCount).back(), rename ? "9.z.host cur" : "4.d.host cur");
    }
    ::close(dir);
}

}  // namespace
}  // namespace quillon::maildir::test
