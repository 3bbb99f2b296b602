// The message as the viewer shows it, read by the store's body reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "store/maildir/MessageBody.h"
#include "testkit/TempDir.h"

using namespace quillon;
using namespace quillon::maildir;
namespace fs = std::filesystem;

namespace {

using testkit::TempDir;

// One raw message, with a text its shown body must contain and one it must not.
struct ViewCase {
    const char* name;
    const char* message;
    const char* bodyHas;
    const char* bodyLacks;
};

class ViewerText : public ::testing::TestWithParam<ViewCase> {};

// Reads the same file by path and through a directory descriptor and expects equal results. The
// headers must come out decoded, with "\n" line ends: "Gr=C3=BC=C3=9Fe" becomes "Grüße".
TEST_P(ViewerText, ShowsHeadersAndTheTextBody) {
    TempDir d;
    const std::string file = d.write("m", GetParam().message);
    const auto t = ReadMessageText(file);
    EXPECT_NE(t.headers.find("From: Anna <anna@example.org>\n"), std::string::npos) << t.headers;
    EXPECT_NE(t.headers.find("Subject: Grüße\n"), std::string::npos) << t.headers;
    EXPECT_NE(t.body.find(GetParam().bodyHas), std::string::npos) << t.body;
    EXPECT_EQ(t.body.find(GetParam().bodyLacks), std::string::npos) << t.body;
    // The same through the directory the store hands over (its paths can be too long to open).
    const int dir = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops here on failure, so that no invalid descriptor reaches the reader or close.
    ASSERT_GE(dir, 0);
    const auto at = ReadMessageTextAt(dir, "m");
    ::close(dir);
    EXPECT_EQ(at.headers, t.headers);
    EXPECT_EQ(at.body, t.body);
}

// The plain body must show no markup. The HTML body must lose its tags but keep the words
// together, and its image address must not appear. In the last message the HTML part comes first,
// so simply taking the first part would fail.
INSTANTIATE_TEST_SUITE_P(
    Store, ViewerText,
    ::testing::Values(
        ViewCase{"Plain",
                 "From: Anna <anna@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\r\nHello there\r\n",
                 "Hello there", "<"},
        ViewCase{"HtmlOnlyAsText",
                 "From: Anna <anna@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: text/html; charset=utf-8\r\n\r\n"
                 "<html><body><p>Hello <b>there</b></p><img src=\"http://tracker.example/x.png\"></body></html>\r\n",
                 "Hello there", "tracker"},
        ViewCase{"AlternativePrefersPlain",
                 "From: Anna <anna@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/alternative; boundary=XX\r\n\r\n--XX\r\n"
                 "Content-Type: text/html\r\n\r\n<p>html part</p>\r\n--XX\r\n"
                 "Content-Type: text/plain\r\n\r\nplain part\r\n--XX--\r\n",
                 "plain part", "html part"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageText, MissingFileIsAnError) {
    EXPECT_THROW((void)ReadMessageText("/nonexistent/quillon/message"), AppError);
}

// A message name that is a link to a named pipe is refused at once: opening
// it the plain way waits for a writer for ever.
TEST(MessageText, LinkToAPipeIsAnErrorNotAHang) {
    TempDir d;
    const fs::path fifo = d.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, d.path / "m");
    // Written by the reader thread and polled by this one, hence atomic.
    std::atomic<bool> done{false};
    // The read gets its own thread so that a hang can be noticed instead of stopping the whole
    // test run. EXPECT_THROW also catches exceptions of other types, so done is set whenever the
    // read ends at all.
    std::thread t([&] {
        EXPECT_THROW((void)ReadMessageText((d.path / "m").string()), AppError);
        done = true;
    });
    // Waits at most 2000 times 10 ms, about 20 seconds, and leaves as soon as the reader is done.
    for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load()) << "the reader waited on the pipe";
    while (!done) {  // let a blocked reader go
        // A non-blocking open for writing succeeds only while the pipe has a reader; otherwise it
        // fails at once and the loop tries again. Opening and closing the write end wakes a
        // blocked reader and gives it end of file.
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Must come after the loop above: joining a reader still stuck on the pipe would never return.
    t.join();
}

// One calendar message and the pieces its event text must show.
struct EventCase {
    const char* name;
    const char* message;
    std::vector<std::string> lines;  // in this order in the event text
};

class ViewerEvent : public ::testing::TestWithParam<EventCase> {};

// An appointment or meeting request shows when, where and what.
TEST_P(ViewerEvent, ShowsStartEndLocationAndDescription) {
    TempDir d;
    const auto t = ReadMessageText(d.write("m", GetParam().message));
    // Each search starts behind the previous match, so the pieces must appear in the listed order
    // and cannot overlap.
    size_t at = 0;
    for (const std::string& l : GetParam().lines) {
        const size_t found = t.event.find(l, at);
        // Has to end the test on a miss, because the next line would otherwise compute a position
        // from npos.
        ASSERT_NE(found, std::string::npos) << l << " in\n" << t.event;
        at = found + l.size();
    }
    // A calendar part without an attachment disposition is shown as the event and not listed a
    // second time as a file.
    EXPECT_TRUE(t.attachments.empty());
}

// Times stay in the zone they were written in, with its name behind them. Without DTEND the end is
// computed: 08:00 UTC plus PT1H30M gives 09:30 UTC. All-day dates appear as written, so a one-day
// event on 1 January shows its exclusive end, 2 January. The doubled backslash in DESCRIPTION puts
// iCalendar's own \n escape into the message, which must become a real line break.
INSTANTIATE_TEST_SUITE_P(
    Store, ViewerEvent,
    ::testing::Values(
        EventCase{"AppointmentInAZone",
                  "From: Anna <anna@example.org>\r\nSubject: Weekly sync\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: text/calendar; charset=utf-8\r\n\r\n"
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:1@t\r\n"
                  "DTSTAMP:20240101T090000Z\r\nDTSTART;TZID=Europe/Berlin:20240304T100000\r\n"
                  "DTEND;TZID=Europe/Berlin:20240304T113000\r\nSUMMARY:Weekly sync\r\n"
                  "LOCATION:Raum Spree\r\nDESCRIPTION:Agenda:\\n1. Status\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                  {"Start: 2024-03-04 10:00 (Europe/Berlin)", "End: 2024-03-04 11:30 (Europe/Berlin)",
                   "Location: Raum Spree", "Agenda:\n1. Status"}},
        EventCase{"MeetingRequestWithDurationBesideText",
                  "From: Anna <anna@example.org>\r\nSubject: Kick-off\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/alternative; boundary=B\r\n\r\n--B\r\n"
                  "Content-Type: text/plain\r\n\r\nYou are invited.\r\n--B\r\n"
                  "Content-Type: text/calendar; method=REQUEST\r\n\r\n"
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\n"
                  "UID:2@t\r\nDTSTAMP:20240101T090000Z\r\nDTSTART:20240510T080000Z\r\nDURATION:PT1H30M\r\n"
                  "SUMMARY:Kick-off\r\nLOCATION:Online\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n--B--\r\n",
                  {"Start: 2024-05-10 08:00 UTC", "End: 2024-05-10 09:30 UTC", "Location: Online"}},
        EventCase{"AllDay",
                  "From: a@b\r\nSubject: Holiday\r\nContent-Type: text/calendar\r\n\r\n"
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:3@t\r\n"
                  "DTSTAMP:20240101T090000Z\r\nDTSTART;VALUE=DATE:20240101\r\nDTEND;VALUE=DATE:20240102\r\n"
                  "SUMMARY:Holiday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                  {"Start: 2024-01-01 (all day)", "End: 2024-01-02 (all day)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Attachments are listed by name, type and size; none is opened.
TEST(MessageText, ListsAttachmentsByNameTypeAndSize) {
    TempDir d;
    // Three parts are marked as attachments and one is plain body text. The second has its file
    // name on a folded header line, in the percent-encoded form that carries a character set.
    const std::string m =
        "From: a@b\r\nSubject: Files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=M\r\n\r\n"
        "--M\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
        "--M\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfs\r\n"
        "--M\r\nContent-Type: application/x-sh\r\nContent-Disposition: attachment;\r\n"
        " filename*=UTF-8''gr%C3%BC%C3%9Fe.sh\r\n\r\nrm -rf /tmp/never-run\r\n"
        "--M\r\nContent-Type: text/calendar\r\nContent-Disposition: attachment; filename=\"invite.ics\"\r\n\r\n"
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:4@t\r\n"
        "DTSTAMP:20240101T090000Z\r\nDTSTART:20240201T120000Z\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
        "--M--\r\n";
    const auto t = ReadMessageText(d.write("m", m));
    EXPECT_NE(t.body.find("See the files."), std::string::npos);
    // Must hold before the list is indexed. The text part is the body and does not count.
    ASSERT_EQ(t.attachments.size(), 3u);
    EXPECT_EQ(t.attachments[0].name, "report.pdf");
    EXPECT_EQ(t.attachments[0].type, "application/pdf");
    // The size is that of the decoded content: 16 base64 characters without padding make 12 bytes.
    EXPECT_EQ(t.attachments[0].size, 12);
    EXPECT_EQ(t.attachments[1].name, "grüße.sh");
    EXPECT_EQ(t.attachments[1].type, "application/x-sh");
    EXPECT_EQ(t.attachments[2].name, "invite.ics");
    // Marked as an attachment, the invitation is listed as a file and still fills the event text.
    EXPECT_NE(t.event.find("Start: 2024-02-01 12:00 UTC"), std::string::npos) << t.event;
}

}  // namespace
