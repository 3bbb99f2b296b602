// Marking and filtering on the sample store, end to end through the driver,
// checked against a count made by reading the message files with GMime.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillon-scenario/ScenarioRunner.h"

namespace fs = std::filesystem;
using quillon::scenario::ScenarioRunner;

namespace {

// --- the hand count ---------------------------------------------------------

struct GObjectDeleter {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

struct HandItem {
    std::string file;     // path on disk
    std::string subject;  // decoded
    std::string day;      // yyyy-mm-dd, local time
    bool mail = true;
    bool unread = false;
};

std::string DayOfUnix(int64_t secs) {
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool IsType(GMimeObject* o, const char* type, const char* sub) {
    return g_mime_content_type_is_type(g_mime_object_get_content_type(o), type, sub);
}

// A calendar part that a user sees as a meeting or an appointment: shown
// inline, or attached with a scheduling method. A plain .ics attachment
// leaves the mail a mail.
bool HasCalendarPart(GMimeObject* o) {
    if (GMIME_IS_MULTIPART(o)) {
        auto* mp = GMIME_MULTIPART(o);
        for (int i = 0; i < g_mime_multipart_get_count(mp); ++i)
            if (HasCalendarPart(g_mime_multipart_get_part(mp, i))) return true;
        return false;
    }
    if (!GMIME_IS_PART(o) || !IsType(o, "text", "calendar")) return false;
    if (!g_mime_part_is_attachment(GMIME_PART(o))) return true;
    const char* method = g_mime_content_type_get_parameter(g_mime_object_get_content_type(o), "method");
    return method && g_ascii_strcasecmp(method, "PUBLISH") != 0;
}

HandItem ReadByHand(const fs::path& file) {
    static const bool once = (g_mime_init(), true);
    (void)once;
    HandItem item;
    item.file = file.string();
    const std::string name = file.filename().string();
    const size_t info = name.find(":2,");
    item.unread = info == std::string::npos || name.find('S', info + 3) == std::string::npos;

    const std::string bytes = ReadAll(file);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) throw std::runtime_error("GMime cannot read " + item.file);
    GMimeObject* top = GMIME_OBJECT(msg.get());

    if (const char* s = g_mime_message_get_subject(msg.get())) item.subject = s;

    // Newest Received first in the file; else Date; else the file's time.
    bool dated = false;
    GMimeHeaderList* headers = g_mime_object_get_header_list(top);
    for (int i = 0; i < g_mime_header_list_get_count(headers) && !dated; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Received") != 0) continue;
        const std::string value = g_mime_header_get_raw_value(h);
        const size_t semi = value.rfind(';');
        if (semi == std::string::npos) continue;
        if (GDateTime* d = g_mime_utils_header_decode_date(value.c_str() + semi + 1)) {
            item.day = DayOfUnix(g_date_time_to_unix(d));
            g_date_time_unref(d);
            dated = true;
        }
    }
    if (!dated)
        if (GDateTime* d = g_mime_message_get_date(msg.get())) {
            item.day = DayOfUnix(g_date_time_to_unix(d));
            dated = true;
        }
    if (!dated) {
        struct stat st {};
        if (stat(item.file.c_str(), &st) == 0) item.day = DayOfUnix(st.st_mtime);
    }

    auto header = [&](const char* n) {
        const char* v = g_mime_object_get_header(top, n);
        GMimeObject* body = g_mime_message_get_mime_part(msg.get());
        if (!v && body) v = g_mime_object_get_header(body, n);
        return std::string(v ? v : "");
    };
    GMimeObject* body = g_mime_message_get_mime_part(msg.get());
    const bool groupware = !header("X-Kolab-Type").empty() ||
                           header("X-Uniform-Type-Identifier").find("com.apple.mail-note") == 0 ||
                           header("Content-Class").find("urn:content-classes:calendarmessage") != std::string::npos ||
                           (body && (IsType(body, "text", "vcard") || IsType(body, "text", "x-vcard") ||
                                     IsType(body, "text", "directory") || HasCalendarPart(body)));
    item.mail = !groupware;
    return item;
}

// A folder's items in the store's order: base names sorted.
std::vector<HandItem> ReadFolderByHand(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const char* sub : {"cur", "new"})
        for (const auto& e : fs::directory_iterator(dir / sub)) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name[0] == '.' || !e.is_regular_file()) continue;
            files.emplace_back(name.substr(0, name.find(":2,")), e.path());
        }
    std::sort(files.begin(), files.end());
    std::vector<HandItem> items;
    for (const auto& [base, path] : files) items.push_back(ReadByHand(path));
    return items;
}

struct Criteria {
    std::string cutoff;   // yyyy-mm-dd
    std::string subject;  // prefix, Match Case and Match Word off
    bool includeUnread = true;
};

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool Passes(const HandItem& it, const Criteria& c) {
    std::string s = it.subject, f = c.subject;
    s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
    f.erase(std::min(f.find_last_not_of(' ') + 1, f.size()));
    f.erase(0, std::min(f.find_first_not_of(' '), f.size()));
    const bool subject = UpperAscii(s).compare(0, f.size(), UpperAscii(f)) == 0;
    return it.day <= c.cutoff && subject && it.mail && (!it.unread || c.includeUnread);
}

// --- the grid as the driver prints it ----------------------------------------

struct GridRow {
    std::string key, mark, folder, type, subject, date;
    bool marked = false, bold = false;
    [[nodiscard]] int item() const { return std::atoi(key.substr(key.find('-') + 1).c_str()); }
    // Everything but the mark, to see whether a row stayed as it was.
    [[nodiscard]] std::string cells() const { return key + "|" + folder + "|" + type + "|" + subject + "|" + date; }
};

std::vector<GridRow> ParseGrid(const std::string& text) {
    std::vector<GridRow> rows;
    std::istringstream in(text);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f;
        for (size_t from = 0;;) {
            const size_t at = line.find(" | ", from);
            f.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 3;
        }
        if (f.size() < 8) throw std::runtime_error("not an all-folders row: " + line);
        GridRow r;
        r.key = f[0], r.mark = f[1], r.folder = f[2], r.type = f[3], r.date = f[f.size() - 2];
        // A subject may hold " | " itself: it is what lies between sender and date.
        for (size_t i = 5; i + 2 < f.size(); ++i) r.subject += (i > 5 ? " | " : "") + f[i];
        const std::string& tail = f.back();
        r.marked = tail.find("{marked}") != std::string::npos;
        r.bold = tail.find("{bold}") != std::string::npos;
        rows.push_back(r);
    }
    return rows;
}

// --- the store and the driver -------------------------------------------------

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct FolderOnDisk {
    std::string path;   // tree path below the root node
    std::string shown;  // the grid's folder column
    const char* dir;    // Maildir++ directory
};
const FolderOnDisk kInbox{"Inbox", "Inbox", ""};
const FolderOnDisk kArchive{"Archive/2023", "2023", ".Archive.2023"};

class FilterScenario : public ::testing::Test {
protected:
    static inline fs::path tmp_, store_;
    static inline std::map<std::string, std::vector<HandItem>> hand_;  // by grid folder name

    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "quillon-filter-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        tmp_ = tmpl;
        store_ = tmp_ / "Postfach";
        const std::string cmd = "python3 " + Quoted(std::string(QUILLON_SOURCE_DIR) + "/tools/make-sample-store") +
                                " " + Quoted(store_.string()) + " --messages 300 >/dev/null";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
        // Keep the user's settings out of it.
        fs::create_directories(tmp_ / "config");
        setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
        for (const FolderOnDisk& f : {kInbox, kArchive}) hand_[f.shown] = ReadFolderByHand(store_ / f.dir);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    std::ostringstream out_;
    std::unique_ptr<ScenarioRunner> runner_ = std::make_unique<ScenarioRunner>(out_);

    // A new window on the same store.
    void Restart() { runner_ = std::make_unique<ScenarioRunner>(out_); }
    std::string Play(const std::string& script) {
        out_.str("");
        std::istringstream in(script);
        const ScenarioRunner::Status st = runner_->run(in);
        EXPECT_EQ(st, ScenarioRunner::Ok) << script << out_.str();
        return out_.str();
    }
    std::vector<GridRow> Grid() { return ParseGrid(Play("show grid\n")); }

    // Start-up with both folders checked in the all-folders view.
    void StartWithTwoFolders() {
        const std::string root = store_.filename().string();
        Play("store " + store_.string() +
             "\ntoday 2024-06-01\nanswer OK\nstart\n"
             "set chkShowAllFolders 1\n"
             "check \"" +
             root + "/" + kInbox.path +
             "\"\n"
             "check \"" +
             root + "/" + kArchive.path + "\"\n");
    }
    // Every filter of the scenario on: cut-off, subject, mail only.
    void SetFilters(const Criteria& c) {
        std::string s = "set chkSelectDate 1\nset dtpCutoffDate " + c.cutoff +
                        "\nkey dtpCutoffDate enter\n"
                        "set chkSelectSubject 1\nset txtSelectSubject \"" +
                        c.subject +
                        "\"\n"
                        "key txtSelectSubject enter\n"
                        "set chkSelectType 1\n";
        for (const char* t : {"26", "40", "42", "44", "48"}) s += "set chkType(" + std::string(t) + ") 0\n";
        s += "set chkType(43) 1\n";
        s += std::string("set chkSelectUnread ") + (c.includeUnread ? "1" : "0") + "\n";
        Play(s);
    }

    static size_t PassCount(const Criteria& c) {
        size_t n = 0;
        for (const auto& [folder, items] : hand_)
            for (const HandItem& it : items) n += Passes(it, c);
        return n;
    }

    // The grid rows against the hand count: every row is an item of the two
    // folders with its own subject and date, marked exactly when it passes;
    // `shown`: which items of the two folders have their row.
    enum Shown { AllRows, MarkedRows, UnmarkedRows };
    static void ExpectGridMatches(const std::vector<GridRow>& rows, const Criteria& c, Shown shown,
                                  const std::string& step) {
        SCOPED_TRACE(step);
        std::map<std::string, std::string> prefixOf;
        std::set<std::pair<std::string, int>> seen;
        for (const GridRow& r : rows) {
            SCOPED_TRACE(r.key + " " + r.subject);
            auto h = hand_.find(r.folder);
            ASSERT_NE(h, hand_.end()) << "a row of another folder: " << r.folder;
            const std::string prefix = r.key.substr(0, r.key.find('-'));
            auto [at, fresh] = prefixOf.emplace(r.folder, prefix);
            EXPECT_EQ(at->second, prefix) << "one folder, two key prefixes";
            const int i = r.item();
            ASSERT_TRUE(i >= 1 && i <= static_cast<int>(h->second.size())) << r.key;
            EXPECT_TRUE(seen.emplace(r.folder, i).second) << "row twice";
            const HandItem& it = h->second[static_cast<size_t>(i - 1)];
            EXPECT_EQ(r.subject, it.subject) << it.file;
            EXPECT_EQ(r.date, it.day) << it.file;
            EXPECT_EQ(r.bold, it.unread) << it.file;
            const bool pass = Passes(it, c);
            EXPECT_EQ(r.mark, pass ? "1" : "0") << it.file;
            EXPECT_EQ(r.marked, pass) << it.file;
        }
        size_t expectedRows = 0;
        for (const auto& [folder, items] : hand_)
            for (size_t i = 0; i < items.size(); ++i) {
                const bool pass = Passes(items[i], c);
                const bool wanted = shown == AllRows || (shown == MarkedRows) == pass;
                expectedRows += wanted;
                if (wanted) {
                    EXPECT_TRUE(seen.count({folder, static_cast<int>(i + 1)}))
                        << "no row for " << items[i].file << " (" << items[i].subject << ")";
                }
            }
        EXPECT_EQ(rows.size(), expectedRows);
        // The user's order, Date ascending, holds after every change.
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                                   [](const GridRow& a, const GridRow& b) { return a.date < b.date; }));
    }

    // A cut-off on the day of an item that passes on subject and type, so
    // that the cut-off day itself is tried; it falls inside both folders'
    // date ranges.
    static std::string CutoffInside() {
        std::vector<std::string> days;
        for (const HandItem& it : hand_.at(kArchive.shown))
            if (it.mail && Passes(it, {"9999-12-31", "Re", true})) days.push_back(it.day);
        std::sort(days.begin(), days.end());
        return days.empty() ? "2023-06-30" : days[days.size() / 2];
    }
};

TEST_F(FilterScenario, HandCountHasEveryKindOfItem) {
    // The scenario means something only when each criterion turns items away.
    const Criteria c{CutoffInside(), "Re", true};
    size_t late = 0, otherSubject = 0, notMail = 0, unread = 0, onCutoff = 0, pass = 0;
    for (const auto& [folder, items] : hand_)
        for (const HandItem& it : items) {
            late += it.day > c.cutoff;
            HandItem asMail = it;
            asMail.mail = true;
            notMail += !it.mail && Passes(asMail, {c.cutoff, "", true});
            unread += it.unread && Passes(it, c);
            otherSubject += !Passes(it, {"9999-12-31", "Re", true}) && it.mail;
            onCutoff += it.day == c.cutoff && Passes(it, c);
            pass += Passes(it, c);
        }
    EXPECT_GT(late, 0u);
    EXPECT_GT(otherSubject, 0u);
    EXPECT_GT(notMail, 0u);
    EXPECT_GT(unread, 0u);
    EXPECT_GT(onCutoff, 0u);
    EXPECT_GT(pass, 0u);
}

TEST_F(FilterScenario, MarksFollowTheFilterAndTheShowOptions) {
    StartWithTwoFolders();
    const Criteria first{CutoffInside(), "Re", true};
    SetFilters(first);
    const std::vector<GridRow> marked = Grid();
    ExpectGridMatches(marked, first, AllRows, "both show options on");

    // Subject off: the type criterion alone keeps meetings and tasks out.
    Play("set chkSelectSubject 0\n");
    ExpectGridMatches(Grid(), {first.cutoff, "", true}, AllRows, "subject off");
    Play("set chkSelectSubject 1\n");

    // Unread items out, both show options on: the same rows, new marks.
    Criteria noUnread = first;
    noUnread.includeUnread = false;
    ASSERT_LT(PassCount(noUnread), PassCount(first));
    Play("set chkSelectUnread 0\n");
    const std::vector<GridRow> remarked = Grid();
    ExpectGridMatches(remarked, noUnread, AllRows, "unread excluded, in place");
    std::vector<std::string> before, after;
    for (const GridRow& r : marked) before.push_back(r.cells());
    for (const GridRow& r : remarked) after.push_back(r.cells());
    EXPECT_EQ(before, after) << "re-marking changed the rows";
}

// With one show option off, hiding rows keeps the others, and a filter
// change rebuilds the rows from the cache.
TEST_F(FilterScenario, OneShowOptionOffRebuildsTheRows) {
    struct Case {
        const char* option;
        Shown shown;
    };
    for (const Case& k : {Case{"chkShowUnselectedItems", MarkedRows}, Case{"chkShowSelectedItems", UnmarkedRows}}) {
        SCOPED_TRACE(k.option);
        Restart();
        StartWithTwoFolders();
        Criteria c{CutoffInside(), "Re", false};
        SetFilters(c);
        Play(std::string("set ") + k.option + " 0\n");
        ExpectGridMatches(Grid(), c, k.shown, "rows hidden");

        // A later cut-off, unread items back in.
        const Criteria later{"2024-06-01", "Re", true};
        ASSERT_GT(PassCount(later), PassCount(c));
        Play("set dtpCutoffDate 2024-06-01\nkey dtpCutoffDate enter\nset chkSelectUnread 1\n");
        ExpectGridMatches(Grid(), later, k.shown, "rebuilt after the filter change");

        // Unread items out again, while rebuilding.
        c = later;
        c.includeUnread = false;
        Play("set chkSelectUnread 0\n");
        ExpectGridMatches(Grid(), c, k.shown, "rebuilt, unread excluded");
    }
}

// The cut-off date and the subject text take effect when the user commits
// them, not while typing.
TEST_F(FilterScenario, EditsTakeEffectWhenCommitted) {
    struct Case {
        const char* control;
        const char* commit;
    };
    const Case cases[] = {{"dtpCutoffDate", "enter"},
                          {"dtpCutoffDate", "tab"},
                          {"dtpCutoffDate", "closeup"},
                          {"txtSelectSubject", "enter"},
                          {"txtSelectSubject", "tab"}};
    const Criteria start{CutoffInside(), "Re", true};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.control) + " " + k.commit);
        Restart();
        StartWithTwoFolders();
        SetFilters(start);
        const bool date = std::string(k.control) == "dtpCutoffDate";
        Criteria next = start;
        if (date) next.cutoff = "2024-06-01";
        else next.subject = "Fw  ";  // trailing blanks do not count
        ASSERT_NE(PassCount(next), PassCount(start));
        Play(std::string("set ") + k.control + " " + (date ? next.cutoff : "\"" + next.subject + "\"") + "\n");
        ExpectGridMatches(Grid(), start, AllRows, "typed, not committed");
        Play(std::string("key ") + k.control + " " + k.commit + "\n");
        ExpectGridMatches(Grid(), next, AllRows, "committed");
    }
}

}  // namespace
