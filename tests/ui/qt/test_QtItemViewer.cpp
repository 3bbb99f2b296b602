/*
 * Exercises the message window and the choice of store roots. The viewer tests write a message to
 * a temporary file, read it into a MessageText, pass that to ShowMessage and then examine the
 * result through lastWindow, finding the widgets by their object names. The store root test steers
 * StoreRoots through HOME and MAILDIR, which EnvVar guards put back when their scope ends.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "qt/QtItemViewer.h"
#include "store/StoreRoots.h"
#include "store/maildir/MessageBody.h"
#include "testkit/TempDir.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

using testkit::TempDir;

TEST(QtItemViewer, WindowIsReadOnly) {
    TempDir d;
    ui::qt::QtItemViewer v;
    v.ShowMessage(maildir::ReadMessageText(d.write("m", "From: a@b\r\nSubject: S\r\n\r\nBody text\r\n")));
    ASSERT_TRUE(v.lastWindow);
    auto* body = v.lastWindow->findChild<QPlainTextEdit*>("body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isReadOnly());
    // The raw body ends in a line break, so the text is trimmed before it is compared.
    EXPECT_EQ(body->toPlainText().trimmed(), "Body text");
    v.lastWindow->close();
}

// Attachments are listed by name, type and size; none is opened.
TEST(QtItemViewer, ListsAttachmentsByNameTypeAndSize) {
    TempDir d;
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
    const MessageText t = maildir::ReadMessageText(d.write("m", m));
    // The message has four parts, but the leading text/plain one is the body, which leaves three
    // attachments.
    ASSERT_EQ(t.attachments.size(), 3u);
    // The size is that of the decoded data: 16 base64 characters without padding give 16 / 4 * 3 =
    // 12 bytes.
    EXPECT_EQ(ui::qt::QtItemViewer::AttachmentLine(t.attachments[0]), "report.pdf (application/pdf, 12 bytes)");

    ui::qt::QtItemViewer v;
    v.ShowMessage(t);
    ASSERT_TRUE(v.lastWindow);
    auto* list = v.lastWindow->findChild<QPlainTextEdit*>("attachments");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isReadOnly());
    EXPECT_TRUE(list->toPlainText().contains("report.pdf (application/pdf, 12 bytes)"));
    v.lastWindow->close();
}

// Restores an environment variable when it goes.
struct EnvVar {
    std::string name;
    // Empty when the variable was not set at all, which differs from being set to "".
    std::optional<std::string> old;
    EnvVar(std::string n, const char* value) : name(std::move(n)) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change to the variable.
        if (const char* o = std::getenv(name.c_str())) old = o;
        // A null value removes the variable; "" keeps it set but empty.
        if (value) ::setenv(name.c_str(), value, 1);
        else ::unsetenv(name.c_str());
    }
    ~EnvVar() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

TEST(StoreRoots, ArgumentsThenMaildirThenHomeMaildirThenNone) {
    TempDir home;
    const std::string homeMaildir = (home.path / "Maildir").string();
    EnvVar h("HOME", home.path.c_str());
    {
        // Lives only in this block, so MAILDIR has its former value again before the next guard
        // saves it.
        EnvVar m("MAILDIR", "/srv/mail/anna");
        EXPECT_EQ(app::StoreRoots({"/a", "/b"}), (std::vector<std::string>{"/a", "/b"}));
        EXPECT_EQ(app::StoreRoots({}), std::vector<std::string>{"/srv/mail/anna"});
    }
    // An empty MAILDIR counts as none: the result is an empty list, not a list holding "".
    EnvVar m("MAILDIR", "");
    EXPECT_TRUE(app::StoreRoots({}).empty());  // no ~/Maildir yet
    home.write("Maildir", "not a folder");
    EXPECT_TRUE(app::StoreRoots({}).empty());
    // The plain file has to go first, since create_directory fails on a path that exists and is
    // not a folder.
    fs::remove(homeMaildir);
    fs::create_directory(homeMaildir);
    EXPECT_EQ(app::StoreRoots({}), std::vector<std::string>{homeMaildir});
}

}  // namespace
