/*
 * Prepares and launches a private mail server in the constructor, so a test makes one object and
 * checks up() before using it. Prepare runs once and writes the keys, users and settings that do
 * not depend on a port; Start then chooses ports, completes the configuration and waits for both
 * listeners. Everything lives in one temporary folder, which the destructor removes after stopping
 * the server. Token and Admin rely on the files and keys that Prepare laid down.
 */
#pragma once
// A Dovecot on 127.0.0.1 for the account tests: STARTTLS and implicit TLS
// with a self-signed certificate made for the run, passwords for PLAIN and
// LOGIN from a file, OAuth tokens (XOAUTH2, OAUTHBEARER) checked locally
// against an HMAC key. Run as nobody when the tests run as root, with a
// throwaway configuration, and stopped by its pid.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/Doveadm.h"

namespace quillon::testkit {

class AccountServer {
public:
    // Also names the mail folder in doveadm.conf, so Admin looks at this account's mail. A token
    // made for another user would lead to a different folder.
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "pw-4b1e-test-only";

    // The constructor does not report failure by throwing: a false from Prepare or three failed
    // starts leave up() false.
    AccountServer() {
        namespace fs = std::filesystem;
        std::string t = (fs::temp_directory_path() / "quillon-account-XXXXXX").string();
        if (!::mkdtemp(t.data())) return;
        dir_ = t;
        ::chmod(dir_.c_str(), 0755);
        if (!Prepare()) return;
        // Each attempt picks new ports, because a port found free can be taken before the server
        // binds it.
        for (int attempt = 0; attempt < 3 && !up_; ++attempt) Start();
    }
    ~AccountServer() {
        // The server goes first, as it still writes its log and mail into the folder. The
        // error_code form keeps a failed removal from throwing out of the destructor.
        Stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // Waits until the process has really ended and is reaped. Setting pid_ to -1 makes a second
    // call do nothing, so a test may stop the server before the destructor does.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    [[nodiscard]] bool up() const { return up_; }
    // Read it when up() is false. It may keep the text of a failed attempt after a later one
    // succeeded.
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] int port() const { return port_; }        // STARTTLS
    [[nodiscard]] int tlsPort() const { return tlsPort_; }  // implicit TLS
    [[nodiscard]] const std::string& dir() const { return dir_; }
    // The certificate's SHA-256 fingerprint, as openssl shows it (AB:CD:...).
    [[nodiscard]] const std::string& fingerprint() const { return fingerprint_; }
    // A file holding `text` and its line end, readable by the test only.
    std::string SecretFile(const std::string& name, const std::string& text) const {
        const std::string p = dir_ + "/" + name;
        std::ofstream(p) << text << "\n";
        ::chmod(p.c_str(), 0600);
        return p;
    }
    // A signed token for `user`, valid for `seconds` (negative: expired);
    // `key` other than the server's makes one it refuses.
    [[nodiscard]] std::string Token(const std::string& user, int seconds, const std::string& key = kKey) const {
        // Builds header.payload.signature, each part base64url without padding, signed with
        // HMAC-SHA256. The start times lie 60 seconds back, so a token is valid at once; with
        // seconds at -120 its expiry is two minutes ago.
        const std::string script =
            "import base64,hmac,hashlib,json,time,sys\n"
            "b=lambda x: base64.urlsafe_b64encode(x).rstrip(b'=').decode()\n"
            "h=b(json.dumps({'alg':'HS256','typ':'JWT'}).encode())\n"
            "n=int(time.time())\n"
            "p=b(json.dumps({'sub':sys.argv[1],'email':sys.argv[1],'iat':n-60,'nbf':n-60,'exp':n+int(sys.argv[2])})."
            "encode())\n"
            "print(h+'.'+p+'.'+b(hmac.new(sys.argv[3].encode(),(h+'.'+p).encode(),hashlib.sha256).digest()))\n";
        std::ofstream(dir_ + "/token.py") << script;
        // The user and key stand in single quotes on a shell command line, so neither may contain
        // one. If python3 fails, the result is an empty string.
        return Run("python3 '" + dir_ + "/token.py' '" + user + "' " + std::to_string(seconds) + " '" + key + "'");
    }
    // doveadm on the account's mail as the server's user.
    DoveadmResult Admin(const std::vector<std::string>& args, const std::string& input = {}) const {
        std::filesystem::path in;
        if (!input.empty()) {
            in = dir_ + "/doveadm.in";
            // Written after Start has handed the folder's files to the server's user, so this file
            // needs its own change of owner.
            std::ofstream(in) << input;
            Own(in.string());
        }
        return Doveadm(dir_ + "/doveadm.conf", dir_ + "/mail", args, in);
    }
    // Empty if there is no log yet. Start puts it into why() when the server ends early.
    [[nodiscard]] std::string Log() const {
        std::ifstream in(dir_ + "/dovecot.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    // Prepare stores this for the server and Token signs with it by default, so the two agree
    // without a test naming it.
    static constexpr const char* kKey = "quillon-test-hmac-key-7f3a9c";

    // Returns what the command printed, without trailing line ends. The error output and exit
    // status are dropped, so callers see a failure only as missing output.
    static std::string Run(const std::string& cmd) {
        std::string out;
        if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The
    // socket is closed again, so the port is not reserved; -1 means none was found.
    static int FreePort() {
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
    // Shows that something listens on the port; no TLS or login is tried.
    static bool Accepts(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    // Does nothing unless the tests run as root. lchown changes a link itself, not what it points
    // to.
    void Own(const std::string& path) const {
        if (root_) (void)::lchown(path.c_str(), uid_, gid_);
    }

    // Writes the settings with no port in them and keeps the server's part in conf_, so Start can
    // repeat without making the certificate and key again.
    bool Prepare() {
        namespace fs = std::filesystem;
        root_ = ::geteuid() == 0;
        const passwd* pw = root_ ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
        if (!pw) return Fail("no user to run the server as");
        user_ = pw->pw_name;
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        const group* gr = ::getgrgid(gid_);
        if (!gr) return Fail("no group to run the server as");
        group_ = gr->gr_name;
        if (::access("/usr/sbin/dovecot", X_OK) != 0) return Fail("dovecot is not installed");
        fs::create_directories(dir_ + "/run");
        fs::create_directories(dir_ + "/mail");
        // The folder and file names follow from Token: it writes no azp in the payload and no kid
        // in the header, so both places are "default". The key is written with printf rather than
        // echo, as an added line end would become part of the key and no signature would match.
        fs::create_directories(dir_ + "/keys/default/HS256");
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=quillon-test -keyout '" + dir_ +
            "/key.pem' -out '" + dir_ + "/cert.pem'");
        // The output of the openssl call above is not looked at; a failure shows here. A good line
        // looks like "sha256 Fingerprint=AB:CD:...", and the part after the equals sign is kept.
        const std::string fp = Run("openssl x509 -in '" + dir_ + "/cert.pem' -noout -fingerprint -sha256");
        const size_t eq = fp.find('=');
        if (eq == std::string::npos) return Fail("openssl made no certificate");
        fingerprint_ = fp.substr(eq + 1);
        // Dovecot reads the HMAC key base64-encoded, under shared/<azp>/<alg>/<kid>.
        std::ofstream(dir_ + "/keys/default/HS256/default")
            << Run("printf %s '" + std::string(kKey) + "' | base64 -w0");
        std::ofstream(dir_ + "/users") << kUser << ":{PLAIN}" << kPassword << "\n";
        // Local mode checks a token's signature with the key file, without asking another server.
        // The user name comes from the email claim, which is why Token writes the user there too.
        std::ofstream(dir_ + "/oauth2.conf") << "introspection_mode = local\n"
                                             << "local_validation_key_dict = fs:posix:prefix=" << dir_ << "/keys/\n"
                                             << "username_attribute = email\n";
        const std::string mailboxes =
            "namespace inbox {\n  inbox = yes\n  separator = /\n"
            "  mailbox Trash {\n    special_use = \\Trash\n    auto = create\n  }\n"
            "  mailbox Sent {\n    special_use = \\Sent\n    auto = create\n  }\n}\n";
        // A configuration of its own for doveadm, with a separate run folder beside the server's.
        // The mail path and the mailbox block must match the server's, or the two would see
        // different folders.
        std::ofstream(dir_ + "/doveadm.conf") << "base_dir = " << dir_ << "/run/admin\n"
                                              << "state_dir = " << dir_ << "/run/admin\n"
                                              << "log_path = /dev/stderr\nssl = no\nprotocols =\nfirst_valid_uid = 1\n"
                                              << "mail_location = maildir:" << dir_ << "/mail/" << kUser << "\n"
                                              << mailboxes;
        fs::create_directories(dir_ + "/run/admin");
        // The mechanisms lines divide the logins: tokens go to the oauth2 passdb, passwords to the
        // users file. Processes are not run as root, so the chroot settings have to be empty, and
        // first_valid_uid = 1 admits low user ids.
        conf_ =
            "ssl = yes\nssl_cert = <" + dir_ + "/cert.pem\nssl_key = <" + dir_ + "/key.pem\n" +
            "listen = 127.0.0.1\nprotocols = imap\ndisable_plaintext_auth = yes\nauth_failure_delay = 0\n"

            "auth_mechanisms = plain login xoauth2 oauthbearer\n"
            "default_login_user = " +
            user_ + "\ndefault_internal_user = " + user_ + "\ndefault_internal_group = " + group_ +
            "\nfirst_valid_uid = 1\n" + "mail_location = maildir:" + dir_ + "/mail/%u\n" +
            "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + dir_ + "/oauth2.conf\n}\n" +
            "passdb {\n  driver = passwd-file\n  mechanisms = plain login\n  args = scheme=PLAIN username_format=%u " +
            dir_ + "/users\n}\n" + "userdb {\n  driver = static\n  args = uid=" + std::to_string(uid_) +
            " gid=" + std::to_string(gid_) + " home=" + dir_ + "/mail/%u\n}\n" +
            "service anvil {\n  chroot =\n"
            // No growing delay after the refused logins the tests make on purpose.
            "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n" +
            mailboxes;
        return true;
    }
    // Returns false so that Prepare can record the reason and leave in one statement.
    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }

    void Start() {
        namespace fs = std::filesystem;
        // An earlier attempt may have left a server running that did not open its ports in time.
        Stop();
        port_ = FreePort();
        tlsPort_ = FreePort();
        // The first port is released before the second is sought, so both calls can return the
        // same number.
        if (port_ <= 0 || tlsPort_ <= 0 || port_ == tlsPort_) return;
        std::ofstream(dir_ + "/dovecot.conf")
            << "base_dir = " << dir_ << "/run\nstate_dir = " << dir_ << "/run\nlog_path = " << dir_ << "/dovecot.log\n"
            << conf_
            << "service imap-login {\n  chroot =\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " << port_
            << "\n  }\n  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << tlsPort_
            << "\n    ssl = yes\n  }\n}\n";
        if (root_) {
            for (const auto& e : fs::recursive_directory_iterator(dir_)) Own(e.path().string());
            // The iterator above gives what is in the folder but not the folder itself.
            Own(dir_);
        }
        const std::string conf = dir_ + "/dovecot.conf";
        // With -F the server stays in the foreground, and setpriv replaces itself with it, so pid_
        // is the server's own process and Stop's signal reaches it. If exec fails, the child
        // leaves with 127 through _exit, without running the test program's exit handlers.
        pid_ = ::fork();
        if (pid_ == 0) {
            // Not the test's output: a server left behind would hold it open.
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
            if (root_)
                ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid", group_.c_str(), "--clear-groups",
                        "/usr/sbin/dovecot", "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
            else
                ::execl("/usr/sbin/dovecot", "/usr/sbin/dovecot", "-F", "-c", conf.c_str(),
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits up to about ten seconds, 200 rounds of 50 ms, for both listeners.
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (Accepts(port_) && Accepts(tlsPort_)) {
                up_ = true;
                return;
            }
            // The server has ended and is reaped by this call, so pid_ is cleared to keep Stop
            // from signalling a number that may be in use again.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                why_ = "dovecot did not start: " + Log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // conf_ is the server configuration without its ports; Start writes it out with them.
    std::string dir_, conf_, fingerprint_, why_;
    std::string user_, group_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool root_ = false;
    int port_ = -1, tlsPort_ = -1;
    // Above zero only while there is a child process to stop and reap.
    pid_t pid_ = -1;
    bool up_ = false;
};

}  // namespace quillon::testkit
