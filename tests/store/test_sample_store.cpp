// Runs tools/make-sample-store into temporary directories and checks the
// store it leaves on disk: layout, names, flags, MIME and iCalendar content.
#include <gmime/gmime.h>
#include <libical/ical.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared by storeFor and the layout tests, whose limits scale with it: with 400 messages, Trash
// may hold at most 12, calendar parts must stay below 80, and the unread count must fall between
// 114 and 153.
constexpr int kMessages = 400;
constexpr int kSeed = 3;

// exitCode stays -1 when popen fails, and runTool also sets -1 when the child did not exit
// normally, so neither case can pass for a successful run.
struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Wraps s for the shell that popen starts. Inside single quotes nothing is special except the
// quote itself, so each one closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// args reaches the shell unchanged, so callers must pass paths through quoted() themselves.
// Standard error is folded into the output, which lets tests look for refusal messages there and
// show them when a run fails.
RunResult runTool(const std::string& args) {
    const std::string cmd = "python3 " + quoted(std::string(QUILLON_SOURCE_DIR) + "/tools/make-sample-store") + " " +
                            args + " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // The output is read to its end first, so the child cannot block on a full pipe. pclose then
    // waits for the child and returns a wait status, not an exit code, hence the macros below.
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A fresh directory under the system temp dir, removed by the caller.
fs::path makeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quillon-sample-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and returns a pointer into the same buffer, so tmpl has
    // to be a writable string that lives until the path has copied it.
    char* made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return fs::path(made);
}

// Reads the bytes unchanged, which the CRLF checks depend on. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat reports a symlink's own time, not its target's. The result is in nanoseconds, so a
// comparison with whole seconds also proves that the fraction is zero; -1 means the entry could
// not be read.
long long mtimeNs(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Every entry below root: relative path -> (type + content, mtime).
using Snapshot = std::map<std::string, std::pair<std::string, long long>>;

// Keys are relative to root, so trees made in different directories can compare equal. The "f:"
// prefix keeps an empty file distinct from a directory. Directory times are recorded too, so
// adding or removing an entry shows up even apart from the entry itself; root's own time is not
// included.
Snapshot snapshot(const fs::path& root) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto rel = fs::relative(e.path(), root).string();
        const std::string content = e.is_regular_file() ? "f:" + readFile(e.path()) : "d";
        s[rel] = {content, mtimeNs(e.path())};
    }
    return s;
}

// Folder table: shown name, Maildir++ directory, nested directory.
struct FolderRow {
    const char* name;
    const char* maildirpp;
    const char* nested;
};
// The maildir++ column uses dots between levels and IMAP's modified UTF-7 for names: ü is U+00FC,
// whose 16 bits encode as APw, giving &APw-, and a literal & is written &-. INBOX has an empty
// directory there because it is the root itself. A new folder in the tool needs a row here, or its
// mail is reported as unexpected.
const FolderRow kFolders[] = {
    {"INBOX", "", "INBOX"},
    {"Trash", ".Trash", "Trash"},
    {"Sent", ".Sent", "Sent"},
    {"Drafts", ".Drafts", "Drafts"},
    {"Archive/2021", ".Archive.2021", "Archive/2021"},
    {"Archive/2022", ".Archive.2022", "Archive/2022"},
    {"Archive/2023", ".Archive.2023", "Archive/2023"},
    {"Entwürfe", ".Entw&APw-rfe", "Entwürfe"},
    {"Réunions & Projets", ".R&AOk-unions &- Projets", "Réunions & Projets"},
    {"Projects", ".Projects", "Projects"},
    {"Projects/Alpha", ".Projects.Alpha", "Projects/Alpha"},
    {"ProjectsOld", ".ProjectsOld", "ProjectsOld"},
    {"Calendar", ".Calendar", "Calendar"},
    {"Tasks", ".Tasks", "Tasks"},
    {"Journal", ".Journal", "Journal"},
    {"Contacts", ".Contacts", "Contacts"},
    {"Notes", ".Notes", "Notes"},
};

struct MessageFile {
    fs::path path;
    std::string folder;  // shown name from kFolders, or the unknown directory
    // True for a file in new, false for one in cur.
    bool inNew = false;
    // The letters after ":2," in the file name; empty when the name has no such part or no letters
    // follow it.
    std::string flags;
};

// Finds messages by walking the whole tree and turns each one's directory back into a shown name
// through the column of kFolders that belongs to the layout. Any layout other than "nested" is
// read as maildir++.
std::vector<MessageFile> listMessages(const fs::path& root, const std::string& layout) {
    std::map<std::string, std::string> byDir;
    for (const auto& f : kFolders) byDir[layout == "nested" ? f.nested : f.maildirpp] = f.name;
    byDir.emplace("Archive", "Archive");  // the nested layout's Archive holds mail too
    std::vector<MessageFile> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const auto sub = e.path().parent_path().filename().string();
        // Only files directly inside cur or new count as mail, so markers such as maildirfolder
        // and anything in tmp are passed over.
        if (sub != "cur" && sub != "new") continue;
        MessageFile m;
        m.path = e.path();
        // Two levels up from the file is the mail folder. For root/.Archive.2021/cur/x this gives
        // ".Archive.2021", which maps to "Archive/2021"; for root/cur/x it gives ".", turned into
        // the empty key that stands for INBOX in the maildir++ layout.
        const auto dir = fs::relative(e.path().parent_path().parent_path(), root).lexically_normal().string();
        const auto key = dir == "." ? std::string() : dir;
        // The question mark sets unknown directories apart from every name in kFolders, so the
        // layout test can detect them by the first character.
        m.folder = byDir.count(key) ? byDir[key] : "?" + key;
        m.inNew = sub == "new";
        const auto name = e.path().filename().string();
        const auto colon = name.find(":2,");
        if (colon != std::string::npos) m.flags = name.substr(colon + 3);
        out.push_back(m);
    }
    // Directory iteration has no defined order; sorting by path keeps the order of checks and
    // failure reports the same from run to run.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

// One store per layout, made once for all the tests that only read it.
struct SampleStoreCache : ::testing::Environment {
    static inline std::map<std::string, fs::path> roots;
    static inline std::vector<fs::path> temps;
    // Runs after all tests, so the cached roots stay usable until then. It removes the temporary
    // parents, which takes the stores inside them along.
    void TearDown() override {
        for (auto& t : temps) fs::remove_all(t);
    }
};

// Runs the tool on the first request for a layout and hands out the cached path afterwards. The
// returned reference stays valid when the other layout is added, because std::map does not move
// its elements. Tests must treat the store as read-only, since later tests see the same files.
const fs::path& storeFor(const std::string& layout) {
    auto it = SampleStoreCache::roots.find(layout);
    if (it != SampleStoreCache::roots.end()) return it->second;
    const auto tmp = makeTempDir();
    // Recorded before the tool runs, so the directory is cleaned up even when the run fails.
    SampleStoreCache::temps.push_back(tmp);
    const auto root = tmp / "store";
    const auto r = runTool(quoted(root.string()) + " --messages " + std::to_string(kMessages) + " --seed " +
                           std::to_string(kSeed) + " --layout " + layout);
    // A failed run is reported once, in the test that asked first. The root is cached regardless,
    // so later tests do not run the tool again and fail on what they find there.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return SampleStoreCache::roots[layout] = root;
}

// Registration happens during static initialization, before main runs the tests. GoogleTest takes
// ownership of the environment and deletes it; the variable exists only to trigger the call.
[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SampleStoreCache);

// Drops one reference, so a GPtr must only wrap a pointer whose reference the caller owns.
// Borrowed pointers, such as the parts in Leaf, must stay raw.
struct GObjectDeleter {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Returns a message the caller owns and should put in a GPtr, or null when none could be built,
// which the tests assert against.
GMimeMessage* parseMessage(const std::string& bytes) {
    // GMime must be initialized before its other functions are used. The static initializer does
    // this on the first call only, however many messages are parsed.
    static const bool once = (g_mime_init(), true);
    (void)once;
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return g_mime_parser_construct_message(parser.get(), nullptr);
}

// Undoes the transfer encoding, such as base64 or quoted-printable, but does not convert the
// charset. Line endings therefore come out as the part holds them, which crlfOnly needs. A part
// without content gives an empty string.
std::string decodedContent(GMimePart* part) {
    GMimeDataWrapper* w = g_mime_part_get_content(part);
    if (!w) return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(w, mem.get());
    // The byte array belongs to the memory stream, so its bytes are copied into the result before
    // mem is released.
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return std::string(reinterpret_cast<const char*>(a->data), a->len);
}

// GMime files Content-* headers under the top-level part, the rest under the message.
std::string header(GMimeMessage* m, const char* name) {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(m), name);
    if (!v && g_mime_message_get_mime_part(m)) v = g_mime_object_get_header(g_mime_message_get_mime_part(m), name);
    return v ? v : "";
}

// Returns the value before encoded words are decoded, so a test can see which charset and encoding
// the sender's name was written in. Unlike header(), it looks at the message's own headers only.
std::string rawHeader(GMimeMessage* m, const char* name) {
    GMimeHeader* h = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(m)), name);
    return h && g_mime_header_get_raw_value(h) ? g_mime_header_get_raw_value(h) : "";
}

// Leaf parts in order, with the chain of multipart subtypes above them;
// attached messages are not entered.
struct Leaf {
    // Borrowed from the message, so a Leaf must not outlive the GPtr that holds it.
    GMimePart* part;
    std::string parents;  // e.g. "mixed/alternative/"
};
// Walks depth first and appends each multipart's subtype on the way down: a calendar part in an
// alternative inside a mixed gets "mixed/alternative/", while a single-part message gets an empty
// chain. An attached message is neither a multipart nor a part here, so it falls through both
// branches.
void collectLeaves(GMimeObject* o, const std::string& parents, std::vector<Leaf>& out) {
    if (GMIME_IS_MULTIPART(o)) {
        const std::string sub = g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(o));
        auto* mp = GMIME_MULTIPART(o);
        for (int i = 0; i < g_mime_multipart_get_count(mp); ++i)
            collectLeaves(g_mime_multipart_get_part(mp, i), parents + sub + "/", out);
    } else if (GMIME_IS_PART(o)) {
        out.push_back({GMIME_PART(o), parents});
    }
}

bool isType(GMimePart* p, const char* type, const char* sub) {
    return g_mime_content_type_is_type(g_mime_object_get_content_type(GMIME_OBJECT(p)), type, sub);
}

// Every LF must follow a CR and the text must end in CRLF. "a\r\n" passes; "a\n", "a\r\nb" and the
// empty string fail. A CR without an LF is not looked for.
bool crlfOnly(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0;
}

// The parameter is the layout name, passed both to the tool's --layout option and to listMessages,
// so each test below runs once per layout.
class SampleStoreLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleStoreLayout, HoldsExactlyTheRequestedMessagesInTheExpectedFolders) {
    const auto& root = storeFor(GetParam());
    const auto msgs = listMessages(root, GetParam());
    ASSERT_EQ(msgs.size(), static_cast<size_t>(kMessages));

    std::map<std::string, int> perFolder;
    for (const auto& m : msgs) perFolder[m.folder]++;
    for (const auto& f : kFolders) {
        const auto dir = root / (GetParam() == "nested" ? f.nested : f.maildirpp);
        for (const char* sub : {"cur", "new", "tmp"}) EXPECT_TRUE(fs::is_directory(dir / sub)) << (dir / sub);
        // Indexing the map creates a zero count for a folder without mail, so an empty folder
        // fails here by name.
        EXPECT_GE(perFolder[f.name], 1) << f.name;
    }
    for (const auto& [folder, n] : perFolder) EXPECT_NE(folder[0], '?') << "unexpected folder " << folder;
    // INBOX has the most mail; Trash about one percent.
    for (const auto& [folder, n] : perFolder)
        if (folder != "INBOX") {
            EXPECT_LT(n, perFolder["INBOX"]) << folder;
        }
    EXPECT_LE(perFolder["Trash"], kMessages * 3 / 100);

    if (GetParam() == "maildir++") {
        // Archive only holds folders; a prefix name is its own directory.
        EXPECT_FALSE(fs::exists(root / ".Archive"));
        // In this layout INBOX is the root, so cur lies directly in it; in the nested layout INBOX
        // has its own directory and Archive is a mail folder as well as the parent of the yearly
        // ones.
        EXPECT_TRUE(fs::is_directory(root / "cur"));
        EXPECT_TRUE(fs::is_regular_file(root / ".Entw&APw-rfe" / "maildirfolder"));
    } else {
        EXPECT_FALSE(fs::exists(root / "cur"));
        EXPECT_TRUE(fs::is_directory(root / "Archive" / "cur"));
    }

    // The first group is the delivery time in seconds, compared below with the file's time. Names
    // in cur must carry the ":2," part even without flags; names in new must not have it.
    const std::regex curName(R"(^(\d+)\.M\d+P\d+Q\d+\.sample:2,([A-Z]*)$)");
    const std::regex newName(R"(^(\d+)\.M\d+P\d+Q\d+\.sample$)");
    std::set<std::string> bases;
    int unread = 0, inNew = 0, large = 0;
    uintmax_t total = 0;
    for (const auto& m : msgs) {
        const auto name = m.path.filename().string();
        std::smatch mt;
        // Must stop the test on a mismatch, because the captured time is converted to a number on
        // the next line.
        ASSERT_TRUE(std::regex_match(name, mt, m.inNew ? newName : curName)) << m.path;
        // A name starting with 1600000000 needs a file time of exactly 1600000000000000000 ns,
        // with no fraction of a second.
        EXPECT_EQ(mtimeNs(m.path), std::stoll(mt[1].str()) * 1000000000LL) << m.path;
        // Flags are in ASCII order, so "FRS" passes and "SR" fails.
        EXPECT_TRUE(std::is_sorted(m.flags.begin(), m.flags.end())) << m.path;
        EXPECT_EQ(m.flags.find_first_not_of("DFRS"), std::string::npos) << m.path;
        // The base is the part before the colon, or the whole name in new. It has to be unique
        // across the entire store, not just within one folder.
        EXPECT_TRUE(bases.insert(name.substr(0, name.find(':'))).second) << "duplicate base name " << name;
        // A message in new counts as unread because it has no flags yet; one in cur is unread when
        // S is missing.
        if (m.inNew || m.flags.find('S') == std::string::npos) ++unread;
        if (m.inNew) {
            ++inNew;
            EXPECT_EQ(m.folder, "INBOX") << m.path;
        }
        if (m.folder == "Sent") {
            EXPECT_NE(m.flags.find('S'), std::string::npos) << m.path;
        }
        const auto size = fs::file_size(m.path);
        total += size;
        if (size > 100 * 1024) ++large;
    }
    EXPECT_NEAR(static_cast<double>(unread) / kMessages, 1.0 / 3, 0.05);
    EXPECT_GE(inNew, 1);
    EXPECT_GE(large, 1);
    // Together with the check above, this wants at least one message over 100 KiB while the
    // average stays under 16 KiB, so 400 messages must total less than 6.25 MiB.
    EXPECT_LT(total / kMessages, 16u * 1024);
}

// Decoded From names whose encoded words use each charset, and a line every
// body from that sender ends with, decoded from the body's own charset.
struct CharsetRow {
    // Start of the encoded word expected in the raw From header; empty when no particular encoding
    // is required.
    const char* label;
    const char* name;
    const char* signature;
};
const CharsetRow kCharsets[] = {
    {"=?UTF-8?Q?", "Jürgen Müller", "Viele Grüße, Jürgen"},
    {"=?UTF-8?B?", "Zoë Ångström", "Hälsningar, Zoë"},
    {"=?ISO-8859-1?Q?", "François Dupont", "Bien cordialement, François"},
    {"=?ISO-8859-15?Q?", "Jean-Pierre Lefèvre", "Salutations distinguées, Jean-Pierre Lefèvre"},
    {"=?windows-1252?Q?", "Seán O’Brien", "Cheers, Seán"},
    {"=?KOI8-R?B?", "Иван Петров", "С уважением, Иван"},
    {"=?ISO-2022-JP?B?", "山田太郎", "山田"},
    {"=?Shift_JIS?B?", "佐藤花子", "佐藤"},
    {"=?GB2312?B?", "张伟", "谢谢！张伟"},
    {"", "John Smith", "Thanks, John"},
};

// GMime converts the text to UTF-8 from the part's declared charset and returns a string that must
// be freed with g_free. Without a text/plain leaf the result is empty, so the signature search in
// the caller fails.
std::string firstPlainText(const std::vector<Leaf>& leaves) {
    for (const auto& l : leaves)
        if (isType(l.part, "text", "plain") && GMIME_IS_TEXT_PART(l.part)) {
            char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(l.part));
            std::string s = t ? t : "";
            g_free(t);
            return s;
        }
    return {};
}

TEST_P(SampleStoreLayout, EveryFileParsesWithExpectedHeadersAndDecodableText) {
    const auto& root = storeFor(GetParam());
    std::map<std::string, int> seenName;
    std::set<std::string> prefixes;
    for (const auto& mf : listMessages(root, GetParam())) {
        GPtr<GMimeMessage> m(parseMessage(readFile(mf.path)));
        ASSERT_TRUE(m) << mf.path;
        for (const char* h : {"From", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type"})
            EXPECT_FALSE(header(m.get(), h).empty()) << h << " missing in " << mf.path;
        GDateTime* date = g_mime_message_get_date(m.get());
        ASSERT_NE(date, nullptr) << mf.path;
        const int year = g_date_time_get_year(date);
        EXPECT_TRUE(year >= 2019 && year <= 2024) << mf.path;
        const std::string received = header(m.get(), "Received");
        // rfind with position 0 matches only at the start, so this covers "Archive" and the yearly
        // folders below it. Other folders may lack a Received header.
        if (mf.folder == "INBOX" || mf.folder.rfind("Archive", 0) == 0) {
            EXPECT_FALSE(received.empty()) << mf.path;
        }

        const char* subject = g_mime_message_get_subject(m.get());
        ASSERT_NE(subject, nullptr) << mf.path;
        EXPECT_TRUE(g_utf8_validate(subject, -1, nullptr)) << mf.path;
        // GMime has already decoded the subject, so a remaining "=?" means an encoded word it
        // could not read.
        EXPECT_EQ(std::string(subject).find("=?"), std::string::npos) << "undecoded word in " << mf.path;
        const std::string s = subject;
        for (const char* p : {"Re: ", "RE: ", "Fwd: ", "AW: ", "WG: ", "Accepted: ", "Declined: ", "Tentative: "})
            if (s.rfind(p, 0) == 0) prefixes.insert(p);

        InternetAddressList* from = g_mime_message_get_from(m.get());
        ASSERT_GT(internet_address_list_length(from), 0) << mf.path;
        const char* nm = internet_address_get_name(internet_address_list_get_address(from, 0));
        const std::string name = nm ? nm : "";
        const std::string rawFrom = rawHeader(m.get(), "From");

        std::vector<Leaf> leaves;
        collectLeaves(g_mime_message_get_mime_part(m.get()), "", leaves);
        ASSERT_FALSE(leaves.empty()) << mf.path;
        // Calendar and contact messages need not carry the sender's signature. They still have
        // their From encoding checked, but are skipped before the count, so seenName counts only
        // mail whose body text was examined.
        const bool groupware = std::any_of(leaves.begin(), leaves.end(), [](const Leaf& l) {
            return isType(l.part, "text", "calendar") || isType(l.part, "text", "vcard");
        });
        for (const auto& row : kCharsets) {
            if (name != row.name) continue;
            if (*row.label) {
                EXPECT_NE(rawFrom.find(row.label), std::string::npos) << rawFrom;
            }
            if (groupware) continue;
            seenName[row.name]++;
            const auto text = firstPlainText(leaves);
            EXPECT_NE(text.find(row.signature), std::string::npos) << mf.path << "\n" << text;
        }
    }
    for (const auto& row : kCharsets) EXPECT_GE(seenName[row.name], 1) << "no mail from " << row.name;
    // Six of the eight prefixes are enough, so the test does not depend on the random choice
    // producing every one.
    EXPECT_GE(prefixes.size(), 6u);
}

struct CalendarFacts {
    std::string folder;
    std::string method;     // "" when absent
    std::string component;  // VEVENT, VTODO, VJOURNAL
    std::string partstat;   // first ATTENDEE's
    // Distinguishes a calendar that is the whole message from one inside multiparts, for example
    // "alternative/" or "mixed/alternative/".
    std::string placement;  // "top", or the multipart chain
    bool contentClass = false;
    std::set<std::string> props;
};

std::string icalKind(icalcomponent_kind k) {
    switch (k) {
        case ICAL_VEVENT_COMPONENT: return "VEVENT";
        case ICAL_VTODO_COMPONENT: return "VTODO";
        case ICAL_VJOURNAL_COMPONENT: return "VJOURNAL";
        default: return "other";
    }
}

// Parses one text/calendar part and checks it the way a strict reader would.
CalendarFacts checkCalendar(const std::string& ics, const std::string& where) {
    CalendarFacts f;
    EXPECT_EQ(ics.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << where;
    EXPECT_TRUE(crlfOnly(ics)) << "bare LF in " << where;
    EXPECT_NE(ics.find("\r\nVERSION:2.0\r\n"), std::string::npos) << where;
    EXPECT_NE(ics.find("\r\nPRODID:"), std::string::npos) << where;
    icalcomponent* cal = icalparser_parse_string(ics.c_str());
    if (!cal) {
        ADD_FAILURE() << "unparsable iCalendar in " << where;
        return f;
    }
    EXPECT_EQ(icalcomponent_isa(cal), ICAL_VCALENDAR_COMPONENT) << where;
    // libical keeps going after a bad line and records the error inside the tree, so a non-null
    // result alone does not show that the input was correct.
    EXPECT_EQ(icalcomponent_count_errors(cal), 0) << where << "\n" << icalcomponent_as_ical_string(cal);
    if (icalproperty* m = icalcomponent_get_first_property(cal, ICAL_METHOD_PROPERTY))
        f.method = icalproperty_method_to_string(icalproperty_get_method(m));
    // Skips a VTIMEZONE that comes first, so the facts describe the event, task or journal entry
    // itself.
    icalcomponent* inner = icalcomponent_get_first_real_component(cal);
    if (!inner) {
        ADD_FAILURE() << "no component in " << where;
        icalcomponent_free(cal);
        return f;
    }
    f.component = icalKind(icalcomponent_isa(inner));
    for (icalproperty* p = icalcomponent_get_first_property(inner, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(inner, ICAL_ANY_PROPERTY))
        f.props.insert(icalproperty_get_property_name(p));
    EXPECT_TRUE(f.props.count("UID") && f.props.count("DTSTAMP")) << where;
    if (icalproperty* a = icalcomponent_get_first_property(inner, ICAL_ATTENDEE_PROPERTY))
        if (icalparameter* ps = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER))
            f.partstat = icalparameter_enum_to_string(icalparameter_get_partstat(ps));
    // With a METHOD the iTIP rules apply too (required and forbidden properties).
    if (!f.method.empty()) {
        // Has to run before the tree is freed below. Calendars without a METHOD are not held to
        // these rules, as they are stored entries, not scheduling messages.
        EXPECT_TRUE(icalrestriction_check(cal)) << where << "\n" << icalcomponent_as_ical_string(cal);
    }
    icalcomponent_free(cal);
    return f;
}

TEST_P(SampleStoreLayout, CalendarAndContactPartsAreWellFormed) {
    const auto& root = storeFor(GetParam());
    std::vector<CalendarFacts> cals;
    std::set<std::string> kolab;
    int vcards = 0, appleNotes = 0;
    for (const auto& mf : listMessages(root, GetParam())) {
        GPtr<GMimeMessage> m(parseMessage(readFile(mf.path)));
        ASSERT_TRUE(m) << mf.path;
        std::vector<Leaf> leaves;
        collectLeaves(g_mime_message_get_mime_part(m.get()), "", leaves);
        const bool contentClass = header(m.get(), "Content-Class") == "urn:content-classes:calendarmessage";
        for (const auto& l : leaves) {
            if (isType(l.part, "text", "calendar")) {
                auto f = checkCalendar(decodedContent(l.part), mf.path.string());
                f.folder = mf.folder;
                f.placement = l.parents.empty() ? "top" : l.parents;
                f.contentClass = contentClass;
                const char* pm = g_mime_object_get_content_type_parameter(GMIME_OBJECT(l.part), "method");
                // The method parameter of the Content-Type must equal the METHOD inside the
                // calendar, case included. When both are absent, both sides are empty and match.
                EXPECT_EQ(pm ? std::string(pm) : "", f.method) << "Content-Type method in " << mf.path;
                cals.push_back(f);
            } else if (isType(l.part, "text", "vcard")) {
                const auto vc = decodedContent(l.part);
                EXPECT_EQ(vc.rfind("BEGIN:VCARD\r\nVERSION:", 0), 0u) << mf.path;
                EXPECT_TRUE(crlfOnly(vc)) << mf.path;
                for (const char* p : {"\r\nFN:", "\r\nNOTE:", "\r\nUID:", "\r\nEND:VCARD\r\n"})
                    EXPECT_NE(vc.find(p), std::string::npos) << p << " in " << mf.path;
                EXPECT_EQ(mf.folder, "Contacts");
                ++vcards;
            }
        }
        const auto kt = header(m.get(), "X-Kolab-Type");
        if (!kt.empty()) {
            kolab.insert(kt);
            // The part's subtype is taken from the header: "application/x-vnd.kolab.event" asks
            // for a leaf of type application with subtype x-vnd.kolab.event whose decoded content
            // has a uid element.
            const bool hasXml = std::any_of(leaves.begin(), leaves.end(), [&](const Leaf& l) {
                return isType(l.part, "application", kt.substr(kt.find('/') + 1).c_str()) &&
                       decodedContent(l.part).find("<uid>") != std::string::npos;
            });
            EXPECT_TRUE(hasXml) << "Kolab object without its XML in " << mf.path;
        }
        if (header(m.get(), "X-Uniform-Type-Identifier") == "com.apple.mail-note") {
            EXPECT_EQ(mf.folder, "Notes");
            EXPECT_TRUE(leaves.size() == 1 && isType(leaves[0].part, "text", "html")) << mf.path;
            ++appleNotes;
        }
    }
    EXPECT_GE(vcards, 1);
    EXPECT_GE(appleNotes, 1);
    // Compares whole sets, so a missing type and an unexpected extra one both fail.
    EXPECT_EQ(kolab,
              (std::set<std::string>{"application/x-vnd.kolab.contact", "application/x-vnd.kolab.event",
                                     "application/x-vnd.kolab.task", "application/x-vnd.kolab.note",
                                     "application/x-vnd.kolab.journal", "application/x-vnd.kolab.distribution-list"}));

    // Each case the store promises, as a predicate over the calendar parts found.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and must
        // decide from the facts alone.
        bool (*match)(const CalendarFacts&);
    };
    const Case cases[] = {
        {"appointment with METHOD:PUBLISH",
         [](const CalendarFacts& f) { return f.folder == "Calendar" && f.method == "PUBLISH"; }},
        {"appointment without METHOD",
         [](const CalendarFacts& f) { return f.folder == "Calendar" && f.method.empty() && f.component == "VEVENT"; }},
        {"appointment with DURATION", [](const CalendarFacts& f) { return f.props.count("DURATION") > 0; }},
        {"request in Calendar", [](const CalendarFacts& f) { return f.folder == "Calendar" && f.method == "REQUEST"; }},
        {"request at top level in INBOX",
         [](const CalendarFacts& f) { return f.folder == "INBOX" && f.method == "REQUEST" && f.placement == "top"; }},
        {"request in multipart/alternative",
         [](const CalendarFacts& f) { return f.method == "REQUEST" && f.placement == "alternative/"; }},
        {"request in multipart/mixed",
         [](const CalendarFacts& f) { return f.method == "REQUEST" && f.placement.rfind("mixed/", 0) == 0; }},
        {"request marked as calendar message",
         [](const CalendarFacts& f) { return f.method == "REQUEST" && f.contentClass; }},
        {"cancellation", [](const CalendarFacts& f) { return f.method == "CANCEL" && f.component == "VEVENT"; }},
        {"reply accepted", [](const CalendarFacts& f) { return f.method == "REPLY" && f.partstat == "ACCEPTED"; }},
        {"reply declined", [](const CalendarFacts& f) { return f.method == "REPLY" && f.partstat == "DECLINED"; }},
        {"reply tentative", [](const CalendarFacts& f) { return f.method == "REPLY" && f.partstat == "TENTATIVE"; }},
        {"task request", [](const CalendarFacts& f) { return f.method == "REQUEST" && f.component == "VTODO"; }},
        {"completed task",
         [](const CalendarFacts& f) {
             return f.folder == "Tasks" && f.component == "VTODO" && f.props.count("COMPLETED") &&
                    f.props.count("LAST-MODIFIED") && f.props.count("DUE");
         }},
        {"open task with DUE",
         [](const CalendarFacts& f) {
             return f.folder == "Tasks" && f.props.count("DUE") && !f.props.count("COMPLETED");
         }},
        {"journal entry", [](const CalendarFacts& f) { return f.folder == "Journal" && f.component == "VJOURNAL"; }},
    };
    // A single calendar part may satisfy several cases, so these need not be separate messages. To
    // require a new kind, add a row, plus a field in CalendarFacts if it needs one.
    for (const auto& c : cases) EXPECT_TRUE(std::any_of(cals.begin(), cals.end(), c.match)) << "missing: " << c.what;
    // Groupware is a few percent of the store.
    EXPECT_LT(cals.size(), static_cast<size_t>(kMessages / 5));
}

// GoogleTest allows only letters, digits and underscores in these names, so "maildir++" is shown
// as "maildirpp".
INSTANTIATE_TEST_SUITE_P(SampleLayouts, SampleStoreLayout, ::testing::Values("maildir++", "nested"),
                         [](const auto& info) { return info.param == "nested" ? "nested" : "maildirpp"; });

TEST(SampleStore, SameSeedGivesIdenticalTreeAndOtherSeedDoesNot) {
    const auto tmp = makeTempDir();
    auto make = [&](const std::string& sub, int seed) {
        const auto r = runTool(quoted((tmp / sub).string()) + " --messages 150 --layout nested --seed " +
                               std::to_string(seed));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return snapshot(tmp / sub);
    };
    // Seed 11 is run twice into separate directories. Since snapshots include times, a and b match
    // only if the tool also sets the times of files and directories the same way in both runs.
    const auto a = make("a", 11), b = make("b", 11), c = make("c", 12);
    // Directories are entries too, so a tree with 150 messages must have more than 150.
    EXPECT_GT(a.size(), 150u);
    EXPECT_TRUE(a == b) << "two runs with the same seed differ";
    EXPECT_FALSE(a == c) << "another seed gave the same store";
    fs::remove_all(tmp);
}

TEST(SampleStore, RefusesNonEmptyDirectoriesAndTouchesNothing) {
    struct Row {
        const char* what;
        // Receives a path that does not exist yet and creates there what the tool should refuse to
        // overwrite.
        void (*prepare)(const fs::path& dir);
        const char* message;
    };
    const Row rows[] = {
        {"foreign files",
         [](const fs::path& d) {
             fs::create_directories(d / "cur");
             std::ofstream(d / "cur" / "precious:2,S") << "From: a@example.org\n\nkeep me\n";
         },
         "not empty"},
        {"an existing sample store", [](const fs::path& d) { (void)runTool(quoted(d.string()) + " --messages 30"); },
         "already holds a sample store"},
        {"a plain file", [](const fs::path& d) { std::ofstream(d) << "not a directory\n"; }, "not a directory"},
    };
    for (const auto& row : rows) {
        const auto tmp = makeTempDir();
        const auto dir = tmp / "target";
        row.prepare(dir);
        // A plain file cannot be walked like a directory, so it becomes a one-entry snapshot of
        // its content with a fixed time of 0. For directories, the times are compared as well, so
        // even rewriting a file with the same bytes is noticed.
        const auto before = fs::is_directory(dir) ? snapshot(dir) : Snapshot{{"", {readFile(dir), 0}}};
        const auto r = runTool(quoted(dir.string()) + " --messages 40 --seed 9");
        EXPECT_NE(r.exitCode, 0) << row.what;
        EXPECT_NE(r.output.find(row.message), std::string::npos) << row.what << ": " << r.output;
        const auto after = fs::is_directory(dir) ? snapshot(dir) : Snapshot{{"", {readFile(dir), 0}}};
        EXPECT_TRUE(before == after) << row.what << ": the directory changed";
        fs::remove_all(tmp);
    }
}

TEST(SampleStore, SummaryLineNamesFoldersAndMessages) {
    const auto tmp = makeTempDir();
    const auto r = runTool(quoted((tmp / "s").string()) + " --messages 77 --seed 2");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The output includes standard error, so a stray warning line fails this as well as a second
    // summary line.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // The word boundaries stop "117 folders" from matching. 17 is the number of rows in kFolders,
    // so both change together when a folder is added.
    EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(\b17 folders, 77 messages\b)"))) << r.output;
    fs::remove_all(tmp);
}

}  // namespace
