// A Maildir kept in step with a real IMAP server by a real sync tool: a
// Dovecot started here on 127.0.0.1 as an ordinary user, mbsync (isync) and
// offlineimap. Each case syncs, runs the program through the driver, syncs
// again and then asks the server over IMAP what it holds.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MaildirCase.h"

namespace fs = std::filesystem;
using quillon::testkit::MaildirCase;

namespace {

const char* const kDovecot = "/usr/sbin/dovecot";
const char* const kMbsync = "/usr/bin/mbsync";
const char* const kOfflineImap = "/usr/bin/offlineimap";
const char* const kUser = "tester";
const char* const kPass = "test-only-secret";

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// A plain IMAP client, just enough to ask the server what it holds.
class Imap {
public:
    explicit Imap(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        (void)Line();  // greeting
    }
    ~Imap() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool ok() const { return fd_ >= 0; }

    // Sends one command; the untagged lines of the answer, and whether it
    // ended in OK.
    std::vector<std::string> Command(const std::string& text, bool* okOut = nullptr) {
        const std::string tag = "a" + std::to_string(++n_);
        Send(tag + " " + text + "\r\n");
        std::vector<std::string> lines;
        for (;;) {
            std::string l = Line();
            if (l.empty() && fd_ < 0) break;
            if (l.compare(0, tag.size() + 1, tag + " ") == 0) {
                if (okOut) *okOut = l.compare(tag.size() + 1, 2, "OK") == 0;
                break;
            }
            lines.push_back(l);
        }
        return lines;
    }
    // Appends a message with flags (LITERAL+, which Dovecot has).
    bool Append(const std::string& box, const std::string& flags, const std::string& msg) {
        bool ok = false;
        Command("APPEND \"" + box + "\" (" + flags + ") {" + std::to_string(msg.size()) + "+}\r\n" + msg, &ok);
        return ok;
    }
    // Mailbox names the server lists.
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const std::string& l : Command("LIST \"\" \"*\"")) {
            const size_t sp = l.rfind(' ');
            std::string name = l.substr(sp + 1);
            if (name.size() > 1 && name.front() == '"') name = name.substr(1, name.size() - 2);
            out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The FETCH FLAGS lines of every message in the box that carries this
    // Message-ID; empty when the box cannot be selected.
    std::vector<std::string> FlagsOf(const std::string& box, const std::string& messageId) {
        bool ok = false;
        Command("SELECT \"" + box + "\"", &ok);
        if (!ok) return {};
        std::vector<std::string> out;
        for (const std::string& l : Command("SEARCH HEADER Message-ID \"" + messageId + "\"")) {
            std::istringstream in(l.substr(std::string("* SEARCH").size()));
            for (std::string n; in >> n;)
                for (const std::string& f : Command("FETCH " + n + " (FLAGS)"))
                    if (Contains(f, "FETCH")) out.push_back(f);
        }
        return out;
    }
    int Messages(const std::string& box) {
        for (const std::string& l : Command("STATUS \"" + box + "\" (MESSAGES)")) {
            const size_t p = l.find("MESSAGES ");
            if (p != std::string::npos) return std::atoi(l.c_str() + p + 9);
        }
        return -1;
    }

private:
    void Send(const std::string& s) {
        for (size_t off = 0; fd_ >= 0 && off < s.size();) {
            const ssize_t w = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (w <= 0) return;
            off += size_t(w);
        }
    }
    std::string Line() {
        for (;;) {
            const size_t nl = buf_.find("\r\n");
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 2);
                return l;
            }
            std::array<char, 4096> b{};
            const ssize_t r = fd_ >= 0 ? ::recv(fd_, b.data(), b.size(), 0) : -1;
            if (r <= 0) {
                if (fd_ >= 0) ::close(fd_);
                fd_ = -1;
                return {};
            }
            buf_.append(b.data(), size_t(r));
        }
    }
    int fd_ = -1;
    int n_ = 0;
    std::string buf_;
};

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun Shell(const std::string& cmd) {
    ToolRun r;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Dovecot serving one user from a throwaway directory, started as an
// ordinary user (nobody when the tests run as root) and stopped by its pid.
class Server {
public:
    Server() {
        std::string tmpl = (fs::temp_directory_path() / "quillon-imap-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        // Another program may take the port between the look and the start.
        for (int attempt = 0; attempt < 3 && !up_; ++attempt) Start();
    }
    ~Server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    [[nodiscard]] bool up() const { return up_; }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string log() const {
        std::ifstream in(dir_ + "/dovecot.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A logged-in session.
    [[nodiscard]] std::unique_ptr<Imap> Login() const {
        auto c = std::make_unique<Imap>(port_);
        bool ok = false;
        if (c->ok()) c->Command(std::string("LOGIN ") + kUser + " " + kPass, &ok);
        if (!ok) return nullptr;
        return c;
    }

private:
    void Start() {
        if (pid_ > 0) {  // an earlier attempt that never answered
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        port_ = FreePort();
        const bool root = ::geteuid() == 0;
        const passwd* pw = root ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
        if (!pw || port_ <= 0) return;
        const std::string user = pw->pw_name;
        const uid_t uid = pw->pw_uid;
        const gid_t gid = pw->pw_gid;
        const group* gr = ::getgrgid(gid);
        if (!gr) return;
        const std::string groupName = gr->gr_name;
        const fs::path base = fs::path(dir_) / "run";
        fs::create_directories(base);
        fs::create_directories(fs::path(dir_) / "mail");
        std::ofstream(fs::path(dir_) / "users") << kUser << ":{PLAIN}" << kPass << "\n";
        std::ofstream(fs::path(dir_) / "dovecot.conf")
            << "base_dir = " << base.string() << "\n"
            << "state_dir = " << base.string() << "\n"
            << "log_path = " << dir_ << "/dovecot.log\n"
            << "ssl = no\n"
            << "listen = 127.0.0.1\n"
            << "protocols = imap\n"
            << "disable_plaintext_auth = no\n"
            << "auth_mechanisms = plain login\n"
            << "default_login_user = " << user << "\n"
            << "default_internal_user = " << user << "\n"
            << "default_internal_group = " << groupName << "\n"
            << "first_valid_uid = 1\n"
            << "mail_location = maildir:" << dir_ << "/mail/%u\n"
            << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << dir_ << "/users\n}\n"
            << "userdb {\n  driver = static\n  args = uid=" << uid << " gid=" << gid << " home=" << dir_
            << "/mail/%u\n}\n"
            << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " << port_
            << "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n"
            << "service anvil {\n  chroot =\n}\n"
            << "namespace inbox {\n  inbox = yes\n  separator = /\n}\n";
        if (root) {
            for (const auto& e : fs::recursive_directory_iterator(dir_)) (void)::lchown(e.path().c_str(), uid, gid);
            (void)::chown(dir_.c_str(), uid, gid);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string conf = dir_ + "/dovecot.conf";
            if (root)
                ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid", groupName.c_str(), "--clear-groups",
                        kDovecot, "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
            else ::execl(kDovecot, kDovecot, "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up when it answers with its greeting.
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (Imap probe(port_); probe.ok()) {
                up_ = true;
                break;
            }
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string dir_;
    int port_ = -1;
    pid_t pid_ = -1;
    bool up_ = false;
};

std::string Message(const std::string& id, const std::string& subject) {
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 1 Jan 2019 10:00:00 +0000\r\nMessage-ID: <" + id + ">\r\n\r\nText of " + subject + ".\r\n";
}

// The server's folders before each case: INBOX with a flagged message,
// Lists with three, and Trash.
bool Fill(const Server& s) {
    auto c = s.Login();
    if (!c) return false;
    bool ok = true;
    for (const char* box : {"Lists", "Trash"}) {
        bool made = false;
        c->Command(std::string("CREATE ") + box, &made);
        ok = ok && made;
    }
    ok = ok && c->Append("INBOX", "\\Seen \\Flagged", Message("flagged@example.org", "flagged"));
    ok = ok && c->Append("INBOX", "\\Seen", Message("kept@example.org", "kept"));
    for (int i = 1; i <= 3; ++i)
        ok = ok && c->Append("Lists", "\\Seen", Message("list" + std::to_string(i) + "@example.org", "list"));
    return ok;
}

// mbsync with its state in each folder and every change passed both ways,
// folders nested (isync's "Verbatim") or Maildir++ with INBOX in the root.
std::string WriteMbsyncConfig(const fs::path& dir, int port, const fs::path& store, bool plusPlus) {
    const fs::path rc = dir / "mbsyncrc";
    std::ofstream(rc) << "IMAPAccount test\nHost 127.0.0.1\nPort " << port << "\nUser " << kUser << "\nPass " << kPass
                      << "\nSSLType None\nAuthMechs LOGIN\n\n"
                      << "IMAPStore remote\nAccount test\n\n"
                      << "MaildirStore local\n"
                      << (plusPlus ? "Inbox " + store.string() + "\nSubFolders Maildir++\n\n"
                                   : "Path " + store.string() + "/\nInbox " + store.string() +
                                         "/INBOX\nSubFolders Verbatim\n\n")
                      << "Channel test\nFar :remote:\nNear :local:\nPatterns *\nCreate Both\nRemove Both\n"
                      << "Expunge Both\nSyncState *\n";
    return rc.string();
}

ToolRun Mbsync(const std::string& rc) { return Shell(std::string(kMbsync) + " -c '" + rc + "' -a"); }

const char* kStart = "today 2024-06-01\nanswer OK\nstart\n";

class SyncedServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kDovecot) || !fs::exists("/usr/lib/dovecot/imap"))
            GTEST_SKIP() << "Dovecot's IMAP server is not installed (Debian packages dovecot-core, dovecot-imapd)";
        if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "setpriv is needed to run the server as nobody";
        server_ = std::make_unique<Server>();
        ASSERT_TRUE(server_->up()) << server_->log();
        ASSERT_TRUE(Fill(*server_)) << server_->log();
    }
    std::unique_ptr<Server> server_;
};

struct MbsyncLayout {
    const char* name;
    bool plusPlus;
};

class MbsyncServer : public SyncedServer, public ::testing::WithParamInterface<MbsyncLayout> {
protected:
    // A folder's directory in the store.
    [[nodiscard]] fs::path Dir(const std::string& folder) const {
        return store_ / (GetParam().plusPlus ? "." + folder : folder);
    }
    void SetUp() override {
        if (!fs::exists(kMbsync)) GTEST_SKIP() << "mbsync is not installed (Debian package isync)";
        SyncedServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        store_ = c_.dir() / "Mail";
        fs::create_directories(store_);
        rc_ = WriteMbsyncConfig(c_.dir(), server_->port(), store_, GetParam().plusPlus);
        const ToolRun r = Mbsync(rc_);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(fs::exists(Dir("Lists") / ".mbsyncstate")) << r.out;
    }
    std::string Play(const std::string& scenario) {
        int status = -1;
        const std::string out = c_.play("store $TMP/Mail\n" + std::string(kStart) + scenario, &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    MaildirCase c_;
    fs::path store_;
    std::string rc_;
};

const char* const kMbsyncLine =
    "Note: mbsync keeps \"Mail\" in step with a server and never deletes a server folder that still holds "
    "mail: empty the folder, sync, then delete it.";

TEST_P(MbsyncServer, AnEmptiedFolderDeletedHereIsGoneFromTheServerForGood) {
    // Empty Lists for good, sync, then delete the folder: what the warning asks.
    std::string out = Play(
        "set chkPermanentDelete 1\ncheck \"Mail/Lists\"\nanswer OK\nanswer Yes\nanswer OK\npress cmdRun\n");
    ASSERT_TRUE(Contains(out, "\"3 items were deleted.\"")) << out;
    ToolRun r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(server_->Login()->Messages("Lists"), 0);

    out = Play(
        "check \"Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer OK\nanswer Yes\nanswer OK\n"
        "press cmdRun\nshow tree\n");
    EXPECT_TRUE(Contains(out, "\"1 folder identified for deletion.\\n\\nPress OK to continue with cleaning.\\n\\n" +
                                  std::string(kMbsyncLine) + "\" -> OK"))
        << out;
    EXPECT_TRUE(Contains(out, "\"1 folder was deleted.\"")) << out;
    EXPECT_FALSE(Contains(out, "Lists")) << out;

    r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> left{"INBOX", "Trash"};
    EXPECT_EQ(server_->Login()->Boxes(), left) << r.out;
    r = Mbsync(rc_);  // a second sync brings nothing back
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, "Creating")) << r.out;
    EXPECT_EQ(server_->Login()->Boxes(), left);
    out = Play("show tree\n");
    EXPECT_FALSE(Contains(out, "Lists")) << out;
    EXPECT_FALSE(fs::exists(Dir("Lists") / "cur"));
}

// What the warning is for: mbsync keeps a server folder that still holds
// mail. Nothing is lost, and the folder does not come back here either.
TEST_P(MbsyncServer, AFolderDeletedWithItsMailStaysOnTheServerWithIt) {
    std::string out = Play(
        "check \"Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer OK\nanswer Yes\n"
        "answer OK\npress cmdRun\n");
    EXPECT_TRUE(Contains(out, kMbsyncLine)) << out;
    ToolRun r = Mbsync(rc_);
    EXPECT_TRUE(Contains(r.out, "not empty")) << r.out;
    EXPECT_EQ(server_->Login()->Messages("Lists"), 3) << r.out;
    out = Play("show tree\n");
    EXPECT_FALSE(Contains(out, "Lists")) << out;
    EXPECT_TRUE(fs::exists(Dir("Lists") / ".mbsyncstate"));
}

TEST_P(MbsyncServer, AMovedMessageIsOnceInTheServersTrashWithItsFlags) {
    const std::string out = Play(
        "check \"Mail/Inbox\"\nset chkSelectSubject 1\nset txtSelectSubject flagged\n"
        "key txtSelectSubject enter\nanswer OK\nanswer OK\npress cmdRun\n");
    ASSERT_TRUE(Contains(out, "1 item was moved to the")) << out;
    ToolRun r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    auto imap = server_->Login();
    ASSERT_TRUE(imap);
    const std::vector<std::string> inTrash = imap->FlagsOf("Trash", "<flagged@example.org>");
    ASSERT_EQ(inTrash.size(), 1u) << r.out;
    EXPECT_TRUE(Contains(inTrash[0], "\\Flagged")) << inTrash[0];
    EXPECT_TRUE(Contains(inTrash[0], "\\Seen")) << inTrash[0];
    EXPECT_TRUE(imap->FlagsOf("INBOX", "<flagged@example.org>").empty());
    EXPECT_EQ(imap->FlagsOf("INBOX", "<kept@example.org>").size(), 1u);
    EXPECT_EQ(imap->Messages("Trash"), 1);
}

TEST_P(MbsyncServer, TheConfirmationNamesTheToolOnlyForASyncedStore) {
    // The same deletion in a plain store beside it: no such line.
    const std::string fixture =
        "@mail Plain/INBOX/cur/1.in:2,S 2024-01-01 \"inbox\"\n"
        "@mail Plain/Lists/cur/2.l:2,S 2019-01-01 \"list\"\n";
    int status = -1;
    const std::string deletion =
        "check \"Outlook/Plain/Lists\"\ncheck \"Outlook/Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\n"
        "answer Cancel\npress cmdRun\n";
    std::string out = c_.play(fixture + "store $TMP/Plain\n" + kStart +
                                  "check \"Plain/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer Cancel\n"
                                  "press cmdRun\n",
                              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out,
                         "\"1 folder identified for deletion.\\n\\nPress OK to continue with cleaning.\" -> "
                         "Cancel"))
        << out;
    // Both stores: the line names the synced one.
    out = c_.play("store $TMP/Plain\nstore $TMP/Mail\n" + std::string(kStart) + deletion, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "\"2 folders identified for deletion.\\n\\nPress OK to continue with cleaning.\\n\\n" +
                                  std::string(kMbsyncLine) + "\" -> Cancel"))
        << out;
    // Cancelled: nothing changed here or on the server.
    EXPECT_TRUE(fs::exists(Dir("Lists") / "cur"));
    EXPECT_EQ(server_->Login()->Messages("Lists"), 3);
}

// isync 1.4 keeps IMAP's modified UTF-7 in folder names of both layouts.
TEST_P(MbsyncServer, NonAsciiNamesFromIsync14ShowDecoded) {
    bool made = false;
    server_->Login()->Command("CREATE \"Entw&APw-rfe\"", &made);
    ASSERT_TRUE(made);
    const ToolRun r = Mbsync(rc_);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists(Dir("Entw&APw-rfe") / "cur")) << r.out;
    const std::string out = Play("show tree\n");
    EXPECT_TRUE(Contains(out, "Entw\xC3\xBCrfe - (0)")) << out;
    EXPECT_FALSE(Contains(out, "&APw-")) << out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, MbsyncServer,
                         ::testing::Values(MbsyncLayout{"Nested", false}, MbsyncLayout{"MaildirPlusPlus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class OfflineImapServer : public SyncedServer {
protected:
    void SetUp() override {
        if (!fs::exists(kOfflineImap)) GTEST_SKIP() << "offlineimap is not installed (Debian package offlineimap3)";
        SyncedServer::SetUp();
    }
};

// offlineimap does not pass folder deletions on: the folder comes back.
TEST_F(OfflineImapServer, TheConfirmationWarnsAndTheFolderComesBack) {
    MaildirCase c;
    const fs::path store = c.dir() / "Mail";
    const fs::path rc = c.dir() / "offlineimaprc";
    std::ofstream(rc) << "[general]\naccounts = test\nmetadata = " << (c.dir() / "meta").string()
                      << "\nui = basic\n\n[Account test]\nlocalrepository = local\nremoterepository = remote\n\n"
                      << "[Repository local]\ntype = Maildir\nlocalfolders = " << store.string() << "\n\n"
                      << "[Repository remote]\ntype = IMAP\nremotehost = 127.0.0.1\nremoteport = " << server_->port()
                      << "\nremoteuser = " << kUser << "\nremotepass = " << kPass << "\nssl = no\nstarttls = no\n";
    const std::string sync = "env HOME='" + c.dir().string() + "' " + kOfflineImap + " -c '" + rc.string() + "' -o";
    ToolRun r = Shell(sync);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(MaildirCase::CountsOnDisk(store, true), "INBOX messages=2\nLists messages=3\nTrash messages=0\n");

    int status = -1;
    const std::string out = c.play("store $TMP/Mail\n" + std::string(kStart) +
                                       "check \"Mail/Lists\"\nanswer No\nset chkDeleteFolders 1\nanswer OK\n"
                                       "answer Yes\nanswer OK\npress cmdRun\n",
                                   &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out,
                         "\"1 folder identified for deletion.\\n\\nPress OK to continue with cleaning.\\n\\nNote: "
                         "offlineimap keeps \"Mail\" in step with a server and does not pass folder deletions "
                         "on: a deleted folder will come back from the server at the next sync.\" -> OK"))
        << out;
    EXPECT_FALSE(fs::exists(store / "Lists"));

    r = Shell(sync);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(MaildirCase::CountsOnDisk(store, true), "INBOX messages=2\nLists messages=3\nTrash messages=0\n");
    EXPECT_EQ(server_->Login()->Messages("Lists"), 3);
}

}  // namespace
