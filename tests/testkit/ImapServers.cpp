/*
 * Starts throwaway IMAP servers for tests: a real Dovecot, a real Cyrus, or a Python responder
 * that follows a JSON script. Each constructor calls its Start() up to three times. Start() stops
 * an earlier process, picks ports, writes the server's files into a temporary folder, hands that
 * folder to the server's user and gives the command line to Launch(), which waits for a greeting.
 * The servers share the process id, ports, folder and up_ flag of ImapServer, and a failed start
 * leaves up_ false. A running server can be filled and read back through IMAP, and for Dovecot
 * also through doveadm.
 */
#include "testkit/ImapServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "testkit/Doveadm.h"

namespace fs = std::filesystem;

namespace quillon::testkit {

namespace {

// Absolute paths, since execv() does no PATH search and each Missing() tests these same files.
const char* const kDovecot = "/usr/sbin/dovecot";
const char* const kDovecotImap = "/usr/lib/dovecot/imap";
const char* const kCyrusMaster = "/usr/lib/cyrus/bin/master";
// Debian's cyrus-imapd conflicts with dovecot-imapd, so scripts/setup
// unpacks its imapd beside the system when Dovecot is installed.
const char* const kCyrusImapdPaths[] = {"/usr/lib/cyrus/bin/imapd",
                                        "/opt/quillon-test/cyrus-imapd/usr/lib/cyrus/bin/imapd"};

// The first path that can be executed wins, so a system-wide imapd is preferred to the unpacked
// one. An empty string means neither exists, which CyrusServer::Missing() reports.
std::string CyrusImapd() {
    for (const char* p : kCyrusImapdPaths)
        if (::access(p, X_OK) == 0) return p;
    return {};
}
// Shared by both sides of the OAuth tests: DovecotServer::Start() stores it base64-encoded for the
// server, and OAuthToken() signs with the raw text by default. If the two differed, the default
// tokens would fail validation.
const char* const kOAuthKey = "quillon-test-hmac-key-7f3a9c";
const char* const kSaslPasswd = "/usr/sbin/saslpasswd2";
const char* const kSetpriv = "/usr/bin/setpriv";

// A file that is missing or cannot be read gives an empty string, so logs may be asked for before
// the server has written one.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Executable(const char* p) { return ::access(p, X_OK) == 0; }

// Maildir flag letters for IMAP system flags, sorted as Maildir wants them.
std::string MaildirFlags(const std::string& imapFlags) {
    // The order comes from the table, not from the input: "\Seen \Flagged" gives "FS". A flag
    // outside the table, such as a keyword, is dropped without notice.
    std::string letters;
    const std::pair<const char*, char> table[] = {
        {"\\Draft", 'D'}, {"\\Flagged", 'F'}, {"\\Answered", 'R'}, {"\\Seen", 'S'}, {"\\Deleted", 'T'}};
    for (const auto& [name, letter] : table)
        if (imapFlags.find(name) != std::string::npos) letters += letter;
    return letters;
}

}  // namespace

// Builds a complete message with CRLF line ends. bodyBytes is a minimum for the body alone: whole
// filler lines of 63 bytes are added until it is reached. With the subject "Hi" and 100 bytes
// wanted, the body grows from 13 to 76 to 139. With 0 only the "Text of" line is there.
std::string TestMessage(const std::string& id, const std::string& subject, size_t bodyBytes, const std::string& from) {
    std::string m = "From: " + from + "\r\nTo: Bob <bob@example.org>\r\nSubject: " + subject +
                    "\r\nDate: Tue, 1 Jan 2019 10:00:00 +0000\r\nMessage-ID: <" + id +
                    ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    static const std::string kLine = "The quick brown fox jumps over the lazy dog, again and again.\r\n";
    std::string body = "Text of " + subject + ".\r\n";
    while (body.size() < bodyBytes) body += kLine;
    return m + body;
}

// --- user, folder, port, programs -------------------------------------------

RunAs RunAs::ForServers() {
    RunAs r;
    // Only root can change to another user, so only then is setpriv put in front; otherwise the
    // servers run as the user who runs the tests.
    r.viaSetpriv = ::geteuid() == 0;
    const passwd* pw = r.viaSetpriv ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    // The user name stays empty here, and the server constructors take that as a reason not to
    // start.
    if (!pw) return r;
    r.user = pw->pw_name;
    r.uid = pw->pw_uid;
    r.gid = pw->pw_gid;
    if (const struct group* gr = ::getgrgid(r.gid)) r.group = gr->gr_name;
    return r;
}

// setpriv replaces itself with the wrapped program, so the process id that fork() gave to Launch()
// is still that of the server itself.
std::vector<std::string> RunAs::Wrap(const std::vector<std::string>& argv) const {
    if (!viaSetpriv) return argv;
    // --pdeathsig: a test that dies leaves no server behind (the signal is
    // set after the change of user, which would clear an earlier one).
    std::vector<std::string> out = {kSetpriv,         "--reuid=" + user, "--regid=" + group,
                                    "--clear-groups", "--pdeathsig",     "TERM"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

ServerDir::ServerDir() {
    // mkdtemp() replaces the six X characters in this very string, so it needs a writable copy. On
    // failure path_ stays empty, and the destructor then deletes nothing.
    std::string tmpl = (fs::temp_directory_path() / "quillon-server-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

ServerDir::~ServerDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

// Makes the whole tree belong to the server's user. Files written by root afterwards belong to
// root again, so callers repeat this after each batch of new files and before the server or a tool
// has to read them. Without root it does nothing, as the files already have the right owner.
void ServerDir::GiveAway() const {
    if (::geteuid() != 0 || path_.empty()) return;
    const RunAs r = RunAs::ForServers();
    std::error_code ec;
    // lchown() changes a symbolic link itself and not its target, so nothing outside the folder
    // changes owner.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        (void)::lchown(it->path().c_str(), r.uid, r.gid);
    (void)::chown(path_.c_str(), r.uid, r.gid);
}

// Binds to port 0, which lets the kernel choose, and reads the chosen number back. The socket is
// closed again before returning, so the port is free but not reserved: another program can take
// it, which is why the constructors try more than once. Returns -1 on failure.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// Runs a program to its end, feeding it `input` and collecting stdout and stderr together in
// `out`. Returns the exit code, 127 when execv() failed, and -1 when no process could be made or a
// signal ended it.
int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::string& input) {
    int inPipe[2], outPipe[2];
    // Close-on-exec keeps the child from holding the parent's ends; with a copy of the write end
    // open it would never see the end of its own input. dup2() clears the flag on descriptors 0, 1
    // and 2, so those survive the exec.
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return -1;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return -1;
    }
    // Built before the fork, so that the child allocates nothing: in a process with threads only
    // async-signal-safe calls are allowed there. The pointers lead into argv, which has to outlive
    // the execv().
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(outPipe[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    if (pid < 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        return -1;
    }
    // Input is small (a password); written before reading.
    for (size_t off = 0; off < input.size();) {
        const ssize_t w = ::write(inPipe[1], input.data() + off, input.size() - off);
        if (w <= 0) break;
        off += size_t(w);
    }
    ::close(inPipe[1]);
    // Read to the end before waitpid(): a child with more output than the pipe holds would block
    // on its write and never exit if it were waited for first.
    std::string text;
    std::array<char, 4096> b{};
    for (ssize_t n; (n = ::read(outPipe[0], b.data(), b.size())) > 0;) text.append(b.data(), size_t(n));
    ::close(outPipe[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Filled whatever the exit code is, so a caller can show the program's error text.
    if (out) *out = std::move(text);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool TestCertificate::Make(const fs::path& dir) {
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    std::string out;
    if (RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"},
                   &out) != 0)
        return false;
    if (RunProgram({"/usr/bin/openssl", "x509", "-in", cert.string(), "-noout", "-fingerprint", "-sha256"}, &out) != 0)
        return false;
    // openssl prints a label, "=" and then pairs such as "AB:CD:...". Only the hex digits after
    // the "=" are kept, in lower case, giving "abcd...". A SHA-256 has 32 bytes, hence the 64
    // digits asked for below.
    const size_t eq = out.find('=');
    if (eq == std::string::npos) return false;
    sha256.clear();
    for (char c : out.substr(eq + 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) sha256 += char(std::tolower(static_cast<unsigned char>(c)));
    return sha256.size() == 64;
}

std::string TestCertificate::Sha256Colons() const {
    std::string out;
    for (size_t i = 0; i < sha256.size(); ++i) {
        // A colon goes before each even index but 0, so "abcd12" becomes "AB:CD:12".
        if (i && i % 2 == 0) out += ':';
        out += char(std::toupper(static_cast<unsigned char>(sha256[i])));
    }
    return out;
}

// --- a server in general ----------------------------------------------------

ImapServer::ImapServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {}

// The body of a destructor runs before the members are destroyed, so the server is stopped before
// dir_ deletes the folder it writes in.
ImapServer::~ImapServer() { Stop(); }

// May be called at any time, also twice or before a start, and each Start() begins with it.
// Returns once the main process has been reaped: SIGTERM gets about two seconds (100 looks, 20 ms
// apart), then SIGKILL follows.
void ImapServer::Stop() {
    // This test matters because of the minus sign below: a pid_ of 0 would signal the test's own
    // process group, and -1 would turn into process 1.
    if (pid_ > 0) {
        // Its own process group: the master and every process it started.
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    up_ = false;
}

// Starts the server as the user in runAs_ and waits until it greets on port_, which must be set
// beforehand. The server has to stay in the foreground: one that detached itself would look like
// an early exit here, and Stop() could no longer reach it through pid_.
bool ImapServer::Launch(const std::vector<std::string>& argv, const fs::path& outputFile) {
    std::vector<std::string> full = runAs_.Wrap(argv);
    std::vector<char*> args;
    for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // kept across exec when no setpriv comes between
        // Opened before setpriv changes the user, so it is the test's user who needs access to it.
        // Appending keeps the output of an earlier attempt when the start is repeated.
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        if (null >= 0) ::dup2(null, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The parent sets the process group as well as the child, because either may run first.
    // Whichever comes second does no harm, and a Stop() right after this finds the group in place.
    if (pid_ < 0) return false;
    ::setpgid(pid_, pid_);
    // Up when it answers with its greeting.
    for (int i = 0; i < 300; ++i) {
        ImapLineClient probe;
        if (probe.Connect(port_, 1000)) return up_ = true;
        // The process has ended already, for instance because the port was taken. It is reaped
        // here and pid_ cleared, so the caller can try again at once and Stop() does not signal a
        // number that may be reused.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Still no greeting after 300 tries: a server that runs but does not answer is ended, so that
    // nothing is left behind.
    Stop();
    return false;
}

// A new connection, logged in as the test user and owned by the caller. Null when connecting or
// logging in fails.
std::unique_ptr<ImapLineClient> ImapServer::Login() const {
    auto c = std::make_unique<ImapLineClient>();
    if (!c->Connect(port_) || !c->Login(user_, password_)) return nullptr;
    return c;
}

std::string ImapServer::SecretFile(const std::string& name, const std::string& text) const {
    const fs::path p = dir_.path() / name;
    std::ofstream(p) << text << "\n";
    ::chmod(p.c_str(), 0600);
    return p.string();
}

bool ImapServer::Fill(const std::string& mailbox, const std::vector<std::string>& messages, const std::string& flags) {
    // The lambda refers to the caller's messages without copying the list; this is enough because
    // FillGenerated() is done with it when it returns.
    return FillGenerated(
        mailbox, messages.size(), [&](size_t i) { return messages[i]; }, flags);
}

// Fills a mailbox over IMAP, creating it when needed. Messages are made as they are required, so
// that a large mailbox need not be in memory at once. Returns false at the first batch refused;
// batches before it stay in the mailbox.
bool ImapServer::FillGenerated(const std::string& mailbox, size_t count, const std::function<std::string(size_t)>& make,
                               const std::string& flags) {
    auto c = Login();
    if (!c) return false;
    bool exists = false;
    // LIST takes a pattern, so a name holding "*" or "%" can bring back other mailboxes. Only an
    // exact match counts.
    for (const ListedMailbox& b : c->List(mailbox)) exists = exists || b.name == mailbox;
    if (!exists && !c->Create(mailbox)) return false;
    // Batches of at most 1000: a count of 2500 is sent as 0-999, 1000-1999 and 2000-2499. A count
    // of 0 sends nothing and still succeeds.
    for (size_t first = 0; first < count; first += 1000) {
        std::vector<std::string> part;
        for (size_t i = first; i < std::min(count, first + 1000); ++i) part.push_back(make(i));
        if (!c->AppendMany(mailbox, part, flags)) return false;
    }
    return true;
}

// --- Dovecot ----------------------------------------------------------------

std::string DovecotServer::Missing() {
    // Returns the reason the server cannot be run here, or an empty string when it can. The
    // constructor asks the same question and then leaves up_ false.
    if (!Executable(kDovecot) || !Executable(kDovecotImap))
        return "Dovecot's IMAP server is not installed (Debian packages dovecot-core, dovecot-imapd)";
    if (::geteuid() == 0 && !Executable(kSetpriv)) return "setpriv is needed to run the server as nobody";
    return {};
}

// With TLS on and plaintextAuth off, Dovecot refuses password logins on an unencrypted connection
// unless it counts that connection as secure, as it does when both ends have the same address.
DovecotOptions AccountDovecotOptions() {
    DovecotOptions o;
    o.tls = true;
    o.specialUse = {"Trash", "Sent"};
    o.plaintextAuth = false;
    o.oauth2 = true;
    return o;
}

DovecotServer::DovecotServer(DovecotOptions options)
    : ImapServer("tester", "test-only-secret"), options_(std::move(options)) {
    if (!dir_.ok() || !Missing().empty() || runAs_.user.empty()) return;
    // Another program may take the port between the look and the start.
    for (int attempt = 0; attempt < 3 && !up_; ++attempt) Start();
}

// Can be called again after a failure: it takes new ports and rewrites the configuration, but
// keeps the folder and a certificate made earlier.
bool DovecotServer::Start() {
    Stop();
    port_ = FreePort();
    tlsPort_ = options_.tls ? FreePort() : 0;
    // The two tests differ on purpose: 0 is a valid tlsPort_ and means no TLS, while -1 means
    // FreePort() found nothing.
    if (port_ <= 0 || tlsPort_ < 0) return false;
    const fs::path d = dir_.path();
    fs::create_directories(d / "run");
    fs::create_directories(d / "mail");
    if (options_.tls && cert_.sha256.empty() && !cert_.Make(d)) return false;
    std::ofstream(d / "users") << user_ << ":{PLAIN}" << password_ << "\n";
    conf_ = d / "dovecot.conf";
    // Dovecot replaces %u by the user name. Doveadm() below builds the same path from user_, so
    // the two must change together.
    const std::string home = (d / "mail" / "%u").string();
    const std::string location = options_.format == DovecotFormat::Maildir
                                     ? "maildir:" + home + "/Maildir" +
                                           (options_.maildirLayout.empty() ? "" : ":LAYOUT=" + options_.maildirLayout)
                                     : "mdbox:" + home + "/mdbox";
    std::ofstream c(conf_);
    // All paths point into the temporary folder, so a server installed on the machine is not
    // touched. The chroot settings are blanked because only root may chroot and this server runs
    // as an ordinary user. A tlsPort_ of 0 turns the imaps listener off.
    c << "base_dir = " << (d / "run").string() << "\n"
      << "state_dir = " << (d / "run").string() << "\n"
      << "log_path = " << (d / "dovecot.log").string() << "\n"
      << "listen = 127.0.0.1\n"
      << "protocols = imap\n"
      << "disable_plaintext_auth = " << (options_.plaintextAuth ? "no" : "yes")
      << "\n"
      // No growing delay after the refused logins the tests make on purpose.
      << "auth_failure_delay = 0\n"
      << "auth_mechanisms = plain login" << (options_.oauth2 ? " xoauth2 oauthbearer" : "") << "\n"
      << "default_login_user = " << runAs_.user << "\n"
      << "default_internal_user = " << runAs_.user << "\n"
      << "default_internal_group = " << runAs_.group << "\n"
      << "first_valid_uid = 1\n"
      // Throwaway mail: no fsync (filling 100,000 messages otherwise takes minutes).
      << "mail_fsync = never\n"
      << "mail_location = " << location << "\n"
      << "passdb {\n  driver = passwd-file\n"
      << (options_.oauth2 ? "  mechanisms = plain login\n" : "") << "  args = scheme=PLAIN username_format=%u "
      << (d / "users").string() << "\n}\n"
      << "userdb {\n  driver = static\n  args = uid=" << runAs_.uid << " gid=" << runAs_.gid << " home="
      << home
      // With the passdbs kept to their login mechanisms, doveadm's look-up of
      // the user would find none of them.
      << (options_.oauth2 ? " allow_all_users=yes" : "") << "\n}\n"
      << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " << port_
      << "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << tlsPort_ << "\n  }\n}\n"
      << "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
      << "service stats {\n  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n"
      << "namespace inbox {\n  inbox = yes\n  separator = " << options_.separator << "\n"
      << (options_.namespacePrefix.empty() ? "" : "  prefix = " + options_.namespacePrefix + "\n");
    // The name serves as the special-use attribute too: "Trash" gives a mailbox Trash with \Trash.
    // Only names that are also valid attributes can be listed.
    for (const std::string& box : options_.specialUse)
        c << "  mailbox " << box << " {\n"
          << (options_.autoCreate ? "    auto = create\n" : "") << "    special_use = \\" << box << "\n  }\n";
    c << "}\n";
    if (options_.oauth2) {
        // Dovecot reads the key base64-encoded, under <prefix><azp>/<alg>/<kid>.
        fs::create_directories(d / "keys" / "default" / "HS256");
        std::string key;
        // The key goes in without a newline, which would otherwise become part of it, and -w0
        // keeps the encoded text on one line.
        if (RunProgram({"/usr/bin/base64", "-w0"}, &key, kOAuthKey) != 0) return false;
        std::ofstream(d / "keys" / "default" / "HS256" / "default") << key;
        std::ofstream(d / "oauth2.conf") << "introspection_mode = local\n"
                                         << "local_validation_key_dict = fs:posix:prefix=" << (d / "keys").string()
                                         << "/\nusername_attribute = email\n";
        c << "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = "
          << (d / "oauth2.conf").string() << "\n}\n";
    }
    if (options_.tls)
        c << "ssl = yes\nssl_cert = <" << cert_.cert.string() << "\nssl_key = <" << cert_.key.string() << "\n";
    else c << "ssl = no\n";
    // Written last, as a later setting in the file replaces an earlier one; a test can thus
    // override the settings above.
    c << options_.extraConfig << "\n";
    // Closing flushes the text to disk before the server reads it, and GiveAway() has to follow
    // the last file written.
    c.close();
    dir_.GiveAway();
    // -F keeps Dovecot in the foreground, as Launch() needs.
    return Launch({kDovecot, "-F", "-c", conf_.string()}, d / "dovecot.out");
}

std::string DovecotServer::log() const {
    return ReadAll(dir_.path() / "dovecot.log") + ReadAll(dir_.path() / "dovecot.out");
}

// Runs doveadm against this server's configuration and mail. The result is its stdout, with stderr
// added only when it failed, so that parsers of good output see no warnings. `input` travels
// through a numbered file that is deleted afterwards.
std::string DovecotServer::Doveadm(const std::vector<std::string>& args, int* status, const std::string& input) const {
    fs::path in;
    if (!input.empty()) {
        in = dir_.path() / ("doveadm-" + std::to_string(++inputNo_) + ".in");
        std::ofstream(in, std::ios::binary) << input;
        dir_.GiveAway();
    }
    const DoveadmResult r = testkit::Doveadm(conf_, (dir_.path() / "mail" / user_).string(), args, in);
    std::error_code ec;
    if (!in.empty()) fs::remove(in, ec);
    if (status) *status = r.status;
    return r.out + (r.status == 0 ? std::string() : r.err);
}

// `seconds` counts from now to the expiry, so -10 gives a token that has already expired. An empty
// `key` means the server's own; another one gives a token whose signature does not match. The
// start times lie 60 seconds back so that the token is valid at once. The "email" claim is the one
// oauth2.conf names as the user. Empty when Python fails.
std::string DovecotServer::OAuthToken(const std::string& user, int seconds, const std::string& key) const {
    // A JWT (HS256) made by Python's standard library.
    const std::string script =
        "import base64,hmac,hashlib,json,time,sys\n"
        "b=lambda x: base64.urlsafe_b64encode(x).rstrip(b'=').decode()\n"
        "h=b(json.dumps({'alg':'HS256','typ':'JWT'}).encode())\n"
        "n=int(time.time())\n"
        "p=b(json.dumps({'sub':sys.argv[1],'email':sys.argv[1],'iat':n-60,'nbf':n-60,'exp':n+int(sys.argv[2])})."
        "encode())\n"
        "print(h+'.'+p+'.'+b(hmac.new(sys.argv[3].encode(),(h+'.'+p).encode(),hashlib.sha256).digest()))\n";
    std::string out;
    if (RunProgram({"/usr/bin/python3", "-c", script, user, std::to_string(seconds), key.empty() ? kOAuthKey : key},
                   &out) != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Dovecot's own account of the mail, one line per message as "MAILBOX UID MESSAGE-ID FLAGS".
// Message 7 in INBOX with \Seen and no Message-ID becomes "INBOX 7 - \Seen".
std::vector<std::string> DovecotServer::DoveadmView() const {
    int status = -1;
    const std::string out = Doveadm({"fetch", "-u", user_, "mailbox uid flags hdr.message-id", "ALL"}, &status);
    // The failure comes back as a line of the view, so a comparison in a test fails and shows the
    // reason.
    if (status != 0) return {"doveadm failed: " + out};
    struct Row {
        std::string box;
        uint32_t uid = 0;
        std::string line;
    };
    std::vector<Row> rows;
    Row cur;
    std::vector<std::string> flags;
    std::string id;
    // Turns the fields gathered so far into a row and resets them for the next message. Without a
    // mailbox there is nothing to keep, so a separator at the start or the end adds no empty row.
    auto flush = [&] {
        if (cur.box.empty()) return;
        std::sort(flags.begin(), flags.end());
        cur.line = cur.box + " " + std::to_string(cur.uid) + " " + (id.empty() ? "-" : id);
        for (const std::string& f : flags)
            if (f != "\\Recent") cur.line += " " + f;
        rows.push_back(cur);
        cur = Row();
        flags.clear();
        id.clear();
    };
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l == "\f") flush();
        else if (l.rfind("mailbox: ", 0) == 0) cur.box = l.substr(9);
        else if (l.rfind("uid: ", 0) == 0) cur.uid = uint32_t(std::stoul(l.substr(5)));
        else if (l.rfind("flags: ", 0) == 0) {
            std::istringstream f(l.substr(7));
            for (std::string w; f >> w;) flags.push_back(w);
        } else if (l.rfind("hdr.message-id: ", 0) == 0) {
            // MessageIdIn() looks for a header field, so the field name that doveadm's label
            // replaced is put back in front.
            id = MessageIdIn("Message-ID: " + l.substr(16));
        }
    }
    // The last message may have no separator after it.
    flush();
    // Sorted by the UID as a number; sorting the finished lines would put UID 10 before UID 9.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.box != b.box ? a.box < b.box : a.uid < b.uid; });
    std::vector<std::string> view;
    for (const Row& r : rows) view.push_back(r.line);
    return view;
}

// Fills through "doveadm import" instead of APPEND: the messages are written as files into a
// temporary Maildir and taken over in one run. That folder is deleted whether or not the import
// worked.
bool DovecotServer::FillGenerated(const std::string& mailbox, size_t count,
                                  const std::function<std::string(size_t)>& make, const std::string& flags) {
    if (!up_) return false;
    // The source: a Maildir whose folders are plain directories, the
    // mailbox's own path inside it.
    const fs::path stage = dir_.path() / ("import-" + std::to_string(++importNo_));
    fs::path box = stage;
    std::string rel = mailbox;
    if (mailbox != "INBOX") {
        // Turns the server's hierarchy into folders: with the separator ".", "Work.Old" becomes
        // Work/Old below the stage. INBOX is the stage folder itself.
        std::replace(rel.begin(), rel.end(), options_.separator.empty() ? '/' : options_.separator[0], '/');
        box = stage / rel;
    }
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub);
    const std::string info = ":2," + MaildirFlags(flags);
    for (size_t i = 0; i < count; ++i) {
        // Numbered so that the import keeps the given order.
        char name[64];
        // For the first message with \Seen this gives "1000000000.M0P1.quillon:2,S". Starting at a
        // ten-digit number keeps the names equally long there, so their text order is the order of
        // i.
        std::snprintf(name, sizeof name, "%010zu.M%zuP1.quillon%s", size_t(1000000000) + i, i, info.c_str());
        std::ofstream(box / "cur" / name, std::ios::binary) << make(i);
    }
    dir_.GiveAway();
    int status = -1;
    std::string out = Doveadm({"import", "-u", user_, "maildir:" + stage.string() + ":LAYOUT=fs", "", "mailbox",
                               mailbox == "INBOX" ? "INBOX" : rel},
                              &status);
    std::error_code ec;
    fs::remove_all(stage, ec);
    return status == 0;
}

// --- Cyrus ------------------------------------------------------------------

std::string CyrusServer::Missing() {
    // Unlike Dovecot, this one needs saslpasswd2 too, as the test accounts live in a sasldb that
    // Start() fills.
    if (!Executable(kCyrusMaster) || CyrusImapd().empty())
        return "Cyrus IMAP is not installed (Debian packages cyrus-common, cyrus-imapd; scripts/setup)";
    if (!Executable(kSaslPasswd)) return "saslpasswd2 is not installed (Debian package sasl2-bin)";
    if (::geteuid() == 0 && !Executable(kSetpriv)) return "setpriv is needed to run the server as nobody";
    return {};
}

CyrusServer::CyrusServer(CyrusOptions options) : ImapServer("tester", "test-only-secret"), options_(options) {
    if (!dir_.ok() || !Missing().empty() || runAs_.user.empty()) return;
    for (int attempt = 0; attempt < 3 && !up_; ++attempt) Start();
}

// Needs more steps than Dovecot: accounts are made before the launch and mailboxes after it. A
// failure in the later steps must call Stop(), because Launch() has already set up_, and the
// constructor would take the half-prepared server for a good one.
bool CyrusServer::Start() {
    Stop();
    port_ = FreePort();
    tlsPort_ = options_.tls ? FreePort() : 0;
    if (port_ <= 0 || tlsPort_ < 0) return false;
    const fs::path d = dir_.path();
    for (const char* sub : {"conf", "conf/proc", "conf/lock", "part", "sock", "run"}) fs::create_directories(d / sub);
    if (options_.tls && cert_.sha256.empty() && !cert_.Make(d)) return false;
    const fs::path imapdConf = d / "imapd.conf";
    std::ofstream c(imapdConf);
    c << "configdirectory: " << (d / "conf").string() << "\n"
      << "defaultpartition: default\n"
      << "partition-default: " << (d / "part").string() << "\n"
      << "admins: " << admin_ << "\n"
      << "cyrus_user: " << runAs_.user << "\n"
      << "sasl_pwcheck_method: auxprop\n"
      << "sasl_auxprop_plugin: sasldb\n"
      << "sasl_sasldb_path: " << (d / "sasldb2").string() << "\n"
      << "sasl_mech_list: PLAIN LOGIN\n"
      << "allowplaintext: yes\n"
      << "unixhierarchysep: yes\n"
      << "altnamespace: yes\n"
      << "idlesocket: " << (d / "sock" / "idle").string() << "\n"
      << "notifysocket: " << (d / "sock" / "notify").string() << "\n"
      << "lmtpsocket: " << (d / "sock" / "lmtp").string() << "\n"
      << "mboxname_lockpath: " << (d / "conf" / "lock").string() << "\n"
      << "proc_path: " << (d / "conf" / "proc").string() << "\n"
      << "syslog_prefix: quillon-test-cyrus\n";
    if (options_.tls)
        c << "tls_server_cert: " << cert_.cert.string() << "\ntls_server_key: " << cert_.key.string() << "\n";
    c.close();
    std::ofstream m(d / "cyrus.conf");
    // Each service carries its own -C, since otherwise imapd would read the system's
    // configuration. The -s of the imaps service makes TLS start with the connection.
    m << "START {\n  recover cmd=\"ctl_cyrusdb -r -C " << imapdConf.string() << "\"\n}\n"
      << "SERVICES {\n  imap cmd=\"" << CyrusImapd() << " -C " << imapdConf.string()
      << "\" listen=\"127.0.0.1:" << port_ << "\" prefork=0\n";
    if (options_.tls)
        m << "  imaps cmd=\"" << CyrusImapd() << " -s -C " << imapdConf.string() << "\" listen=\"127.0.0.1:" << tlsPort_
          << "\" prefork=0\n";
    m << "}\nEVENTS {\n}\nDAEMON {\n}\n";
    m.close();
    // Has to come before saslpasswd2, which runs as the server's user and creates its file in this
    // folder. Running it as that user also makes the file readable for the server.
    dir_.GiveAway();
    // The users' passwords, in a sasldb of this server's own.
    for (const std::string& u : {user_, admin_})
        if (RunProgram(runAs_.Wrap({kSaslPasswd, "-p", "-c", "-f", (d / "sasldb2").string(), u}), nullptr,
                       password_ + "\n") != 0)
            return false;
    if (!Launch({kCyrusMaster, "-C", imapdConf.string(), "-M", (d / "cyrus.conf").string(), "-p",
                 (d / "run" / "master.pid").string(), "-D"},
                d / "master.log"))
        return false;
    // Cyrus makes no mailbox by itself: the admin creates the user's INBOX.
    ImapLineClient a;
    // With unixhierarchysep the admin sees the user's INBOX as "user/tester". The user cannot log
    // in to a usable account until it exists, so it comes before the special mailboxes.
    if (!a.Connect(port_) || !a.Login(admin_, password_) || !a.Create("user/" + user_)) {
        Stop();
        return false;
    }
    if (options_.specialUse) {
        // Created over the user's own login, so the names are relative to that user and the
        // mailboxes are theirs. The USE part is the CREATE-SPECIAL-USE extension.
        auto u = Login();
        if (!u || !u->Command("CREATE \"Trash\" (USE (\\Trash))").ok() ||
            !u->Command("CREATE \"Sent\" (USE (\\Sent))").ok()) {
            Stop();
            return false;
        }
    }
    return true;
}

std::string CyrusServer::log() const { return ReadAll(dir_.path() / "master.log"); }

// --- the scripted responder -------------------------------------------------

namespace {
const char* const kPython = "/usr/bin/python3";

// Splits text into lines and drops empty ones, so an empty or missing file gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}
}  // namespace

std::string ScriptedResponder::Missing() {
    if (!Executable(kPython)) return "python3 is not installed";
    if (::geteuid() == 0 && !Executable(kSetpriv)) return "setpriv is needed to run the server as nobody";
    return {};
}

// The user and password serve only Login() on this side. They are not passed to the Python
// process, so a script that checks them must contain the same values.
ScriptedResponder::ScriptedResponder(const std::string& scriptJson, std::string user, std::string password)
    : ImapServer(std::move(user), std::move(password)) {
    if (!dir_.ok() || !Missing().empty() || runAs_.user.empty()) return;
    for (int attempt = 0; attempt < 3 && !up_; ++attempt) Start(scriptJson);
}

bool ScriptedResponder::Start(const std::string& scriptJson) {
    Stop();
    port_ = FreePort();
    if (port_ <= 0) return false;
    const fs::path d = dir_.path();
    // A copy beside the script: the source tree may be closed to nobody.
    std::error_code ec;
    // Overwriting allows a repeated Start() to find the copy of an earlier attempt. The error is
    // taken through `ec`, so a failed copy returns false and does not throw.
    fs::copy_file(fs::path(QUILLON_TESTKIT_DIR) / "imap_responder.py", d / "imap_responder.py",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::ofstream(d / "script.json") << scriptJson;
    dir_.GiveAway();
    // The responder gets the port and its files as arguments. state.txt and commands.log are the
    // files that State() and Commands() read back, so the names must stay the same in both places.
    return Launch({kPython, (d / "imap_responder.py").string(), "--script", (d / "script.json").string(), "--port",
                   std::to_string(port_), "--state", (d / "state.txt").string(), "--log",
                   (d / "commands.log").string()},
                  d / "responder.out");
}

std::string ScriptedResponder::log() const {
    return ReadAll(dir_.path() / "responder.out") + "--- commands:\n" + ReadAll(dir_.path() / "commands.log");
}

// Reads the file afresh at each call, so the result shows what had been written by that moment.
std::vector<std::string> ScriptedResponder::State() const { return Lines(ReadAll(dir_.path() / "state.txt")); }

std::vector<std::string> ScriptedResponder::Commands() const { return Lines(ReadAll(dir_.path() / "commands.log")); }

}  // namespace quillon::testkit
