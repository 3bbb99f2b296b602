// The IMAP binding against a bare client of ours, in one run against one
// Dovecot started here (127.0.0.1, as nobody under root, Maildir, one folder
// of N messages of mixed sizes), directly and through a proxy adding a
// round trip:
//   loading: a bare SELECT + UID SEARCH + UID FETCH of the loader's fields
//     in chunks of 1,000 UIDs one after another (and, for comparison, eight
//     chunks in flight), against the binding's Summaries over the folder;
//   moving: a bare UID COPY + UID STORE +FLAGS.SILENT (\Deleted) + UID
//     EXPUNGE of 20,000 messages to Trash, against ChangeItems
//     MoveToDeletedItems of 20,000.
// Each move is undone (copied back, Trash emptied) before the next.
// Usage: bench_imap [--smoke] [--messages N] [--move M] [--rounds R] [--rtt MS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testkit/FaultProxy.h"
#include "testkit/ImapServers.h"

#ifdef QUILLON_HAVE_IMAP_STORE
#include "store/MailStore.h"
#include "store/imap/ImapAccount.h"
#include "store/imap/ImapStore.h"
#endif

using Clock = std::chrono::steady_clock;
using quillon::testkit::DovecotServer;
using quillon::testkit::FaultProxy;

namespace {

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_imap: %s\n", what.c_str());
    std::exit(1);
}

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The binding's own items (ImapSession's summary fetch), field for field:
// Dovecot caches each header field apart, and a field the warm-up did not
// ask for costs a parse of every message.
const char* const kFields =
    "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SENDER SUBJECT DATE RECEIVED CONTENT-TYPE "
    "CONTENT-TRANSFER-ENCODING CONTENT-CLASS X-KOLAB-TYPE X-UNIFORM-TYPE-IDENTIFIER MESSAGE-ID)] BODYSTRUCTURE)";

// Messages as a mailbox holds them: mostly plain text of a few KB, some
// with an attachment, some meeting requests.
std::string BenchMessage(size_t i) {
    std::minstd_rand g(uint32_t(i * 2654435761u + 1));
    static const char* const kNames[] = {"Ann Example", "Bob Sender", "Carla Dupont", "Dieter Müller", "Eve"};
    const std::string from = kNames[g() % 5];
    char date[64];
    std::snprintf(date, sizeof date, "%s, %u %s 20%02u %02u:%02u:00 +0000", "Mon", unsigned(1 + g() % 28), "Mar",
                  unsigned(18 + g() % 6), unsigned(g() % 24), unsigned(g() % 60));
    std::string m = "Received: from mx.example.org by imap.example.org; " + std::string(date) + "\r\nFrom: \"" + from +
                    "\" <sender" + std::to_string(g() % 500) +
                    "@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Bench message " + std::to_string(i) +
                    " about item " + std::to_string(g() % 10000) + "\r\nDate: " + date + "\r\nMessage-ID: <" +
                    std::to_string(i) + ".bench@quillon.test>\r\nMIME-Version: 1.0\r\n";
    static const std::string kText = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\r\n";
    static const std::string kB64 = "QmVuY2ggYXR0YWNobWVudCBkYXRhIGZvciB0aGUgSU1BUCBiZW5jaG1hcmsgb2YgUXVpbGxvbi4=\r\n";
    const unsigned kind = g() % 20;
    auto text = [&](size_t bytes) {
        std::string t;
        while (t.size() < bytes) t += kText;
        return t;
    };
    if (kind < 16) {
        m += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text(1500 + g() % 9000);
    } else if (kind < 19) {
        m += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n" +
             text(800) +
             "--b1\r\nContent-Type: application/pdf; name=\"doc.pdf\"\r\nContent-Transfer-Encoding: "
             "base64\r\nContent-Disposition: attachment; filename=\"doc.pdf\"\r\n\r\n";
        for (size_t n = 10000 + g() % 40000; n > 0; n -= std::min(n, kB64.size())) m += kB64;
        m += "--b1--\r\n";
    } else {
        m += "Content-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n--b2\r\nContent-Type: text/plain\r\n\r\n"
             "Meeting.\r\n--b2\r\nContent-Type: text/calendar; method=REQUEST; charset=utf-8\r\n\r\n"
             "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:" +
             std::to_string(i) +
             "@quillon.test\r\nDTSTART:20240101T100000Z\r\nDTEND:20240101T110000Z\r\nSUMMARY:Bench\r\nEND:VEVENT\r\n"
             "END:VCALENDAR\r\n--b2--\r\n";
    }
    return m;
}

// UIDs as IMAP sets: "1:1000,1002".
std::string UidSet(const std::vector<uint32_t>& uids, size_t first, size_t end) {
    std::string s;
    for (size_t i = first; i < end;) {
        size_t j = i;
        while (j + 1 < end && uids[j + 1] == uids[j] + 1) ++j;
        if (!s.empty()) s += ',';
        s += std::to_string(uids[i]);
        if (j > i) s += ':' + std::to_string(uids[j]);
        i = j + 1;
    }
    return s;
}

// The least a client can do: commands out, responses read and counted,
// literals skipped, nothing parsed that the count does not need.
class BareClient {
public:
    explicit BareClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("cannot connect");
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        buf_.resize(1 << 20);
        std::string l;
        if (!Line(l) || l.compare(0, 4, "* OK") != 0) Die("no greeting");
    }
    ~BareClient() { ::close(fd_); }

    // Sends a command; its tag number.
    int Send(const std::string& cmd) {
        const int tag = ++tagNo_;
        const std::string s = "b" + std::to_string(tag) + " " + cmd + "\r\n";
        for (size_t off = 0; off < s.size();) {
            const ssize_t w = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (w <= 0) Die("send failed");
            off += size_t(w);
        }
        return tag;
    }
    // Reads until the tagged answer of `tag` (earlier tags may finish on
    // the way: `done` counts them); FETCH responses counted into fetched_,
    // UID SEARCH numbers into searched_ when asked.
    void Await(int tag, int* done = nullptr) {
        for (std::string l;;) {
            if (!Line(l)) Die("connection lost");
            if (l[0] == 'b') {
                const int t = std::atoi(l.c_str() + 1);
                const char* st = std::strchr(l.c_str(), ' ');
                if (!st || std::strncmp(st + 1, "OK", 2) != 0) Die("refused: " + l);
                if (done) ++*done;
                if (t == tag) return;
            } else if (l.size() > 2 && l[0] == '*') {
                if (l.find(" FETCH ") != std::string::npos) {
                    ++fetched_;
                    if (collectCalendar_) NoteCalendar(l);
                } else if (collect_ && l.compare(0, 9, "* SEARCH ") == 0) {
                    for (const char* p = l.c_str() + 9; *p;) {
                        searched_.push_back(uint32_t(std::strtoul(p, const_cast<char**>(&p), 10)));
                        while (*p == ' ') ++p;
                    }
                }
            }
        }
    }
    void Run(const std::string& cmd) { Await(Send(cmd)); }
    std::vector<uint32_t> SearchAll() {
        searched_.clear();
        collect_ = true;
        Run("UID SEARCH ALL");
        collect_ = false;
        return searched_;
    }
    size_t fetched_ = 0;
    // With collectCalendar_, the UIDs whose BODYSTRUCTURE holds a
    // text/calendar part: the items a loader must read further than the
    // header to summarize.
    bool collectCalendar_ = false;
    std::vector<uint32_t> calendar_;

private:
    void NoteCalendar(const std::string& l) {
        std::string up(l);
        for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (up.find("\"TEXT\" \"CALENDAR\"") == std::string::npos) return;
        const size_t u = up.find("UID ");
        if (u != std::string::npos) calendar_.push_back(uint32_t(std::strtoul(l.c_str() + u + 4, nullptr, 10)));
    }
    // One response line; literals skipped (their bytes are not kept).
    bool Line(std::string& out) {
        out.clear();
        for (;;) {
            char* start = buf_.data() + r_;
            char* nl = static_cast<char*>(std::memchr(start, '\n', w_ - r_));
            if (!nl) {
                out.append(start, w_ - r_);
                r_ = w_ = 0;
                if (!Fill()) return false;
                continue;
            }
            out.append(start, size_t(nl - start));
            r_ = size_t(nl - buf_.data()) + 1;
            if (!out.empty() && out.back() == '\r') out.pop_back();
            if (!out.empty() && out.back() == '}') {
                const size_t open = out.rfind('{');
                size_t skip = std::strtoull(out.c_str() + open + 1, nullptr, 10);
                out.resize(open);
                while (skip > 0) {
                    if (r_ == w_) {
                        r_ = w_ = 0;
                        if (!Fill()) return false;
                    }
                    const size_t n = std::min(skip, w_ - r_);
                    r_ += n;
                    skip -= n;
                }
                continue;  // the rest of the response follows the literal
            }
            return true;
        }
    }
    bool Fill() {
        const ssize_t n = ::recv(fd_, buf_.data() + w_, buf_.size() - w_, 0);
        if (n <= 0) return false;
        w_ += size_t(n);
        return true;
    }
    int fd_ = -1;
    int tagNo_ = 0;
    std::vector<char> buf_;
    size_t r_ = 0, w_ = 0;
    bool collect_ = false;
    std::vector<uint32_t> searched_;
};

struct Server {
    int port;
    std::string user, pass;
};

// `items` of `uids` in chunks of `perChunk` with `inFlight` commands
// outstanding.
void FetchChunks(BareClient& c, const std::vector<uint32_t>& uids, size_t perChunk, int inFlight,
                 const std::string& items) {
    size_t next = 0;
    int done = 0, sent = 0;
    int lastTag = 0;
    while (next < uids.size() || done < sent) {
        while (next < uids.size() && sent - done < inFlight) {
            const size_t end = std::min(uids.size(), next + perChunk);
            lastTag = c.Send("UID FETCH " + UidSet(uids, next, end) + " " + items);
            ++sent;
            next = end;
        }
        // Wait for the oldest outstanding one (tags finish in order).
        c.Await(lastTag - (sent - done - 1), &done);
    }
}

// The first bytes the loader reads of a calendar item (the binding's
// ImapStore::kStartBytes).
const char* const kStarts = "(UID BODY.PEEK[]<0.2162688>)";

// Bare loading: SELECT, the UIDs, then the fields in chunks of 1,000 with
// `inFlight` commands outstanding; with `starts`, then the first bytes of
// every message with a calendar part, as the loader needs them (in sets of
// 150 UIDs, about the binding's 1,000-byte sets).
double BareFetch(const Server& s, size_t expect, int inFlight, bool starts = false, size_t* calendar = nullptr) {
    const auto t0 = Clock::now();
    BareClient c(s.port);
    c.Run("LOGIN " + s.user + " " + s.pass);
    c.Run("SELECT INBOX");
    const std::vector<uint32_t> uids = c.SearchAll();
    if (uids.size() != expect) Die("INBOX holds " + std::to_string(uids.size()) + ", not " + std::to_string(expect));
    c.collectCalendar_ = starts;
    FetchChunks(c, uids, 1000, inFlight, kFields);
    if (c.fetched_ != expect) Die("fetched " + std::to_string(c.fetched_) + " of " + std::to_string(expect));
    if (starts) {
        c.collectCalendar_ = false;
        const std::vector<uint32_t> cal = c.calendar_;
        FetchChunks(c, cal, 150, inFlight, kStarts);
        if (c.fetched_ != expect + cal.size())
            Die("fetched " + std::to_string(c.fetched_ - expect) + " starts of " + std::to_string(cal.size()));
        if (calendar) *calendar = cal.size();
    }
    c.Run("LOGOUT");
    return Since(t0);
}

// Bare move to Trash of the first `count` UIDs of INBOX.
double BareMove(const Server& s, size_t count) {
    BareClient c(s.port);
    c.Run("LOGIN " + s.user + " " + s.pass);
    const auto t0 = Clock::now();
    c.Run("SELECT INBOX");
    std::vector<uint32_t> uids = c.SearchAll();
    if (uids.size() < count) Die("too few messages to move");
    uids.resize(count);
    const std::string set = UidSet(uids, 0, uids.size());
    c.Run("UID COPY " + set + " Trash");
    c.Run("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
    c.Run("UID EXPUNGE " + set);
    return Since(t0);
}

// Puts back what a move took (as new copies at INBOX's end) and empties Trash.
void Undo(const Server& s, size_t expectInTrash, size_t total) {
    BareClient c(s.port);
    c.Run("LOGIN " + s.user + " " + s.pass);
    c.Run("SELECT Trash");
    const std::vector<uint32_t> uids = c.SearchAll();
    if (uids.size() != expectInTrash)
        Die("Trash holds " + std::to_string(uids.size()) + ", not " + std::to_string(expectInTrash));
    if (!uids.empty()) {
        const std::string set = UidSet(uids, 0, uids.size());
        c.Run("UID COPY " + set + " INBOX");
        c.Run("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
        c.Run("UID EXPUNGE " + set);
    }
    c.Run("SELECT INBOX");
    if (c.SearchAll().size() != total) Die("INBOX lost messages");
}

#ifdef QUILLON_HAVE_IMAP_STORE
class QuietLogin : public quillon::imap::LoginHost {
public:
    explicit QuietLogin(std::string pass) : pass_(std::move(pass)) {}
    std::string Secret(const quillon::imap::ImapAccount&, bool retry) override { return retry ? std::string() : pass_; }
    bool AcceptCertificate(const quillon::imap::ImapAccount&, const std::string&, const std::string&) override {
        return false;
    }

private:
    std::string pass_;
};

class NoViewer : public quillon::ItemViewer {
public:
    void ShowMessage(const quillon::MessageText&) override {}
};

class CountingHost : public quillon::BatchHost {
public:
    bool Cancelled() override { return false; }
    void ItemDone(const quillon::ItemChange& c, size_t) override { done += c.Done ? 1 : 0; }
    size_t done = 0;
};

std::shared_ptr<quillon::MailFolder> OpenInbox(const Server& s) {
    quillon::imap::ImapAccount a;
    a.user = s.user;
    a.host = "127.0.0.1";
    a.port = uint16_t(s.port);
    a.tls = quillon::imap::Tls::None;
    auto top = quillon::imap::OpenImapStore(a, std::make_shared<QuietLogin>(s.pass), std::make_shared<NoViewer>());
    auto inbox = quillon::imap::ImapDefaultFolder(top, 6);
    if (!inbox) Die("the binding finds no Inbox");
    return inbox;
}

// Loading through the binding: open the account, then the Inbox's
// summaries in the loader's steps of 100.
double BindingFetch(const Server& s, size_t expect) {
    const auto t0 = Clock::now();
    auto inbox = OpenInbox(s);
    auto items = inbox->Items();
    const int32_t n = items->Count();
    if (size_t(n) != expect) Die("the binding counts " + std::to_string(n) + ", not " + std::to_string(expect));
    size_t read = 0, failed = 0;
    for (int32_t first = 1; first <= n; first += 100)
        for (const quillon::ListedItem& li : items->Summaries(first, std::min(100, n - first + 1))) {
            ++read;
            failed += li.Error ? 1 : 0;
        }
    if (read != expect || failed)
        Die("the binding read " + std::to_string(read) + " summaries, " + std::to_string(failed) + " failed");
    return Since(t0);
}

// Moving through the binding: the first `count` items of a fresh listing.
double BindingMove(const Server& s, size_t count) {
    auto inbox = OpenInbox(s);
    auto items = inbox->Items();
    std::vector<quillon::ItemChange> batch;
    for (const std::string& id : items->EntryIDs(1, int32_t(count))) batch.push_back({id, {}, false, std::nullopt});
    if (batch.size() != count) Die("the binding lists too few items");
    CountingHost host;
    const auto t0 = Clock::now();
    inbox->ChangeItems(quillon::ChangeKind::MoveToDeletedItems, batch, host);
    const double t = Since(t0);
    if (host.done != count) Die("the binding moved " + std::to_string(host.done) + " of " + std::to_string(count));
    return t;
}
#endif

// This process's CPU time (the client's; through the proxy, the proxy's thread too).
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timed {
    double secs = 1e100, cpu = 0;
};

template <class F>
Timed Best(int rounds, F f) {
    Timed best;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = CpuSeconds();
        const double t = f();
        const double cpu = CpuSeconds() - c0;
        if (t < best.secs) best = {t, cpu};
    }
    return best;
}

void Row(const char* what, Timed t, Timed base) {
    if (base.secs < 1e99)
        std::printf("%-58s %8.3f s   %5.2fx   cpu here %6.3f s\n", what, t.secs, t.secs / base.secs, t.cpu);
    else std::printf("%-58s %8.3f s            cpu here %6.3f s\n", what, t.secs, t.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    size_t messages = 100000, move = 20000;
    int rounds = 3, rttMs = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke") {
            messages = 2000;
            move = 500;
            rounds = 1;
        } else if (a == "--messages" && i + 1 < argc) messages = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--move" && i + 1 < argc) move = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--rtt" && i + 1 < argc) rttMs = std::atoi(argv[++i]);
        else Die("usage: bench_imap [--smoke] [--messages N] [--move M] [--rounds R] [--rtt MS]");
    }
    move = std::min(move, messages);
    if (const std::string why = DovecotServer::Missing(); !why.empty()) {
        std::printf("bench_imap: skipped: %s\n", why.c_str());
        return 0;
    }
    auto t0 = Clock::now();
    DovecotServer dovecot;
    if (!dovecot.up()) Die("Dovecot did not start:\n" + dovecot.log());
    size_t bytes = 0;
    if (!dovecot.FillGenerated(
            "INBOX", messages,
            [&](size_t i) {
                std::string m = BenchMessage(i);
                bytes += m.size();
                return m;
            },
            "\\Seen"))
        Die("cannot fill INBOX:\n" + dovecot.log());
    const double fillSecs = Since(t0);
    const Server direct{dovecot.port(), dovecot.user(), dovecot.password()};
    FaultProxy proxy(dovecot.port());
    if (!proxy.ok()) Die("no proxy");
    proxy.SetRoundTrip(std::chrono::milliseconds(rttMs));
    const Server delayed{proxy.port(), dovecot.user(), dovecot.password()};

    std::printf(
        "Dovecot on 127.0.0.1, Maildir, INBOX of %zu messages (%.0f MB, filled in %.1f s), %ld cores; "
        "best of %d; proxy round trip %d ms\n",
        messages, double(bytes) / 1e6, fillSecs, sysconf(_SC_NPROCESSORS_ONLN), rounds, rttMs);
    // Warm the server's cache of these fields: every figure below is warm.
    BareFetch(direct, messages, 8);

    const Timed none;
    const Timed bare = Best(rounds, [&] { return BareFetch(direct, messages, 1); });
    const Timed bare8 = Best(rounds, [&] { return BareFetch(direct, messages, 8); });
    const Timed bareD = Best(rounds, [&] { return BareFetch(delayed, messages, 1); });
    const Timed bare8D = Best(rounds, [&] { return BareFetch(delayed, messages, 8); });
    size_t calendar = 0;
    const Timed bareS = Best(rounds, [&] { return BareFetch(direct, messages, 8, true, &calendar); });
    std::printf("\nloading %zu messages (SELECT, UID SEARCH, UID FETCH of the loader's fields)\n", messages);
    Row("bare, chunks of 1,000 one after another", bare, none);
    Row("bare, chunks of 1,000, eight in flight", bare8, bare);
    Row("bare through the proxy, one after another", bareD, bare);
    Row("bare through the proxy, eight in flight", bare8D, bare);
    const std::string startsRow = "bare, eight in flight, + starts of " + std::to_string(calendar) + " calendar items";
    Row(startsRow.c_str(), bareS, bare);
    int status = 0;
#ifdef QUILLON_HAVE_IMAP_STORE
    try {
        const Timed bind = Best(rounds, [&] { return BindingFetch(direct, messages); });
        const Timed bindD = Best(rounds, [&] { return BindingFetch(delayed, messages); });
        Row("binding: Summaries over the folder (x bare)", bind, bare);
        Row("binding: the same (x bare with the same starts)", bind, bareS);
        Row("binding through the proxy (x binding direct)", bindD, bind);
    } catch (const std::exception& e) {
        std::printf("binding: failed: %s\n", e.what());
        status = 1;
    }
#else
    std::printf("binding: not built (no IMAP store library)\n");
#endif

    std::printf("\nmoving %zu of %zu messages to Trash\n", move, messages);
    const Timed mv = Best(1, [&] { return BareMove(direct, move); });
    Undo(direct, move, messages);
    const Timed mvD = Best(1, [&] { return BareMove(delayed, move); });
    Undo(direct, move, messages);
    Row("bare UID COPY + UID STORE + UID EXPUNGE", mv, none);
    Row("bare through the proxy", mvD, mv);
#ifdef QUILLON_HAVE_IMAP_STORE
    try {
        const Timed bmv = Best(1, [&] { return BindingMove(direct, move); });
        Undo(direct, move, messages);
        const Timed bmvD = Best(1, [&] { return BindingMove(delayed, move); });
        Undo(direct, move, messages);
        Row("binding: ChangeItems MoveToDeletedItems (x bare)", bmv, mv);
        Row("binding through the proxy (x binding direct)", bmvD, bmv);
    } catch (const std::exception& e) {
        std::printf("binding: failed: %s\n", e.what());
        status = 1;
    }
#endif
    return status;
}
