// Stores that other programs (or an attacker) left in a hostile state: names
// in cur/ that are links to pipes and devices, header texts that are not
// UTF-8. Reading never hangs, and every text that comes out is UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/Text.h"
#include "store/maildir/ItemSummary.h"
#include "test_maildir_tree.h"

namespace quillon::maildir::test {
namespace {

// Runs `f` on a thread. When it is still running after a generous while it
// is blocked on the pipe: the pipe is opened for writing to let it go, and
// the call counts as hung.
bool FinishesWithoutHanging(const std::string& fifo, const std::function<void()>& f) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        try {
            f();
        } catch (...) {
        }
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool hung = !done;
    while (!done) {
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    t.join();
    return !hung;
}

// The lambda's text would fill the failure message: name the check instead.
#define EXPECT_FINISHES(call)       \
    do {                            \
        const bool finished = call; \
        EXPECT_TRUE(finished);      \
    } while (0)

struct PipeStore {
    TempTree t;
    std::string fifo;
    PipeStore() {
        t.Maildir("Mail");
        t.Maildir("Mail/.Trash");
        t.Message("Mail/cur/1.a.host:2,S", "before");
        fifo = t.Path("pipe");
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(::symlink(fifo.c_str(), t.Path("Mail/cur/2.pipe.host:2,S").c_str()), 0);
        t.Message("Mail/cur/3.a.host:2,S", "after");
    }
};

TEST(HostileStore, LinkToAPipeIsAnUnreadableItemAndNothingHangs) {
    PipeStore s;
    auto ns = OpenStores({s.t.Path("Mail")});
    auto items = ns->GetDefaultFolder(6)->Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_FINISHES(FinishesWithoutHanging(s.fifo, [&] {
        EXPECT_EQ(items->Item(1)->Subject(), "before");
        EXPECT_THROW((void)items->Item(2)->Class(), AppError);
        EXPECT_THROW((void)items->Item(2)->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A), AppError);
        EXPECT_THROW((void)items->Item(2)->Body(), AppError);
        EXPECT_EQ(items->Item(3)->Subject(), "after");
    }));
    // Direct reads, with and without the caller's mtime, and the body reader.
    EXPECT_FINISHES(FinishesWithoutHanging(s.fifo, [&] {
        EXPECT_FALSE(ReadSummary(s.t.Path("Mail/cur/2.pipe.host:2,S")).readable);
        EXPECT_FALSE(ReadSummary(s.t.Path("Mail/cur/2.pipe.host:2,S"), 1600000000).readable);
        EXPECT_THROW((void)ReadBody(s.t.Path("Mail/cur/2.pipe.host:2,S")), AppError);
    }));
}

TEST(HostileStore, LinksToDevicesAndDirectoriesAreUnreadable) {
    TempTree t;
    t.Maildir("Mail");
    ASSERT_EQ(::symlink("/dev/zero", t.Path("Mail/cur/1.zero.host:2,S").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", t.Path("Mail/cur/2.null.host:2,S").c_str()), 0);
    ASSERT_EQ(::symlink(t.Path("Mail").c_str(), t.Path("Mail/cur/3.dir.host:2,S").c_str()), 0);
    for (const char* f : {"1.zero.host:2,S", "2.null.host:2,S", "3.dir.host:2,S"}) {
        EXPECT_FALSE(ReadSummary(t.Path(std::string("Mail/cur/") + f)).readable) << f;
        EXPECT_THROW((void)ReadBody(t.Path(std::string("Mail/cur/") + f)), AppError) << f;
    }
}

// Loading with the read-ahead (a folder walked in order) meets the link too.
TEST(HostileStore, ReadAheadSkipsALinkToAPipe) {
    TempTree t;
    t.Maildir("Mail");
    const std::string fifo = t.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "Mail/cur/" + std::to_string(100 + i) + ".a.host:2,S";
        if (i == 7) ASSERT_EQ(::symlink(fifo.c_str(), t.Path(name).c_str()), 0);
        else t.Message(name, "m" + std::to_string(i));
    }
    auto ns = OpenStores({t.Path("Mail")});
    auto items = ns->GetDefaultFolder(6)->Items();
    int unreadable = 0;
    EXPECT_FINISHES(FinishesWithoutHanging(fifo, [&] {
        for (int32_t i = 1; i <= items->Count(); ++i) {
            try {
                (void)items->Item(i)->Subject();
            } catch (const AppError&) {
                ++unreadable;
            }
        }
    }));
    EXPECT_EQ(unreadable, 1);
}

// A move across filesystems copies: a pipe put in the message's place after
// the listing is refused, not read, and the move fails cleanly.
TEST(HostileStore, CopyAcrossFilesystemsRefusesAPipe) {
    TempTree t;
    t.Maildir("Mail");
    t.Maildir("Mail/.Trash");
    t.Message("Mail/cur/1.a.host:2,S", "m");
    auto sys = std::make_shared<FaultySysCalls>();
    sys->exdevFirstRename = true;
    auto ns = OpenStores({t.Path("Mail")}, sys);
    auto item = ns->GetDefaultFolder(6)->Items()->Item(1);
    (void)item->Subject();
    const std::string file = t.Path("Mail/cur/1.a.host:2,S");
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    bool threw = false;
    EXPECT_FINISHES(FinishesWithoutHanging(file, [&] {
        try {
            item->Delete();
        } catch (const AppError&) {
            threw = true;
        }
    }));
    EXPECT_TRUE(threw);
    EXPECT_TRUE(t.Files("Mail/.Trash/cur").empty());
    EXPECT_TRUE(t.Files("Mail/.Trash/tmp").empty());
}

// Header texts in no declared charset, or in encodings whose converters
// write more than UTF-8 allows: what reaches the window is UTF-8.
TEST(HostileStore, EveryHeaderTextIsUtf8) {
    const struct {
        const char* name;
        std::string message;
        const char* sender;
        const char* subject;
    } kCases[] = {
        // Big5 in the From line, the address itself 8-bit.
        {"big5-from", "From: \xA7\xF5\xA4\x6A\xA4\xE5 <\xA7\xF5@example.tw>\nSubject: hi\n\n",
         "\xC2\xA7\xC3\xB5\xC2\xA4j\xC2\xA4\xC3\xA5", "hi"},
        {"big5-bare-address", "From: \xA7\xF5\xA4\x6A@example.tw\nSubject: hi\n\n",
         "\xC2\xA7\xC3\xB5\xC2\xA4j@example.tw", "hi"},
        {"big5-angle-only", "From: <\xA7\xF5@example.tw>\nSubject: hi\n\n", "\xC2\xA7\xC3\xB5@example.tw", "hi"},
        // UCS-4 code units beyond U+10FFFF (glibc writes them as 6-byte sequences), raw bytes beside.
        {"ucs4-subject", "From: a@example.org\nSubject: =?UCS-4?B?f////wAAAEE=?= \xFF\xFE\n\n", "a@example.org",
         nullptr},
        {"ucs-4le-name", "From: =?ucs-4le?B?AAARAEEAAAA=?= \xE9 <a@example.org>\nSubject: x\n\n", nullptr, "x"},
        {"ucs2-subject", "From: a@example.org\nSubject: =?UCS-2?B?2ABBANwA?=\xC0\n\n", "a@example.org", nullptr},
    };
    TempTree t;
    t.Maildir("Mail");
    int n = 0;
    for (const auto& c : kCases) t.Write("Mail/cur/" + std::to_string(++n) + "." + c.name + ":2,S", c.message);
    auto ns = OpenStores({t.Path("Mail")});
    auto items = ns->GetDefaultFolder(6)->Items();
    ASSERT_EQ(items->Count(), int32_t(std::size(kCases)));
    for (int32_t i = 1; i <= items->Count(); ++i) {
        const auto& c = kCases[i - 1];
        auto item = items->Item(i);
        const std::string subject = item->Subject();
        const std::string sender = item->MAPIOBJECT()->GetProp(PR_SENDER_NAME_A);
        EXPECT_TRUE(text::IsValidUtf8(subject)) << c.name;
        EXPECT_TRUE(text::IsValidUtf8(sender)) << c.name;
        if (c.sender) {
            EXPECT_EQ(sender, c.sender) << c.name;
        }
        if (c.subject) {
            EXPECT_EQ(subject, c.subject) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillon::maildir::test
