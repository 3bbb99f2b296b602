/*
 * Starts a real Dovecot on a port the kernel picks and speaks IMAP to it over a bare socket.
 * Building the server object writes the users file and configuration into a fresh directory, forks
 * Dovecot and probes its port with a PlainClient until a greeting arrives. Callers look at up()
 * first, then take sessions from Login(), which yields a logged-in PlainClient. That client sends
 * one command at a time and gathers lines up to the tagged reply. Configuration, mail, log and
 * certificate share the one directory, so it has to outlive the server process.
 */
#pragma once
// A Dovecot serving one user from a throwaway directory on 127.0.0.1, run as
// an ordinary user (nobody when the tests run as root) and stopped by its
// pid; with a plain client of its own to set up and inspect the mailboxes.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillon::imaptest {

namespace fs = std::filesystem;

// Both go unquoted into the LOGIN command and into a colon-separated users line, so neither may
// hold spaces, quotes or colons. The user name is also the name of the mail directory, see home().
inline const char* const kUser = "tester";
inline const char* const kPass = "test-only-secret";

// Binding with port 0 lets the kernel choose a free port, which getsockname then reports; -1 when
// either call fails. The socket is closed before returning, so the number is not reserved: another
// process can take it before Dovecot binds it.
inline int FreePort() {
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

// A plain IMAP client, just enough to set up and ask what the server holds.
class PlainClient {
public:
    // Reads the server's greeting as well, so that the first Command() starts with its own reply.
    // If the peer closes without a greeting, Line() resets fd_ and ok() is false, just as after a
    // failed connect.
    explicit PlainClient(int port) {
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
        (void)Line();
    }
    ~PlainClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    // Returns the reply's lines without the final tagged one. `okOut` is written only when that
    // tagged line arrives; on a lost connection it keeps the caller's value, so callers set it to
    // false beforehand.
    std::vector<std::string> Command(const std::string& text, bool* okOut = nullptr) {
        const std::string tag = "t" + std::to_string(++n_);
        Send(tag + " " + text + "\r\n");
        std::vector<std::string> lines;
        for (;;) {
            std::string l = Line();
            // A blank line inside a reply is also empty; only together with a closed socket does
            // it mean the end.
            if (l.empty() && fd_ < 0) break;
            // The space is part of the comparison, so that tag "t1" does not match a line starting
            // with "t10 ".
            if (l.compare(0, tag.size() + 1, tag + " ") == 0) {
                if (okOut) *okOut = l.compare(tag.size() + 1, 2, "OK") == 0;
                break;
            }
            lines.push_back(l);
        }
        return lines;
    }
    bool Append(const std::string& box, const std::string& flags, const std::string& msg) {
        bool ok = false;
        // The "+" makes this a non-synchronizing literal: the message follows at once, with no
        // wait for the server's go-ahead. The size counts the bytes of `msg` alone; the CRLF that
        // Command() adds ends the command, not the message.
        Command("APPEND \"" + box + "\" (" + flags + ") {" + std::to_string(msg.size()) + "+}\r\n" + msg, &ok);
        return ok;
    }
    // Flags as a sorted list, without the session's own \Recent.
    static std::string Flags(const std::string& list) {
        std::istringstream in(list);
        std::vector<std::string> f;
        for (std::string w; in >> w;)
            if (w != "\\Recent") f.push_back(w);
        std::sort(f.begin(), f.end());
        std::string out;
        // Each flag gets a leading space, so the result can be joined straight to a Message-ID:
        // "\Seen \Flagged" becomes " \Flagged \Seen", and no flags give an empty string.
        for (const std::string& w : f) out += " " + w;
        return out;
    }
    // "Message-ID flags" of each message in the box, sorted.
    std::vector<std::string> Contents(const std::string& box) {
        std::vector<std::string> out;
        bool ok = false;
        // EXAMINE opens the box read-only and BODY.PEEK leaves \Seen alone, so looking does not
        // change what a test is about to check.
        Command("EXAMINE \"" + box + "\"", &ok);
        if (!ok) return {"(no such mailbox)"};
        for (const std::string& l : Command("FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")) {
            const size_t a = l.find("FLAGS ("), b = l.find(')', a);
            const size_t m = l.find('<'), e = l.find('>', m);
            // This pass takes replies that carry flags and Message-ID on one line. Skipping here
            // also keeps the npos positions out of the substr calls below.
            if (a == std::string::npos || m == std::string::npos) continue;
            std::string flags = l.substr(a + 7, b - a - 7);
            out.push_back(l.substr(m + 1, e - m - 1) + Flags(flags));
        }
        // The header's literal puts the Message-ID on a line of its own.
        if (out.empty()) {
            std::string flags;
            // Flags come on the FETCH line and the Message-ID on a later one, so the last flags
            // seen are carried forward. The offsets 7 and 13 are the lengths of "FLAGS (" and
            // "Message-ID: <".
            for (const std::string& l : raw_) {
                const size_t a = l.find("FLAGS (");
                if (a != std::string::npos) flags = l.substr(a + 7, l.find(')', a) - a - 7);
                const size_t m = l.find("Message-ID: <");
                if (m != std::string::npos) {
                    const size_t e = l.find('>', m);
                    out.push_back(l.substr(m + 13, e - m - 13) + Flags(flags));
                }
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // From "* STATUS Lists (MESSAGES 5)" atoi reads the 5 and stops at the parenthesis. -1 means
    // that no such line came, as for a missing box, which sets it apart from an empty one's 0.
    int Messages(const std::string& box) {
        for (const std::string& l : Command("STATUS \"" + box + "\" (MESSAGES)")) {
            const size_t p = l.find("MESSAGES ");
            if (p != std::string::npos) return std::atoi(l.c_str() + p + 9);
        }
        return -1;
    }

private:
    void Send(const std::string& s) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test program.
        for (size_t off = 0; fd_ >= 0 && off < s.size();) {
            const ssize_t w = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (w <= 0) return;
            off += size_t(w);
        }
    }
    // Returns the next line without its CRLF. One recv can bring several lines or half of one, so
    // the remainder waits in buf_ for the next call. End of stream or an error closes the socket
    // and gives an empty string.
    std::string Line() {
        for (;;) {
            const size_t nl = buf_.find("\r\n");
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 2);
                raw_.push_back(l);
                if (raw_.size() > 100000) raw_.clear();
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

public:
    std::vector<std::string> raw_;
};

class DovecotServer {
public:
    // `format` "maildir" or "mdbox"; `extra` more configuration lines.
    // `tls`: a self-signed certificate for 127.0.0.1, STARTTLS on port()
    // and implicit TLS on tlsPort().
    explicit DovecotServer(const std::string& format, const std::string& extra = "", bool tls = false)
        : format_(format), extra_(extra), tls_(tls) {
        std::string tmpl = (fs::temp_directory_path() / "quillon-imapd-XXXXXX").string();
        // mkdtemp replaces the X's in place. On failure dir_ stays empty and up() false, and the
        // destructor then has nothing to remove.
        if (!::mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        // Each attempt picks new ports, which covers a port lost to another process between
        // FreePort() and Dovecot's bind.
        for (int attempt = 0; attempt < 3 && !up_; ++attempt) Start();
    }
    ~DovecotServer() {
        Stop();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            // Forgetting the reaped pid makes a second Stop() harmless, as when the destructor
            // follows an explicit call.
            pid_ = -1;
        }
    }
    [[nodiscard]] bool up() const { return up_; }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] int tlsPort() const { return tlsPort_; }
    // The certificate's SHA-256 fingerprint, "AB:CD:..." as openssl writes it.
    [[nodiscard]] std::string Fingerprint() const {
        std::string out;
        FILE* p = ::popen(("openssl x509 -noout -fingerprint -sha256 -in '" + dir_ + "/cert.pem'").c_str(), "r");
        if (!p) return out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
        // openssl prints a label, "=", then the fingerprint. Without a certificate there is no "="
        // and the result is empty.
        const size_t eq = out.find('=');
        out = eq == std::string::npos ? std::string() : out.substr(eq + 1);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    [[nodiscard]] const std::string& dir() const { return dir_; }
    [[nodiscard]] std::string conf() const { return dir_ + "/dovecot.conf"; }
    // Has to agree with the mail_location and home settings written in Start(), where Dovecot
    // expands %u to the login name.
    [[nodiscard]] std::string home() const { return dir_ + "/mail/" + kUser; }
    // Null when the connection or the login fails. It uses port() without STARTTLS, even on a
    // server set up with TLS.
    [[nodiscard]] std::unique_ptr<PlainClient> Login() const {
        auto c = std::make_unique<PlainClient>(port_);
        bool ok = false;
        if (c->ok()) c->Command(std::string("LOGIN ") + kUser + " " + kPass, &ok);
        if (!ok) return nullptr;
        return c;
    }

private:
    void Start() {
        // Ends a child left by an earlier attempt that never answered, before its pid_ is
        // overwritten.
        Stop();
        port_ = FreePort();
        tlsPort_ = tls_ ? FreePort() : 0;
        // Made once and kept for later attempts, so the fingerprint stays the same. -nodes leaves
        // the key without a passphrase, which Dovecot could not ask for here.
        if (tls_ && !fs::exists(dir_ + "/cert.pem")) {
            const std::string cmd =
                "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                dir_ + "/key.pem' -out '" + dir_ + "/cert.pem' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) return;
        }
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
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the fork. Dovecot runs without root and can neither switch users nor chroot,
        // hence one user for all its roles and the empty chroot settings. A tlsPort_ of 0 turns
        // the imaps listener off.
        std::ofstream(conf()) << "base_dir = " << base.string() << "\n"
                              << "state_dir = " << base.string() << "\n"
                              << "log_path = " << dir_ << "/dovecot.log\n"
                              << (tls_ ? "ssl = yes\nssl_cert = <" + dir_ + "/cert.pem\nssl_key = <" + dir_ +
                                             "/key.pem\n"
                                       : std::string("ssl = no\n"))
                              << "listen = 127.0.0.1\n"
                              << "protocols = imap\n"
                              << "disable_plaintext_auth = no\n"
                              << "auth_mechanisms = plain login\n"
                              << "default_login_user = " << user << "\n"
                              << "default_internal_user = " << user << "\n"
                              << "default_internal_group = " << groupName << "\n"
                              << "first_valid_uid = 1\n"
                              << "mail_location = " << format_ << ":" << dir_ << "/mail/%u\n"
                              << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << dir_
                              << "/users\n}\n"
                              << "userdb {\n  driver = static\n  args = uid=" << uid << " gid=" << gid
                              << " home=" << dir_ << "/mail/%u\n}\n"
                              << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n"
                              << "    port = " << port_
                              << "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << tlsPort_
                              << "\n  }\n}\n"
                              << "service anvil {\n  chroot =\n}\n"
                              << "namespace inbox {\n  inbox = yes\n  separator = /\n"
                              << "  mailbox Trash {\n    special_use = \\Trash\n  }\n"
                              << "  mailbox Sent {\n    special_use = \\Sent\n  }\n}\n"
                              << extra_;
        // mkdtemp creates the directory for its owner alone, so nobody could not even enter it
        // without this. It has to come after all files are written; the iterator leaves out dir_
        // itself, which gets its own call.
        if (root) {
            for (const auto& e : fs::recursive_directory_iterator(dir_)) (void)::lchown(e.path().c_str(), uid, gid);
            (void)::chown(dir_.c_str(), uid, gid);
        }
        // With -F Dovecot stays in the foreground, and exec keeps the pid, so pid_ is the master
        // process that Stop() signals and reaps. If exec fails, _exit ends the child without
        // running the parent's exit handlers.
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string c = conf();
            if (root)
                ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid", groupName.c_str(), "--clear-groups",
                        "/usr/sbin/dovecot", "-F", "-c", c.c_str(), static_cast<char*>(nullptr));
            else ::execl("/usr/sbin/dovecot", "/usr/sbin/dovecot", "-F", "-c", c.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up to 200 tries 50 ms apart, about 10 seconds. A child that has already exited is reaped
        // here and pid_ cleared, so that Stop() cannot signal a pid that is no longer ours.
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (PlainClient probe(port_); probe.ok()) {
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

    // format_ is the prefix of mail_location; extra_ goes last in the configuration, where it can
    // override the settings before it.
    std::string format_, extra_;
    bool tls_ = false;
    int tlsPort_ = 0;
    std::string dir_;
    int port_ = -1;
    pid_t pid_ = -1;
    // Set once a probe has read the greeting, and not cleared by Stop().
    bool up_ = false;
};

// `id` comes without angle brackets, the form in which Contents() lists it. The subject is
// repeated in the body as given, so an encoded one shows up there undecoded.
inline std::string Message(const std::string& id, const std::string& subject,
                           const std::string& from = "Ann <ann@example.org>") {
    return "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 1 Jan 2019 10:00:00 +0000\r\nMessage-ID: <" + id + ">\r\n\r\nText of " + subject + ".\r\n";
}

}  // namespace quillon::imaptest
