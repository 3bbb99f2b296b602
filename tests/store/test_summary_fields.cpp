// Tables of header decoding: encoded words, sender names, dates.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "store/maildir/ItemSummary.h"
#include "store/maildir/Rfc2047.h"
#include "store/maildir/Rfc5322Date.h"
#include "store/maildir/SenderName.h"

using namespace quillon;
using namespace quillon::maildir;

namespace {

// Turns a calendar date in UTC into UNIX seconds, so the tables can state expected times readably.
// The month is 1 to 12 here and is moved to the 0 to 11 that std::tm wants; utc(1970, 1, 1, 0, 0,
// 0) is 0.
int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so utc(1997, 11, 21, ...) stores 97 and
    // 10.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC. mktime would apply the zone of the machine, and the expected
    // values would shift with it.
    return static_cast<int64_t>(timegm(&t));
}

// Each row goes through Rfc2047::decode alone, without header parsing. Some expected strings are
// cut in two before an 'e' or a 'b', because a \x escape swallows every hex digit that follows it:
// "\x9Fe" would be one escape, not a byte and a letter.
TEST(SummaryFields, EncodedWords) {
    const struct {
        // Header value as it arrives, which may hold raw 8-bit bytes.
        const char* raw;
        // Expected text in UTF-8, whatever charset the word named.
        const char* text;
    } kCases[] = {
        {"plain text", "plain text"},
        {"=?ISO-8859-1?Q?a?= b", "a b"},
        {"=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?b?=", "ab"},  // blanks between words vanish
        {"=?UTF-8?Q?a?=\t  =?UTF-8?Q?b?=", "ab"},
        {"=?utf-8?q?caf=C3=A9_au_lait?=", "caf\xC3\xA9 au lait"},
        {"=?UTF-8?B?4oKs?=", "\xE2\x82\xAC"},
        {"=?UTF-8?B?4oI=?= =?UTF-8?B?rA==?=", "\xE2\x82\xAC"},  // a character split across words
        {"=?utf-8?b?Z3LDvMOfZSA=?= =?utf-8?b?YXVz?=",
         "gr\xC3\xBC\xC3\x9F"
         "e aus"},  // padding inside
        {"=?iso-8859-15?q?=A4?=", "\xE2\x82\xAC"},
        {"=?windows-1251?b?z/Do4uXy?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"=?koi8-r?b?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"=?gb2312?b?1tDOxA==?=", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"=?utf-8*en?q?lang?=", "lang"},                           // RFC 2231 language
        {"Re:=?utf-8?q?glued?=", "Re:glued"},                      // glued to text, as real mail does
        {"=?utf-8?q?two words?=", "two words"},                    // blanks inside, wrong but common
        {"=?x-no-such-charset?q?abc?=", "abc"},                    // unknown charset: text kept
        {"=?x-no-such-charset?q?=E9t=E9?=", "\xC3\xA9t\xC3\xA9"},  // ... 8-bit read as Latin-1
        {"=?utf-8?q?bad=FFbyte?=",
         "bad\xEF\xBF\xBD"
         "byte"},                                // invalid UTF-8 becomes U+FFFD
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},  // no such encoding: left as it is
        {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
        {"=??q?abc?=", "=??q?abc?="},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                // raw UTF-8
        {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},  // raw 8-bit: Windows-1252
    };
    // The raw text is printed on failure, since EXPECT_EQ lets the loop go on and the row could
    // not be told otherwise.
    for (const auto& c : kCases) EXPECT_EQ(Rfc2047::decode(c.raw), c.text) << c.raw;
}

// The rows fix an order of choice: the display name, else a comment after the address, else the
// bare address. A group gives its own name and a list gives its first mailbox. Encoded words are
// decoded inside quotes too, and a source route before the address is dropped.
TEST(SummaryFields, SenderNames) {
    const struct {
        const char* header;
        // Expected name in UTF-8; empty only where the header is empty or blank.
        const char* name;
    } kCases[] = {
        {"John Doe <jdoe@example.org>", "John Doe"},
        {"\"Last, First\" <first.last@example.org>", "Last, First"},
        {"\"Joe \\\"Q\\\" Public\" <joe@example.com>", "Joe \"Q\" Public"},
        {"jdoe@example.org (John Doe)", "John Doe"},
        {"jdoe@example.org", "jdoe@example.org"},
        {"<jdoe@example.org>", "jdoe@example.org"},
        {"  <jdoe@example.org>  ", "jdoe@example.org"},
        {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", "Pete"},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", "Keld J\xC3\xB8rn Simonsen"},
        {"\"=?utf-8?q?J=C3=B6rg?= Schmidt\" <j@example.de>", "J\xC3\xB6rg Schmidt"},
        {"=?utf-8?q?A?= =?utf-8?q?B?= <ab@example.org>", "AB"},
        {"Team: alice@example.com, bob@example.com;", "Team"},
        {"undisclosed-recipients:;", "undisclosed-recipients"},
        {"Alice <alice@example.com>, Bob <bob@example.com>", "Alice"},
        {", Alice <alice@example.com>", "Alice"},
        {"MAILER DAEMON <>", "MAILER DAEMON"},
        {"<@route.example:user@example.org>", "user@example.org"},
        {"J\xF6rg <j@example.de>", "J\xC3\xB6rg"},  // raw Latin-1
        {"\"unterminated <x@example.org>", "unterminated <x@example.org>"},
        // A quoted local part keeps its quotes; words after the address are junk.
        {"\"john doe\"@example.org", "\"john doe\"@example.org"},
        {"<\"john doe\"@example.org>", "\"john doe\"@example.org"},
        {"\"john\".doe@example.org", "\"john\".doe@example.org"},
        {"jdoe@example.org junk", "jdoe@example.org"},
        {"jdoe@example.org junk@other.example", "jdoe@example.org"},
        {"jdoe @ example . org", "jdoe@example.org"},
        {"<jdoe@example.org> junk", "jdoe@example.org"},
        {"\"x y\"@example.org (X Y)", "X Y"},
        {"John Doe", "John Doe"},
        // Raw 8-bit bytes in an address: Windows-1252 unless they are UTF-8.
        {"<\xA7\xF5@example.tw>", "\xC2\xA7\xC3\xB5@example.tw"},
        {"j\xC3\xB6rg@example.de", "j\xC3\xB6rg@example.de"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(SenderName::of(c.header), c.name) << c.header;
}

// Local times are turned into UTC, so 09:55:06 -0600 becomes 15:55:06, and 23:32 -0330 becomes
// 03:02 on the next day. The weekday is not checked against the date: 1 Jan 2020 was a Wednesday,
// yet the rows that call it Monday must parse.
TEST(SummaryFields, Dates) {
    const struct {
        const char* text;
        // Expected UNIX seconds. A fraction of a second is dropped, a missing time means midnight,
        // and second 60 runs over into the next minute.
        int64_t when;
    } kCases[] = {
        {"Fri, 21 Nov 1997 09:55:06 -0600", utc(1997, 11, 21, 15, 55, 6)},
        {"Tue, 1 Jul 2003 10:52:37 +0200", utc(2003, 7, 1, 8, 52, 37)},
        {"21 Nov 97 09:55:06 GMT", utc(1997, 11, 21, 9, 55, 6)},    // two-digit year, no weekday
        {"Mon, 5 May 49 12:00 +0000", utc(2049, 5, 5, 12, 0, 0)},   // 00-49: 20xx, no seconds
        {"Mon, 5 May 50 12:00 +0000", utc(1950, 5, 5, 12, 0, 0)},   // 50-99: 19xx
        {"Mon, 5 May 103 12:00 +0000", utc(2003, 5, 5, 12, 0, 0)},  // three digits: +1900
        {"Sat, 04 Jan 2020 08:00:00 PDT", utc(2020, 1, 4, 15, 0, 0)},
        {"Sun, 31 Dec 2000 23:59:59 EST", utc(2001, 1, 1, 4, 59, 59)},
        {"Thu, 13 Feb 1969 23:32 -0330 (Newfoundland Time)", utc(1969, 2, 14, 3, 2, 0)},
        {"Wed Dec 31 19:00:00 EST 1969", utc(1970, 1, 1, 0, 0, 0)},  // date(1) style
        {"Mon,  1 Jan 2001 10:00:00 +0100 (CET)", utc(2001, 1, 1, 9, 0, 0)},
        {"  1  Jan   2001  10:00:00   +0100 ", utc(2001, 1, 1, 9, 0, 0)},
        {"Mon, 01 Jan 2020 10:00:00 MET DST", utc(2020, 1, 1, 8, 0, 0)},
        {"Mon, 01 Jan 2020 10:00:00 A", utc(2020, 1, 1, 10, 0, 0)},  // military: unknown
        {"Mon, 01 Jan 2020 10:00:00.250 +0100", utc(2020, 1, 1, 9, 0, 0)},
        {"2020-01-31T10:00:00+01:00", utc(2020, 1, 31, 9, 0, 0)},
        {"Mon, 1 Jan 2020", utc(2020, 1, 1, 0, 0, 0)},
        {"Thu, 29 Feb 2024 12:00:00 +0000", utc(2024, 2, 29, 12, 0, 0)},
        {"Fri, 31 Dec 1999 23:59:60 +0000", utc(2000, 1, 1, 0, 0, 0)},  // leap second
    };
    for (const auto& c : kCases) {
        // Set afresh for each row, so that a value from the row before cannot be mistaken for this
        // one's.
        int64_t t = 0;
        // The return value needs its own check: the row for 31 Dec 1969 19:00 EST expects 0, which
        // t holds even if nothing was parsed.
        EXPECT_TRUE(Rfc5322Date::parse(c.text, t)) << c.text;
        EXPECT_EQ(t, c.when) << c.text;
    }
    // Impossible or unreadable dates are not set.
    for (const char* bad :
         {"", "garbage", "Mon, 30 Feb 2020 10:00:00 +0000", "Fri, 29 Feb 2023 10:00 +0000",
          "Mon, 32 Jan 2020 10:00 +0000", "Mon, 1 Jan 2020 24:00:00 +0000", "Mon, 1 Jan 2020 10:60:00 +0000",
          "Mon, 1 Foo 2020 10:00 +0000", "1 Jan 1800 10:00 +0000", "1 Jan 12345 10:00 +0000", "1 Jan 2020 1:2:3:4:5:6",
          "99999999999999999999 Jan 2020", "(an unclosed comment 1 Jan 2020"}) {
        int64_t t = 0;
        // Only the refusal is checked, not what t holds afterwards. Hour 24 and minute 60 are
        // refused although second 60 is accepted above, and 29 Feb is refused for 2023 but
        // accepted for 2024.
        EXPECT_FALSE(Rfc5322Date::parse(bad, t)) << bad;
    }
}

// Which header gives ReceivedTime, and the sender of the whole message.
TEST(SummaryFields, ReceivedTimeAndSenderFromHeaders) {
    // Stands for the file's time. It is expected as receivedTime when no header date can be read,
    // and as lastModificationTime in every row.
    const int64_t mtime = utc(2021, 6, 1, 12, 0, 0);
    const struct {
        const char* message;
        // The first Received header with a readable date wins, then Date, then mtime. In the first
        // row 10:00 +0100 gives 09:00 UTC, although a later Received and the Date header hold
        // other times.
        int64_t received;
        const char* sender;
        // Tells whether a From or Sender header exists, not whether it names anybody: an empty
        // From gives an empty name and still true.
        bool hasSender;
    } kCases[] = {
        {"Received: by b; Tue, 15 Mar 2022 10:00:00 +0100\n"
         "Received: from a (x; y) by b;\n\tTue, 15 Mar 2022 08:59:30 +0000\n"
         "From: Al <al@example.org>\nDate: Mon, 14 Mar 2022 23:00:00 -0500\n\nbody\n",
         utc(2022, 3, 15, 9, 0, 0), "Al", true},
        {"Received: from a by b (no date here)\nReceived: by c; 2 Mar 2022 10:00 +0000\n"
         "Date: 1 Mar 2022 10:00 +0000\n\n",
         utc(2022, 3, 2, 10, 0, 0), "", false},
        // The author, not the list that sent it on.
        {"Date: Mon, 14 Mar 2022 23:00:00 -0500\r\nFrom: a@example.org\r\nSender: Bot <b@example.org>\r\n\r\n",
         utc(2022, 3, 15, 4, 0, 0), "a@example.org", true},
        {"Sender: list-admin@example.org\nFrom: Ann Author <ann@example.org>\n\n", mtime, "Ann Author", true},
        {"Sender: Bot <b@example.org>\n\n", mtime, "Bot", true},
        {"From:\nSender: Bot <b@example.org>\n\n", mtime, "Bot", true},  // a From that names nobody
        {"Date: not a date\nFrom:\n\n", mtime, "", true},
        {"Sender: <>\nFrom: Al <al@example.org>\n\n", mtime, "Al", true},
        {"From nobody Mon Jan  1 00:00:00 2001\nFrom: Al <al@example.org>\n\n", mtime, "Al", true},  // mbox line
        {"", mtime, "", false},
    };
    for (const auto& c : kCases) {
        // ParseSummary takes a pointer and a length, so the literal is put into a string that
        // knows its size.
        const std::string m = c.message;
        const ItemSummary s = ParseSummary(m.data(), m.size(), mtime);
        // Even the empty message counts as readable; it just has nothing but mtime to show.
        EXPECT_TRUE(s.readable);
        EXPECT_EQ(UnixFromDate(s.receivedTime), c.received) << m;
        EXPECT_EQ(s.senderName, c.sender) << m;
        EXPECT_EQ(s.hasSender, c.hasSender) << m;
        EXPECT_EQ(UnixFromDate(s.lastModificationTime), mtime) << m;
        // Mail has no end date, and the unset value is compared as stored, without going through
        // UnixFromDate.
        EXPECT_EQ(s.end, kNoDate);
    }
}

TEST(SummaryFields, SubjectIsUnfoldedAndOneLine) {
    using namespace std::string_literals;
    // The s suffix keeps the text after the embedded NUL, where a plain literal turned into a
    // string would stop.
    const std::string m =
        "Subject: =?utf-8?q?first?=\r\n =?utf-8?q?_second?=\r\n\tthird\x01 and\x00 nul\r\nSubject: ignored\r\n\r\n"s;
    const ItemSummary s = ParseSummary(m.data(), m.size(), 0);
    // The fold between the two encoded words vanishes, and the blank before "second" comes from
    // the underscore. The tab of the next fold becomes one blank. The control byte 0x01 becomes a
    // blank beside the real one, hence two blanks, while the NUL leaves nothing. The second
    // Subject header has no effect.
    EXPECT_EQ(s.subject, "first second third  and nul");
}

}  // namespace
