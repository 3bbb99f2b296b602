// Accounts through the headless driver against a live Dovecot: the address,
// the password command, an accepted certificate, the four ways of logging
// in, and `show store` as the server has it. Secrets appear nowhere in the
// output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quillon-scenario/ScenarioRunner.h"
#include "testkit/ImapServers.h"

using quillon::scenario::ScenarioRunner;
using quillon::testkit::DovecotServer;

namespace {

std::string Message(const std::string& id, const std::string& subject) {
    return quillon::testkit::TestMessage(id, subject, 0, "Ann <ann@example.org>");
}

// One server serves the whole suite, and the tests share its mailboxes. The expected UIDs, flags
// and counts rest on what SetUpTestSuite stores, so a message added there changes the listings
// below.
struct ImapAccountScenario : ::testing::Test {
    static DovecotServer* server;
    // Set-up does not assert; it leaves its result here, and SetUp fails each test with the
    // server's log when it is false.
    static bool filled;

    static void SetUpTestSuite() {
        // Leaves `server` null. SetUp makes the same check first and skips, so the null pointer is
        // not used.
        if (!DovecotServer::Missing().empty()) return;
        server = new DovecotServer(quillon::testkit::AccountDovecotOptions());
        // The order gives the UIDs: First becomes 1, then Second and Third become 2 and 3. The
        // flag command below addresses UID 2, so Second must stay the second message stored. The
        // && chain stores nothing when the server is not up.
        filled = server->up() && server->Fill("INBOX", {Message("one@example.org", "First")}, "\\Seen") &&
                 server->Fill("INBOX", {Message("two@example.org", "Second"), Message("three@example.org", "Third")}) &&
                 server->Fill("Trash", {Message("gone@example.org", "Old")}, "\\Seen \\Deleted");
        // Every flag is shown, keywords too (set as another client sets them).
        int status = -1;
        (void)server->Doveadm({"flags", "add", "-u", server->user(), "\\Answered \\Flagged \\Draft $Forwarded Junk",
                               "mailbox", "INBOX", "uid", "2"},
                              &status);
        // The status starts at -1, so a command that never reports one counts as a failure; an
        // earlier failed fill is kept too.
        filled = filled && status == 0;
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also holds when no server was started.
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // The skip returns from SetUp at once, before the lines below use `server`.
        if (const std::string why = DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(server->up()) << server->log();
        ASSERT_TRUE(filled) << server->log();
    }
    // How often the server logged a login of the test user.
    static size_t LoginsLogged() {
        // The closing ">" belongs to the mark, so a longer user name that begins with this one is
        // not counted.
        const std::string log = server->log(), mark = "user=<" + server->user() + ">";
        size_t n = 0;
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
        return n;
    }

    // Gives the address without a password, in the form the output repeats, so the tests use it
    // both in scripts and in expected text. "imaps" takes the TLS port; another scheme takes the
    // plain one.
    std::string url(const char* scheme = "imap") const {
        return std::string(scheme) + "://" + server->user() +
               "@127.0.0.1:" + std::to_string(std::string(scheme) == "imaps" ? server->tlsPort() : server->port());
    }
    // Each call makes its own runner, so no state held in a runner passes from one script to the
    // next. EXPECT is used because ASSERT cannot return from a function that yields a value; the
    // output comes back even when the status is wrong.
    std::string play(const std::string& script, ScenarioRunner::Status expect = ScenarioRunner::Ok) const {
        std::ostringstream out;
        ScenarioRunner r(out);
        std::istringstream in(script);
        EXPECT_EQ(r.run(in), expect) << out.str();
        return out.str();
    }
    // Knows just the server's real password and the start of a token. A test that uses another
    // secret, such as a wrong password, has to look for that one itself.
    void expectNoSecret(const std::string& out) const {
        EXPECT_EQ(out.find(server->password()), std::string::npos) << out;
        EXPECT_EQ(out.find("eyJ"), std::string::npos) << out;  // no token
    }
};
DovecotServer* ImapAccountScenario::server = nullptr;
bool ImapAccountScenario::filled = false;

TEST_F(ImapAccountScenario, StartTlsAndImplicitTlsWithAnAcceptedCertificateShowTheServersView) {
    const std::string pw = server->SecretFile("pw", server->password());
    for (const char* scheme : {"imaps", "imap"}) {
        SCOPED_TRACE(scheme);
        // The fingerprint line comes after the store line it belongs to. `show store` stands
        // before `start`, so the server's view is printed ahead of the load message, and the
        // checks below cut the output in that order.
        const std::string out = play("store " + url(scheme) + " passcmd \"cat '" + pw + "'\"\n" + "tls-fingerprint " +
                                     server->certificate().Sha256Colons() + "\n" +
                                     "show store\n"
                                     "answer OK\n"
                                     "start\n"
                                     "show tree\n");
        // Flags come out in byte order, not in the order they were added: "$" sorts before "J",
        // and "J" before the backslash, so the keywords lead and \Draft precedes \Flagged. An
        // empty folder such as Sent has its name line alone.
        const std::string expectStore = "store " + url(scheme) +
                                        "\n"
                                        "  INBOX\n"
                                        "    1 <one@example.org> \\Seen\n"
                                        "    2 <two@example.org> $Forwarded Junk \\Answered \\Draft \\Flagged\n"
                                        "    3 <three@example.org>\n"
                                        "  Sent\n"
                                        "  Trash\n"
                                        "    1 <gone@example.org> \\Deleted \\Seen\n";
        EXPECT_EQ(out.substr(0, expectStore.size()), expectStore) << out;
        // The account is the tree's store, named by its address.
        const std::string loaded = "MSG none OK \"All Folders Loaded\" -> OK\n";
        // Fatal, because the tree is cut out from behind this message and would start at the wrong
        // place without it.
        ASSERT_EQ(out.substr(expectStore.size(), loaded.size()), loaded) << out;
        const std::string tree = out.substr(expectStore.size() + loaded.size());
        // rfind from position 0 tests for a prefix: the address must be the first node, with no
        // root above it when there is one store.
        EXPECT_EQ(tree.rfind("[ ] " + url(scheme), 0), 0u) << tree;
        // The number counts all three messages, though First is already \Seen.
        EXPECT_NE(tree.find("  [ ] Inbox - (3)"), std::string::npos) << tree;
        EXPECT_EQ(out.find("CERTIFICATE"), std::string::npos) << out;
        EXPECT_EQ(out.find("LOGIN"), std::string::npos) << out;
        expectNoSecret(out);
    }
}

TEST_F(ImapAccountScenario, ACertificateNotAcceptedIsRefusedAndNothingIsOpened) {
    const std::string pw = server->SecretFile("pw", server->password());
    // Has the 64 digits a fingerprint line needs, so the script is accepted and the refusal comes
    // from the comparison with the server's certificate.
    std::string other(64, '0');
    // The log also holds logins from earlier tests, so the count is compared before and after
    // instead of with zero.
    const size_t logged = LoginsLogged();
    const std::string out = play("store " + url("imaps") + " passcmd \"cat '" + pw + "'\"\n" + "tls-fingerprint " +
                                 other +
                                 "\n"
                                 "answer OK\n"
                                 "start\n");
    const std::string fp = server->certificate().sha256;
    EXPECT_NE(out.find("CERTIFICATE " + url("imaps") + " " + fp + " \"self-signed certificate\" -> refused\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ACCOUNT " + url("imaps") + " not opened: The certificate of 127.0.0.1 was refused"),
              std::string::npos)
        << out;
    // The password was never asked for, let alone sent.
    EXPECT_EQ(out.find("LOGIN"), std::string::npos) << out;
    EXPECT_EQ(LoginsLogged(), logged) << server->log();
}

TEST_F(ImapAccountScenario, EachWayOfLoggingIn) {
    const std::string pw = server->SecretFile("pw", server->password());
    // The three tokens are for the same user. `expired` differs from `token` in the second
    // argument alone and `forged` in the third, so each refusal has a single cause.
    const std::string token = server->SecretFile("token", server->OAuthToken(server->user(), 3600));
    const std::string expired = server->SecretFile("expired", server->OAuthToken(server->user(), -600));
    const std::string forged = server->SecretFile("forged", server->OAuthToken(server->user(), 3600, "another-key"));
    const std::string wrongPw = server->SecretFile("wrong", "not-the-password");
    // The last case sends the password that opens PLAIN under XOAUTH2 and expects a refusal: a
    // named mechanism does not fall back to another.
    struct Case {
        const char* auth;
        std::string file;
        bool opens;
    } cases[] = {
        {"Automatic", pw, true},     {"PLAIN", pw, true},          {"LOGIN", pw, true},
        {"XOAUTH2", token, true},    {"OAUTHBEARER", token, true}, {"PLAIN", wrongPw, false},
        {"XOAUTH2", expired, false}, {"XOAUTH2", forged, false},   {"OAUTHBEARER", forged, false},
        {"XOAUTH2", pw, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.auth) + " " + c.file);
        const std::string out = play("store " + url() + " auth " + c.auth + " passcmd \"cat '" + c.file + "'\"\n" +
                                     "tls-fingerprint " + server->certificate().Sha256Colons() + "\n" +
                                     "answer OK\nanswer OK\nstart\nshow tree\n");
        if (c.opens) {
            EXPECT_EQ(out.find("ACCOUNT"), std::string::npos) << out;
            EXPECT_NE(out.find("[ ] Inbox - (3)"), std::string::npos) << out;
        } else {
            // Refused: the user is asked (no one answers in a script), and the account stays closed.
            EXPECT_NE(out.find("LOGIN " + url() +
                               " asks for a password: The server did not accept the password. -> (none)"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("ACCOUNT " + url() + " not opened: "), std::string::npos) << out;
            EXPECT_EQ(out.find("Inbox"), std::string::npos) << out;
        }
        expectNoSecret(out);
        // The wrong password is not the server's, so expectNoSecret would miss it.
        EXPECT_EQ(out.find("not-the-password"), std::string::npos) << out;
    }
}

TEST_F(ImapAccountScenario, APasswordCommandThatFailsIsReportedWithoutItsOutput) {
    // The command prints text and then fails. The exit status decides: the text is not taken as a
    // password, and the 4 returns in the message as "exit status 4".
    const std::string out = play("store " + url() + " passcmd \"echo leaked-output; exit 4\"\n" + "tls-fingerprint " +
                                 server->certificate().Sha256Colons() + "\n" + "answer OK\nstart\n");
    EXPECT_NE(out.find("LOGIN " + url() +
                       " asks for a password: The password command gave no password: the password command failed "
                       "(exit status 4). -> (none)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ACCOUNT " + url() + " not opened: No password for "), std::string::npos) << out;
    EXPECT_EQ(out.find("leaked-output"), std::string::npos) << out;
}

TEST_F(ImapAccountScenario, MaildirFoldersAndAnAccountUnderOneRoot) {
    const std::string pw = server->SecretFile("pw", server->password());
    // With two stores the tree gets the root "Outlook", which starts the click path. The address
    // is one node of that path although it contains slashes itself.
    const std::string out = play("store " QUILLON_TEST_DATA
                                 "/maildir\n"
                                 "store " +
                                 url() + " passcmd \"cat '" + pw + "'\"\n" + "tls-fingerprint " +
                                 server->certificate().Sha256Colons() + "\n" +
                                 "answer OK\nstart\nshow tree\nclick \"Outlook/" + url() + "/Inbox\"\nshow grid\n");
    EXPECT_NE(out.find("MSG none OK \"All Folders Loaded\" -> OK\n[ ] Outlook"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  [ ] " + url()), std::string::npos) << out;
    EXPECT_NE(out.find("\n  [ ] maildir"), std::string::npos) << out;
    EXPECT_NE(out.find("    [ ] Inbox - (3)"), std::string::npos) << out;
    // The account's Inbox in the grid, read from the server.
    EXPECT_NE(out.find(" | Ann | First | 2019-01-01 | "), std::string::npos) << out;
    EXPECT_NE(out.find(" | Ann | Third | 2019-01-01 | "), std::string::npos) << out;
}

// A plain TEST without the fixture: the scripts have no `start` and need no server, so this also
// runs where Dovecot is missing.
TEST(ImapAccountScript, BadAccountLinesAreScenarioErrors) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"store imaps://u:pw@h", "a password does not belong in the address"},
        {"store imaps://u@h:0", "1 to 65535"},
        {"store imaps://u@h passcmd", "usage: store imap://user@host:port [auth MECH] [passcmd \"COMMAND\"]"},
        {"store imaps://u@h auth CRAM-MD5", "auth: Automatic, PLAIN, LOGIN, XOAUTH2 or OAUTHBEARER"},
        {"store imaps://u@h token x", "passcmd or auth, not token"},
        {"tls-fingerprint AB", "follows the store imap://"},
    };
    // A new runner for each line keeps a store from one case from counting as a duplicate in the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::ostringstream out;
        ScenarioRunner r(out);
        std::istringstream in(std::string(c.line) + "\n");
        EXPECT_EQ(r.run(in), ScenarioRunner::BadLine);
        EXPECT_NE(out.str().find(c.error), std::string::npos) << out.str();
    }
    std::ostringstream out;
    ScenarioRunner r(out);
    // The first address has no port and the second names 993, the standard port for imaps, so both
    // mean the same account and the second is refused.
    std::istringstream in("store imaps://u@h\nstore imaps://u@h:993\n");
    EXPECT_EQ(r.run(in), ScenarioRunner::BadLine);
    EXPECT_NE(out.str().find("given twice"), std::string::npos) << out.str();
    std::ostringstream out2;
    ScenarioRunner r2(out2);
    // The store line is valid, so the fingerprint is judged by its length: 12:34 has four digits.
    std::istringstream in2("store imaps://u@h\ntls-fingerprint 12:34\n");
    EXPECT_EQ(r2.run(in2), ScenarioRunner::BadLine);
    EXPECT_NE(out2.str().find("64 hex digits"), std::string::npos) << out2.str();
}

}  // namespace
