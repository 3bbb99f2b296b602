// The summary reader against GMime on real messages: subjects, sender names
// and every header date must agree, save the listed, explained exceptions.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/maildir/ItemSummary.h"
#include "store/maildir/Rfc5322Date.h"

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::maildir;

namespace {

// Handed to ReadSummary as the file time and expected back when no header date is usable. Being
// fixed, it does not depend on when the copies are made.
constexpr int64_t kMtime = 1600000000;

// Where we and GMime part ways on purpose: "file:field" -> why.
const std::map<std::string, std::string> kExceptions = {
    {"msg_43.txt:sender",
     "\"MAILER DAEMON <>\": GMime drops a mailbox with an empty address, "
     "we keep the name the user sees"},
    {"split-utf8.eml:subject",
     "GMime joins the base64 text of adjacent words before decoding, so the "
     "first word's '=' padding cuts off the rest; we decode each word"},
};

// We show one line: the tab a fold leaves becomes a blank.
std::string oneLine(std::string s) {
    // Applied only to what GMime returns. A tab left in our own text would therefore still show up
    // as a difference.
    for (char& c : s)
        if (c == '\t') c = ' ';
    return s;
}

// Gathers the paths of all test messages from two system directories and from our own test data,
// in sorted order.
std::vector<fs::path> realMessages() {
    std::vector<fs::path> files;
    const auto add = [&](const fs::path& dir, const std::string& prefix, const std::string& ext) {
        // With an error code, opening a missing directory gives an empty range instead of an
        // exception, so a package that is not installed just adds no files. The caller checks the
        // total.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string n = e.path().filename().string();
            // rfind with position 0 looks only at the start of the name, which makes it a prefix
            // test; an empty prefix matches every name.
            if (n.rfind(prefix, 0) == 0 && e.path().extension() == ext) files.push_back(e.path());
        }
    };
    add("/usr/lib/python3.11/test/test_email/data", "msg_", ".txt");
    add("/usr/share/doc/gir1.2-gmime-3.0/examples", "", ".eml");
    // QUILLON_TEST_DATA is a path set by the build.
    add(fs::path(QUILLON_TEST_DATA) / "summary" / "mail", "", ".eml");
    // Directory order is unspecified. Sorting keeps the numbers given to the copies, and the order
    // of failures, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// A throw-away Maildir holding copies of the messages.
class TempMaildir {
public:
    TempMaildir() {
        std::string tmpl = (fs::temp_directory_path() / "quillon-summary-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so it needs the writable buffer of
        // tmpl and not a constant string.
        root_ = mkdtemp(tmpl.data());
        for (const char* d : {"cur", "new", "tmp"}) fs::create_directories(root_ / d);
    }
    // Uses the error code form, because an exception leaving a destructor would end the whole test
    // program.
    ~TempMaildir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Copies one message into cur under a Maildir name marked as seen and returns the new path.
    // The number must differ for each call, since copy_file throws when the target exists: n = 3
    // gives "1600000003.M1P1.quillon:2,S".
    fs::path add(const fs::path& source, int n) {
        const fs::path dest = root_ / "cur" / (std::to_string(1600000000 + n) + ".M1P1.quillon:2,S");
        fs::copy_file(source, dest);
        return dest;
    }

private:
    fs::path root_;
};

// What GMime reads from one file, in the form the summary is compared with.
struct GmimeView {
    std::string subject, sender;
    // No value means the header is absent. For received, an empty string means the header is there
    // but has no ';' and so no date part.
    std::optional<std::string> date, received;  // raw header text
};

// Holds one GObject reference and drops it at the end of the scope, on early returns too. It must
// not be copied, as each copy would drop the same reference.
template <typename T>
struct Unref {
    T* p;
    ~Unref() {
        if (p) g_object_unref(p);
    }
};

// Gives no value only when the file cannot be opened. A file in which GMime finds no message gives
// an empty view, which is then compared like any other.
std::optional<GmimeView> gmimeRead(const fs::path& file) {
    Unref<GMimeStream> stream{g_mime_stream_file_open(file.c_str(), "rb", nullptr)};
    if (!stream.p) return std::nullopt;
    // The guards are destroyed in reverse order: message, then parser, then stream.
    Unref<GMimeParser> parser{g_mime_parser_new_with_stream(stream.p)};
    Unref<GMimeMessage> msg{g_mime_parser_construct_message(parser.p, nullptr)};
    GmimeView v;
    if (!msg.p) return v;  // no header at all: nothing to show
    if (const char* s = g_mime_message_get_subject(msg.p)) v.subject = oneLine(s);
    // The author: From, Sender only when there is no From.
    InternetAddressList* list = g_mime_message_get_from(msg.p);
    // An empty From counts as no From, so Sender is asked next. The list belongs to the message
    // and is not unreferenced here.
    if (!list || internet_address_list_length(list) == 0) list = g_mime_message_get_sender(msg.p);
    if (list && internet_address_list_length(list) > 0) {
        InternetAddress* a = internet_address_list_get_address(list, 0);
        const char* name = internet_address_get_name(a);
        // A missing or empty name falls back to the address. Only mailboxes have one, so a group
        // without a name leaves the sender empty.
        if (name && *name) v.sender = oneLine(name);
        else if (INTERNET_ADDRESS_IS_MAILBOX(a))
            v.sender = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    }
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg.p));
    if (GMimeHeader* h = g_mime_header_list_get_header(headers, "Date")) v.date = g_mime_header_get_value(h);
    // This finds the first Received header, which is the newest because each relay puts its own on
    // top.
    if (GMimeHeader* h = g_mime_header_list_get_header(headers, "Received")) {
        const std::string r = g_mime_header_get_value(h);
        // The date follows the last ';', as earlier ones may stand inside comments.
        const size_t semi = r.rfind(';');
        v.received = semi == std::string::npos ? std::string() : r.substr(semi + 1);
    }
    return v;
}

// Reads a date with GMime as UNIX seconds, or no value if GMime refuses it. The GDateTime is ours
// to release.
std::optional<int64_t> gmimeDate(const std::string& text) {
    GDateTime* d = g_mime_utils_header_decode_date(text.c_str());
    if (!d) return std::nullopt;
    const int64_t t = g_date_time_to_unix(d);
    g_date_time_unref(d);
    return t;
}

// Same shape as gmimeDate, so results compare directly: two refusals are equal, and a refusal
// never equals a time.
std::optional<int64_t> ourDate(const std::string& text) {
    int64_t t = 0;
    if (!Rfc5322Date::parse(text, t)) return std::nullopt;
    return t;
}

std::string show(const std::optional<int64_t>& t) { return t ? std::to_string(*t) : "none"; }

class SummaryVsGmime : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since GMime must be initialised before use.
    static void SetUpTestSuite() { g_mime_init(); }
};

TEST_F(SummaryVsGmime, SubjectsSendersAndDatesAgree) {
    const std::vector<fs::path> files = realMessages();
    // Stops the test here, because with too few messages agreement would prove little.
    ASSERT_GT(files.size(), 40u) << "the Python email test messages are missing";
    TempMaildir maildir;
    std::set<std::string> used;
    // Takes every mismatch under the key "file:field". A listed key is only noted as used; any
    // other is a failure that does not stop the loop, so one run reports all files.
    const auto differs = [&](const std::string& key, const std::string& detail) {
        if (kExceptions.count(key)) {
            used.insert(key);
            return;
        }
        ADD_FAILURE() << key << ": " << detail;
    };
    int n = 0;
    for (const fs::path& source : files) {
        const std::string name = source.filename().string();
        // Both readers get the same copy, while keys and messages use the original file name.
        const fs::path file = maildir.add(source, n++);
        const ItemSummary s = ReadSummary(file.string(), kMtime);
        ASSERT_TRUE(s.readable) << name;
        const std::optional<GmimeView> g = gmimeRead(file);
        ASSERT_TRUE(g) << name;

        if (s.subject != g->subject) differs(name + ":subject", "ours '" + s.subject + "', GMime '" + g->subject + "'");
        if (s.senderName != g->sender)
            differs(name + ":sender", "ours '" + s.senderName + "', GMime '" + g->sender + "'");

        std::optional<int64_t> received, date;
        if (g->received) {
            received = gmimeDate(*g->received);
            // Both parsers get the very text GMime found, so a mismatch here concerns date parsing
            // and not the search for the header.
            if (ourDate(*g->received) != received)
                differs(name + ":received",
                        "'" + *g->received + "': ours " + show(ourDate(*g->received)) + ", GMime " + show(received));
        }
        if (g->date) {
            date = gmimeDate(*g->date);
            if (ourDate(*g->date) != date)
                differs(name + ":date",
                        "'" + *g->date + "': ours " + show(ourDate(*g->date)) + ", GMime " + show(date));
        }
        // The summary takes the newest Received date, else Date, else mtime.
        const int64_t expected = received ? *received : date ? *date : kMtime;
        // Checks the choice between the headers, with the expected time built from GMime's dates
        // alone. If Received has no readable date, Date is expected, and failing that kMtime.
        if (UnixFromDate(s.receivedTime) != expected)
            differs(name + ":receivedTime",
                    "ours " + std::to_string(UnixFromDate(s.receivedTime)) + ", expected " + std::to_string(expected));
    }
    // The reverse check: an exception that no mismatch used fails the test, so the list cannot go
    // stale. The files it names must therefore be among the messages found.
    for (const auto& [key, why] : kExceptions)
        EXPECT_TRUE(used.count(key)) << "exception no longer needed: " << key << " (" << why << ")";
}

// Header dates real mail carries, each parsed by both; a reason where we
// read it differently on purpose.
TEST_F(SummaryVsGmime, HeaderDatesAgree) {
    const struct {
        const char* text;
        // Null means both must agree, be it on a time or on a refusal. A text means they must
        // differ.
        const char* whyWeDiffer;
    } kCases[] = {
        {"Mon, 21 Nov 1997 09:55:06 -0600", nullptr},
        {"21 Nov 97 09:55:06 GMT", nullptr},
        {"Fri, 21 Nov 1997 09:55 +0100", nullptr},
        {"Thu,13 Feb 1969 23:32 -0330 (Newfoundland Time)", nullptr},
        {"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)", nullptr},
        {"Sun, 31 Dec 2000 23:59:59 EST", nullptr},
        {"Sat, 04 Jan 2020 08:00:00 PDT", nullptr},
        {"1 Jan 2010 00:00:00 UT", nullptr},
        {"Mon, 5 May 2003 12:00:00", nullptr},
        {"Mon, 5 May 03 12:00:00 +0000", nullptr},
        {"Mon, 5 May 49 12:00:00 +0000", nullptr},
        {"Thu Jan  1 00:00:00 1970", nullptr},
        {"Wed Dec 31 19:00:00 EST 1969", nullptr},
        {"Mon Jan 01 10:00:00 +0100 2020", nullptr},
        {"Mon, 10 Jun 2019 3:4:5 +0000", nullptr},
        {"   Tue,   2  Jun  2009   07:08:09   -0400   ", nullptr},
        {"Mon, 1 January 2020 10:00:00 +0000", nullptr},
        {"2020-01-01 10:00:00", nullptr},
        {"1 Jan 2020", nullptr},
        {"Mon, 32 Jan 2020 10:00:00 +0000", nullptr},
        {"Mon, 29 Feb 2021 10:00:00 +0000", nullptr},
        {"Mon, 1 Jan 2020 25:00:00 +0000", nullptr},
        {"Mon, 1 Foo 2020 10:00:00 +0000", nullptr},
        {"garbage", nullptr},
        {"Sat, 01 Jan 1800 10:00:00 +0000", nullptr},
        {"Mon, 5 May 50 12:00:00 +0000", "a two-digit year from 50 on is 19xx (RFC 5322 4.3); GMime says 2050"},
        {"Mon, 5 May 103 12:00:00 +0000", "a three-digit year adds 1900 (RFC 5322 4.3); GMime gives up"},
        {"Mon, 01 Jan 2020 10:00:00 CEST", "GMime does not know CEST and reads UTC"},
        {"Mon, 01 Jan 2020 10:00:00 MET DST", "MET DST is +0200; GMime reads UTC"},
        {"Mon, 01 Jan 2020 10:00:00 A", "military zones other than Z mean -0000 (RFC 5322 4.3); GMime reads +0100"},
        {"Mon, 01 Jan 2020 10:00:00.123 +0100", "GMime takes the fraction for the zone"},
        {"Mon, 1 Jan 2020 10:00:00 +01:00", "GMime drops a zone written with a colon"},
        {"2020-01-01T10:00:00+01:00", "GMime does not read ISO 8601 with a T"},
    };
    for (const auto& c : kCases) {
        const bool same = ourDate(c.text) == gmimeDate(c.text);
        // Works both ways: a new difference fails, and so does a listed one that has gone away. A
        // time on one side and a refusal on the other counts as a difference, as with the year
        // 103.
        EXPECT_EQ(same, c.whyWeDiffer == nullptr)
            << "'" << c.text << "': ours " << show(ourDate(c.text)) << ", GMime " << show(gmimeDate(c.text));
    }
}

}  // namespace
