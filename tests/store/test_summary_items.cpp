// Item classes, calendar dates and bodies of non-mail items.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "base/AppError.h"
#include "store/maildir/ItemSummary.h"

using namespace quillon;
using namespace quillon::maildir;

namespace {

// File time given to every summary here. A date that equals it in a result came from the file and
// not from the item.
constexpr int64_t kMtime = 1600000000;

// UNIX seconds for a UTC date with the month from 1 to 12; timegm keeps the zone of the machine
// out of it.
int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<int64_t>(timegm(&t));
}

// Summarises a message held in memory, with the fixed file time.
ItemSummary parse(const std::string& m) { return ParseSummary(m.data(), m.size(), kMtime); }

// Builds a calendar with one component. An empty method leaves the METHOD line out. The extra text
// must consist of whole lines ending in CRLF, because the END line follows it directly. Each
// result carries the summary "Planning" and a DTSTAMP of 1 Jan 2024, which later tests count on.
std::string calendar(const std::string& method, const std::string& component, const std::string& extra) {
    std::string c = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    if (!method.empty()) c += "METHOD:" + method + "\r\n";
    c += "BEGIN:" + component + "\r\nUID:1@test\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Planning\r\n" + extra +
         "END:" + component + "\r\nEND:VCALENDAR\r\n";
    return c;
}

// An Outlook-style invitation: the calendar part inside multipart/alternative.
std::string invitation(const std::string& cal, const std::string& calHeaders = "") {
    // The calendar part's Content-Type always says REQUEST, whatever METHOD the calendar itself
    // holds. The extra headers must end in a newline: they come right after that line, and the
    // "\n" behind them makes the blank line that ends the part's header.
    return "From: Org <org@example.com>\nSubject: Invitation\nMIME-Version: 1.0\n"
           "Content-Type: multipart/alternative; boundary=\"b1\"\n\n"
           "--b1\nContent-Type: text/plain; charset=utf-8\n\nJoin us\n"
           "--b1\nContent-Type: text/html\n\n<p>Join us</p>\n"
           "--b1\nContent-Type: text/calendar; charset=utf-8; method=REQUEST\n" +
           calHeaders + "\n" + cal + "\n--b1--\n";
}

// Where the calendar has a METHOD, it outranks the Content-Type: the cancel row gives 54 although
// its part says method=REQUEST. With no calendar to read, the Content-Type decides and gives 53.
// For replies, PARTSTAT picks 55, 56 or 57, or 50 or 51 for a task. A calendar that is attached,
// or that stands behind another part of a mixed mail, leaves the item at 43, while one in a
// leading multipart/alternative counts.
TEST(SummaryItems, Classes) {
    // A whole content line with its CRLF, as calendar() needs it.
    const std::string accepted = "ATTENDEE;PARTSTAT=ACCEPTED:mailto:a@example.com\r\n";
    const struct {
        // Names the row in a failure, as the messages are too long to print.
        const char* what;
        // A std::string and not a literal, since many rows are put together by calendar() and
        // invitation().
        std::string message;
        // Expected item class. A published event is 26 on its own but 53 under the calendarmessage
        // content class. The base64 row expects 54 although its Content-Type says REQUEST, so the
        // body must be decoded first.
        int32_t cls;
    } kCases[] = {
        {"plain mail", "Subject: hi\n\nbody\n", 43},
        {"kolab event", "X-Kolab-Type: application/x-vnd.kolab.event\n\n", 26},
        {"kolab contact", "X-Kolab-Type: application/x-vnd.kolab.contact\n\n", 40},
        {"kolab task", "X-Kolab-Type: application/x-vnd.kolab.task\n\n", 48},
        {"kolab journal", "X-Kolab-Type: application/x-vnd.kolab.journal\n\n", 42},
        {"kolab note", "X-Kolab-Type: APPLICATION/X-VND.KOLAB.NOTE\n\n", 44},
        {"kolab list", "X-Kolab-Type: application/x-vnd.kolab.distribution-list\n\n", 69},
        {"kolab 3 list", "X-Kolab-Type: application/x-vnd.kolab.contact.distlist\n\n", 69},
        {"apple note", "X-Uniform-Type-Identifier: com.apple.mail-note\nContent-Type: text/html\n\n<p>x</p>", 44},
        {"vcard", "Content-Type: text/vcard\n\nBEGIN:VCARD\nFN:A\nEND:VCARD\n", 40},
        {"x-vcard", "Content-Type: text/x-vcard\n\nBEGIN:VCARD\nFN:A\nEND:VCARD\n", 40},
        {"request in alternative", invitation(calendar("REQUEST", "VEVENT", "")), 53},
        {"cancel", invitation(calendar("CANCEL", "VEVENT", "")), 54},
        {"reply accepted", invitation(calendar("REPLY", "VEVENT", accepted)), 55},
        {"reply declined", invitation(calendar("REPLY", "VEVENT", "ATTENDEE;PARTSTAT=DECLINED:mailto:a@x\r\n")), 56},
        {"reply tentative", invitation(calendar("REPLY", "VEVENT", "ATTENDEE;PARTSTAT=TENTATIVE:mailto:a@x\r\n")), 57},
        {"task request", invitation(calendar("REQUEST", "VTODO", "")), 49},
        {"task accepted", invitation(calendar("REPLY", "VTODO", accepted)), 50},
        {"task declined", invitation(calendar("REPLY", "VTODO", "ATTENDEE;PARTSTAT=DECLINED:mailto:a@x\r\n")), 51},
        {"task cancelled", invitation(calendar("CANCEL", "VTODO", "")), 52},
        {"published event", "Content-Type: text/calendar\n\n" + calendar("PUBLISH", "VEVENT", ""), 26},
        {"bare event", "Content-Type: text/calendar\n\n" + calendar("", "VEVENT", ""), 26},
        {"bare task", "Content-Type: text/calendar\n\n" + calendar("", "VTODO", ""), 48},
        {"journal", "Content-Type: text/calendar\n\n" + calendar("", "VJOURNAL", ""), 42},
        {"base64 calendar part",
         invitation("QkVHSU46VkNBTEVOREFSDQpNRVRIT0Q6Q0FOQ0VMDQpCRUdJTjpWRVZFTlQNClVJRDox"
                    "DQpFTkQ6VkVWRU5UDQpFTkQ6VkNBTEVOREFSDQo=",
                    "Content-Transfer-Encoding: base64\n"),
         54},
        {"method only in Content-Type", invitation("not a calendar"), 53},
        {"calendarmessage without a part",
         "Content-Class: urn:content-classes:calendarmessage\nContent-Type: text/plain\n\nx", 53},
        {"published event in calendarmessage",
         "Content-Class: urn:content-classes:calendarmessage\nContent-Type: text/calendar\n\n" +
             calendar("PUBLISH", "VEVENT", ""),
         53},
        {"event file attached to a mail",
         "Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nsee file\n"
         "--x\nContent-Type: text/calendar\nContent-Disposition: attachment; filename=a.ics\n\n" +
             calendar("PUBLISH", "VEVENT", "") + "--x--\n",
         43},
        {"calendar behind an attachment",
         "Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: image/png\n\nPNG\n"
         "--x\nContent-Type: text/calendar; method=REQUEST\n\n" +
             calendar("REQUEST", "VEVENT", "") + "--x--\n",
         43},
        {"calendar in a nested multipart",
         "Content-Type: multipart/mixed; boundary=outer\n\n--outer\n"
         "Content-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/plain\n\nx\n"
         "--inner\nContent-Type: text/calendar\n\n" +
             calendar("CANCEL", "VEVENT", "") +
             "--inner--\n--outer\nContent-Type: application/pdf\n\n%PDF\n--outer--\n",
         54},
        {"boundary look-alike in text",
         "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\n--bx\n"
         "Content-Type: text/calendar\n\n" +
             calendar("REQUEST", "VEVENT", "") + "--b--\n",
         43},
    };
    for (const auto& c : kCases) EXPECT_EQ(parse(c.message).itemClass, c.cls) << c.what;
}

// Checks which calendar property feeds which date of the summary, one item at a time; s is
// replaced before each group of checks.
TEST(SummaryItems, CalendarDates) {
    // A zone with its own rules: +0100 from the last Sunday of October and +0200 from the last
    // Sunday of March. Its DTSTART lines stand before the event's and must not be taken for it.
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    // There is no DTEND, so the end has to be worked out: 10:00 at +0200 is 08:00 UTC, and 1 h 30
    // min more gives 09:30.
    const std::string event = "Content-Type: text/calendar\n\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zone +
                              "BEGIN:VEVENT\r\nUID:1\r\nDTSTAMP:20240701T000000Z\r\n"
                              "DTSTART;TZID=W. Europe Standard Time:20240715T100000\r\nDURATION:PT1H30M\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n";
    ItemSummary s = parse(event);
    EXPECT_EQ(UnixFromDate(s.end), utc(2024, 7, 15, 9, 30, 0));                 // +0200 in July, plus the duration
    EXPECT_EQ(UnixFromDate(s.lastModificationTime), utc(2024, 7, 1, 0, 0, 0));  // DTSTAMP
    // An event has no due date, so the field stays unset.
    EXPECT_EQ(s.dueDate, kNoDate);
    // The start of the event does not count as a time of receipt. With no Received or Date header,
    // the file time is used.
    EXPECT_EQ(UnixFromDate(s.receivedTime), kMtime);

    // With DTEND present the end is taken from it, and no duration is needed.
    s = parse("Content-Type: text/calendar\n\n" + calendar("", "VEVENT",
                                                           "DTSTART:20240110T080000Z\r\nDTEND:20240110T093000Z\r\n"
                                                           "LAST-MODIFIED:20240105T120000Z\r\n"));
    EXPECT_EQ(UnixFromDate(s.end), utc(2024, 1, 10, 9, 30, 0));
    // LAST-MODIFIED goes before the DTSTAMP of 1 Jan that calendar() always writes.
    EXPECT_EQ(UnixFromDate(s.lastModificationTime), utc(2024, 1, 5, 12, 0, 0));

    s = parse("Content-Type: text/calendar\n\n" + calendar("", "VEVENT", "DTSTART;VALUE=DATE:20240110\r\n"));
    // The end is the start day itself at midnight UTC, not the day after.
    EXPECT_EQ(UnixFromDate(s.end), utc(2024, 1, 10, 0, 0, 0));  // all day, no end

    // The three dates lie on three different days, so a mix-up between the properties would show.
    s = parse("Content-Type: text/calendar\n\n" + calendar("", "VTODO",
                                                           "DUE:20240310T120000Z\r\nCOMPLETED:20240309T080000Z\r\n"
                                                           "LAST-MODIFIED:20240308T070000Z\r\n"));
    EXPECT_EQ(s.itemClass, 48);
    EXPECT_EQ(UnixFromDate(s.dueDate), utc(2024, 3, 10, 12, 0, 0));
    EXPECT_EQ(UnixFromDate(s.dateCompleted), utc(2024, 3, 9, 8, 0, 0));
    EXPECT_EQ(UnixFromDate(s.lastModificationTime), utc(2024, 3, 8, 7, 0, 0));
    // A task has a due date but no end, even when it is completed.
    EXPECT_EQ(s.end, kNoDate);

    // Month 13, day 40 and hour 99 must be refused, not carried over into a later date.
    s = parse("Content-Type: text/calendar\n\n" + calendar("", "VTODO", "DUE:20241340T990000Z\r\n"));
    EXPECT_EQ(s.dueDate, kNoDate);  // impossible date: not set

    // Items whose dates sit in a Kolab XML part: dated by the file.
    for (const char* type : {"event", "journal"}) {
        // The body holds no readable date, so the end can only come from the file time.
        s = parse(std::string("X-Kolab-Type: application/x-vnd.kolab.") + type + "\n\n<xml/>\n");
        EXPECT_EQ(UnixFromDate(s.end), kMtime) << type;
    }
}

// The message's own Subject goes before the calendar's SUMMARY. An invitation takes its body from
// DESCRIPTION and, without one, from its first text part. A contact uses FN and, if that is
// missing, builds the name from N with the given name first: "Müller;Hans" becomes "Hans Müller".
TEST(SummaryItems, SubjectsAndBodies) {
    const struct {
        const char* what;
        std::string message;
        // Expected subject in UTF-8, also where the source is ISO-8859-1.
        const char* subject;
        // Expected body; empty means none is kept, as for plain mail. In the NOTE row unfolding
        // removes the line break and one blank, and the second blank stays to part "the" from
        // "fair". In the quoted-printable row the '=' at the line end joins both halves of the
        // word. In the HTML row the style text goes, and each div starts a new line.
        const char* body;
    } kCases[] = {
        {"mail keeps no body", "Subject: s\nFrom: a@b\n\nhello\n", "s", ""},
        {"calendar summary and description",
         "Content-Type: text/calendar\n\n" + calendar("", "VEVENT", "DESCRIPTION:Room 4\\, floor 2\r\n"), "Planning",
         "Room 4, floor 2"},
        {"mail subject wins over the summary",
         "Subject: Team meeting\nContent-Type: text/calendar\n\n" + calendar("", "VEVENT", ""), "Team meeting", ""},
        {"invitation body from DESCRIPTION",
         invitation(calendar("REQUEST", "VEVENT", "DESCRIPTION:Agenda attached\r\n")), "Invitation", "Agenda attached"},
        {"invitation without DESCRIPTION: first text part", invitation(calendar("REQUEST", "VEVENT", "")), "Invitation",
         "Join us"},
        {"contact: FN and NOTE",
         "Content-Type: text/vcard\n\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
         "NOTE:Met at the\r\n  fair\\nin May\r\nEND:VCARD\r\n",
         "Jane Doe", "Met at the fair\nin May"},
        {"vCard 2.1 quoted-printable",
         "Content-Type: text/x-vcard\n\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xFCller;Hans\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Gr=FC=\r\n=DFe\r\nEND:VCARD\r\n",
         "Hans M\xC3\xBCller",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"apple note: html reduced to text",
         "Subject: Shopping\nX-Uniform-Type-Identifier: com.apple.mail-note\n"
         "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
         "<html><head><style>p{}</style></head><body><div>Milk &amp; eggs</div><div>Caf=C3=A9</div></body></html>",
         "Shopping", "Milk & eggs\nCaf\xC3\xA9"},
        {"kolab object: first text part",
         "Subject: 1234\nX-Kolab-Type: application/x-vnd.kolab.note\n"
         "Content-Type: multipart/mixed; boundary=\"=_k\"\n\n--=_k\nContent-Type: text/plain; charset=us-ascii\n"
         "Content-Transfer-Encoding: base64\n\nVGhpcyBpcyBhIEtvbGFiIG9iamVjdC4=\n--=_k\n"
         "Content-Type: application/x-vnd.kolab.note\n\n<note/>\n--=_k--\n",
         "1234", "This is a Kolab object."},
    };
    // Subject and body are checked separately, so one failure does not hide the other.
    for (const auto& c : kCases) {
        const ItemSummary s = parse(c.message);
        EXPECT_EQ(s.subject, c.subject) << c.what;
        EXPECT_EQ(s.body, c.body) << c.what;
    }
}

// Reads real files, so that reading in pieces is tested as well as parsing.
TEST(SummaryItems, FileReading) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("quillon-items-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A header longer than the first read, and an invitation whose calendar
    // part lies beyond it.
    std::string longHeader = "Subject: long\n";
    // Each line is 53 to 56 bytes long, so the 2000 lines put about 110 KB before the From header.
    for (int i = 0; i < 2000; ++i) longHeader += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'x') + "\n";
    // From comes last, so the sender "Late" is found only if the whole header is read.
    longHeader += "From: Late <late@example.org>\n\n";
    // Fills the HTML part, pushing the calendar part more than 40000 bytes into the file.
    std::string bigText(40000, 'a');
    const std::string lateCalendar =
        "Subject: late\nContent-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n" + bigText +
        "\n--b\nContent-Type: text/calendar\n\n" + calendar("REQUEST", "VEVENT", "") + "--b--\n";
    const struct {
        const char* name;
        std::string content;
        int32_t cls;
        // Empty for the late calendar, which has neither From nor Sender.
        const char* sender;
    } kFiles[] = {
        {"long-header", longHeader, 43, "Late"},
        {"late-calendar", lateCalendar, 53, ""},
    };
    for (const auto& f : kFiles) {
        const fs::path p = dir / f.name;
        // The stream is a temporary that is destroyed at the end of this statement, so the content
        // is flushed and the file closed before ReadSummary opens it. Binary mode keeps the line
        // ends as written.
        std::ofstream(p, std::ios::binary) << f.content;
        const ItemSummary s = ReadSummary(p.string(), kMtime);
        EXPECT_TRUE(s.readable) << f.name;
        EXPECT_EQ(s.itemClass, f.cls) << f.name;
        EXPECT_EQ(s.senderName, f.sender) << f.name;
        // The same bytes parsed from memory must give the same class as the file, wherever the
        // reading stopped.
        const ItemSummary inMemory = parse(f.content);
        EXPECT_EQ(inMemory.itemClass, s.itemClass) << f.name;
    }
    // A missing file is reported through the readable flag and not by an exception, unlike in
    // ReadBody below.
    EXPECT_FALSE(ReadSummary((dir / "missing").string(), kMtime).readable);
    EXPECT_FALSE(ReadSummary(dir.string(), kMtime).readable);  // a directory cannot be read
    const fs::path body = dir / "body";
    // The HTML part comes first, yet the plain text part is expected. Its bytes FC and DF are
    // ISO-8859-1 and come back as the UTF-8 pairs C3 BC and C3 9F.
    std::ofstream(body, std::ios::binary)
        << "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>Hi <b>there</b></p>\n"
           "--b\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
           "Gr=FC=DFe\n--b--\n";
    EXPECT_EQ(ReadBody(body.string()),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    // ReadBody has no flag to report a failure, so it throws. The cast to void drops the result on
    // purpose.
    EXPECT_THROW((void)ReadBody((dir / "missing").string()), AppError);
    // Reached after failed checks too, since the EXPECT macros do not leave the test.
    fs::remove_all(dir);
}

}  // namespace
