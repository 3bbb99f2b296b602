#pragma once
// Real IMAP servers for the tests and benchmarks: Dovecot (Maildir or its
// own mdbox format) and Cyrus IMAP, each started here on 127.0.0.1 on a free
// port, as an ordinary user (nobody when we run as root), with a throwaway
// configuration in a temporary folder, and stopped by its pid. A server that
// is not installed is reported by Missing(), for the test to skip.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ImapLineClient.h"

namespace quillon::testkit {

// A message of about `bodyBytes` bytes of text with Message-ID <id>.
[[nodiscard]] std::string TestMessage(const std::string& id, const std::string& subject, size_t bodyBytes = 200,
                                      const std::string& from = "Ann Example <ann@example.org>");

// An empty folder that the server's user owns, removed with the object.
class ServerDir {
public:
    ServerDir();
    ~ServerDir();
    ServerDir(const ServerDir&) = delete;
    ServerDir& operator=(const ServerDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Hands everything below to the server's user (when we are root).
    void GiveAway() const;
    [[nodiscard]] bool ok() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

// The user a server runs as: nobody when we are root, else ourselves.
struct RunAs {
    std::string user, group;
    uid_t uid = 0;
    gid_t gid = 0;
    bool viaSetpriv = false;
    [[nodiscard]] static RunAs ForServers();
    // Argument vector that runs `argv` as that user.
    [[nodiscard]] std::vector<std::string> Wrap(const std::vector<std::string>& argv) const;
};

// A port on 127.0.0.1 that nothing listens on right now.
[[nodiscard]] int FreePort();

// Runs `argv` (as given, no shell) with `input` on its standard input;
// its exit status, or -1; standard output and error into `out`.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& input = {});

// A self-signed certificate for 127.0.0.1 made by openssl, and its SHA-256.
struct TestCertificate {
    std::filesystem::path cert, key;
    std::string sha256;  // lowercase hex, no colons
    // The same as openssl writes it: "AB:CD:...".
    [[nodiscard]] std::string Sha256Colons() const;
    // Writes cert.pem and key.pem into `dir`; false when openssl is missing or fails.
    [[nodiscard]] bool Make(const std::filesystem::path& dir);
};

class ImapServer {
public:
    virtual ~ImapServer();
    ImapServer(const ImapServer&) = delete;
    ImapServer& operator=(const ImapServer&) = delete;

    [[nodiscard]] bool up() const { return up_; }
    [[nodiscard]] int port() const { return port_; }        // plain IMAP (STARTTLS offered when TLS is on)
    [[nodiscard]] int tlsPort() const { return tlsPort_; }  // implicit TLS; 0 without TLS
    [[nodiscard]] const std::string& user() const { return user_; }
    [[nodiscard]] const std::string& password() const { return password_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
    [[nodiscard]] const TestCertificate& certificate() const { return cert_; }
    // What the server logged, for a failing test's message.
    [[nodiscard]] virtual std::string log() const = 0;
    // A client logged in as the test user; null when that fails.
    [[nodiscard]] std::unique_ptr<ImapLineClient> Login() const;
    // Puts `messages` into `mailbox` (created when missing), all with `flags`
    // ("\\Seen \\Flagged"). The quickest way each server offers.
    [[nodiscard]] bool Fill(const std::string& mailbox, const std::vector<std::string>& messages,
                            const std::string& flags = "");
    // The same for `count` messages made one at a time by `make(i)`, i from
    // 0, so that a big mailbox never sits in memory whole.
    [[nodiscard]] virtual bool FillGenerated(const std::string& mailbox, size_t count,
                                             const std::function<std::string(size_t)>& make,
                                             const std::string& flags = "");
    // A file beside the server holding `text` and a line end, readable by
    // the test only (for a password command); its path.
    [[nodiscard]] std::string SecretFile(const std::string& name, const std::string& text) const;
    // Stops the server (also done by the destructor).
    void Stop();

protected:
    ImapServer(std::string user, std::string password);
    // Starts `argv` in a process group of its own and waits for its greeting.
    bool Launch(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

    ServerDir dir_;
    RunAs runAs_ = RunAs::ForServers();
    TestCertificate cert_;
    std::string user_, password_;
    int port_ = 0, tlsPort_ = 0;
    pid_t pid_ = -1;
    bool up_ = false;
};

enum class DovecotFormat { Maildir, Mdbox };

struct DovecotOptions {
    DovecotFormat format = DovecotFormat::Maildir;
    bool tls = false;
    // The mailboxes marked with SPECIAL-USE (each as \<name>), made by the
    // server itself when `autoCreate`; else only once a client creates them.
    std::vector<std::string> specialUse = {"Trash", "Sent", "Drafts", "Junk"};
    bool autoCreate = true;
    // Passwords in the clear without TLS (Dovecot counts 127.0.0.1 as secure
    // whatever this says, as it does any connection from its own host).
    bool plaintextAuth = true;
    // OAuth tokens (XOAUTH2, OAUTHBEARER) beside the passwords, checked
    // locally against an HMAC key of the server's: see OAuthToken().
    bool oauth2 = false;
    std::string separator = "/";
    // The personal namespace's prefix ("INBOX." with "." as separator, as
    // Courier and Cyrus's default have it); empty for none.
    std::string namespacePrefix;
    // Maildir only: "fs" for folders as plain directories (names may hold
    // dots); empty for Dovecot's default Maildir++.
    std::string maildirLayout;
    std::string extraConfig;  // appended to dovecot.conf
};

// An account as a provider's looks: STARTTLS and implicit TLS with the
// test certificate, passwords only after TLS, OAuth tokens beside them,
// Trash and Sent.
[[nodiscard]] DovecotOptions AccountDovecotOptions();

class DovecotServer : public ImapServer {
public:
    explicit DovecotServer(DovecotOptions options = {});
    // Why the tests cannot run Dovecot here; empty when they can.
    [[nodiscard]] static std::string Missing();
    [[nodiscard]] std::string log() const override;
    // doveadm with this server's configuration, as its user, e.g.
    // {"fetch", "-u", "tester", "uid flags", "mailbox", "INBOX"}; `input`
    // on its standard input ({"save", "-u", "tester", "-m", "INBOX"}).
    [[nodiscard]] std::string Doveadm(const std::vector<std::string>& args, int* status = nullptr,
                                      const std::string& input = {}) const;
    // A token for `user` signed with the server's key (with oauth2), valid
    // for `seconds` (negative: expired); another `key` makes one it refuses.
    [[nodiscard]] std::string OAuthToken(const std::string& user, int seconds, const std::string& key = {}) const;
    // What doveadm sees, without IMAP: every message a line in the form of
    // ImapLineClient::ServerView(), sorted the same way.
    [[nodiscard]] std::vector<std::string> DoveadmView() const;
    // Writes the messages into a Maildir beside the server and has doveadm
    // import them: thousands a second, in either format.
    [[nodiscard]] bool FillGenerated(const std::string& mailbox, size_t count,
                                     const std::function<std::string(size_t)>& make,
                                     const std::string& flags = "") override;
    [[nodiscard]] const std::filesystem::path& config() const { return conf_; }

private:
    bool Start();
    DovecotOptions options_;
    std::filesystem::path conf_;
    int importNo_ = 0;
    mutable int inputNo_ = 0;
};

struct CyrusOptions {
    bool tls = false;
    // Trash and Sent created for the user with SPECIAL-USE.
    bool specialUse = true;
};

class CyrusServer : public ImapServer {
public:
    explicit CyrusServer(CyrusOptions options = {});
    [[nodiscard]] static std::string Missing();
    [[nodiscard]] std::string log() const override;
    [[nodiscard]] const std::string& admin() const { return admin_; }

private:
    bool Start();
    CyrusOptions options_;
    std::string admin_ = "cyrusadmin";
};

// The scripted responder (tests/testkit/imap_responder.py): a server that
// plays Gmail's or Microsoft 365's ways, or a fault, from a JSON script (see
// the script's head for its form). Its user and password are the script's;
// give the same here when the script sets others.
class ScriptedResponder : public ImapServer {
public:
    explicit ScriptedResponder(const std::string& scriptJson, std::string user = "tester",
                               std::string password = "test-only-secret");
    [[nodiscard]] static std::string Missing();
    [[nodiscard]] std::string log() const override;
    // The mailboxes as the responder holds them now, a line per message:
    // "MAILBOX UID MESSAGE-ID FLAGS", sorted (the line client's ServerView form).
    [[nodiscard]] std::vector<std::string> State() const;
    // Every command line it was sent, in order (passwords as ***).
    [[nodiscard]] std::vector<std::string> Commands() const;

private:
    bool Start(const std::string& scriptJson);
};

}  // namespace quillon::testkit
