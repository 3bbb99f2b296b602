// TLS to a Dovecot with a self-signed certificate: refused unless the user
// accepts its SHA-256 fingerprint (asked, or kept from before), both for
// implicit TLS and STARTTLS; the password never crosses in clear.
#include <gtest/gtest.h>

#include "store/imap/ImapStore.h"
#include "store/imap/ImapStoreImpl.h"
#include "testkit/ImapServers.h"

namespace {

using namespace quillon;
using namespace quillon::imap;
using quillon::testkit::DovecotOptions;
using quillon::testkit::DovecotServer;

class AskingLogin : public LoginHost {
public:
    explicit AskingLogin(std::string password) : password_(std::move(password)) {}
    std::string Secret(const ImapAccount&, bool) override {
        ++secretsAsked;
        return password_;
    }
    bool AcceptCertificate(const ImapAccount&, const std::string& sha256, const std::string& why) override {
        asked.push_back(sha256);
        reason = why;
        return accept;
    }
    bool accept = false;
    std::vector<std::string> asked;
    std::string reason;
    int secretsAsked = 0;

private:
    std::string password_;
};

std::string LowerHex(std::string s) {
    std::string out;
    for (char c : s)
        if (c != ':') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(ImapTls, SelfSignedCertificateOnlyByFingerprint) {
    DovecotOptions options;
    options.tls = true;
    DovecotServer server(options);
    ASSERT_TRUE(server.up()) << DovecotServer::Missing() << server.log();
    const std::string fingerprint = server.certificate().Sha256Colons();
    ASSERT_FALSE(fingerprint.empty());
    for (const Tls tls : {Tls::Implicit, Tls::StartTls}) {
        SCOPED_TRACE(tls == Tls::Implicit ? "imaps" : "STARTTLS");
        ImapAccount a;
        a.user = server.user();
        a.host = "127.0.0.1";
        a.port = uint16_t(tls == Tls::Implicit ? server.tlsPort() : server.port());
        a.tls = tls;
        // Refused: the user is asked, says no, and no password is sent.
        auto no = std::make_shared<AskingLogin>(server.password());
        EXPECT_THROW((void)OpenImapStore(a, no, nullptr), AppError);
        ASSERT_EQ(no->asked.size(), 1u);
        EXPECT_EQ(no->asked[0], LowerHex(fingerprint));
        EXPECT_FALSE(no->reason.empty());
        EXPECT_EQ(no->secretsAsked, 0);
        // Accepted when asked.
        auto yes = std::make_shared<AskingLogin>(server.password());
        yes->accept = true;
        auto top = OpenImapStore(a, yes, nullptr);
        EXPECT_EQ(top->Folders()->Item(1)->Name(), "Inbox");
        EXPECT_EQ(yes->asked.size(), 1u);
        // Kept from before (written as openssl writes it): not asked again.
        auto kept = std::make_shared<AskingLogin>(server.password());
        a.acceptedSha256 = fingerprint;
        EXPECT_NO_THROW((void)OpenImapStore(a, kept, nullptr));
        EXPECT_TRUE(kept->asked.empty());
        // Another certificate's fingerprint is no acceptance.
        auto other = std::make_shared<AskingLogin>(server.password());
        a.acceptedSha256 = std::string(64, 'a');
        EXPECT_THROW((void)OpenImapStore(a, other, nullptr), AppError);
        EXPECT_EQ(other->asked.size(), 1u);
        EXPECT_EQ(other->secretsAsked, 0);
    }
}

TEST(ImapTls, StartTlsRefusedWhenNotOffered) {
    DovecotServer server;  // no TLS at all
    ASSERT_TRUE(server.up()) << DovecotServer::Missing() << server.log();
    ImapAccount a;
    a.user = server.user();
    a.host = "127.0.0.1";
    a.port = uint16_t(server.port());
    a.tls = Tls::StartTls;
    auto login = std::make_shared<AskingLogin>(server.password());
    try {
        (void)OpenImapStore(a, login, nullptr);
        FAIL() << "logged in without TLS";
    } catch (const AppError& e) {
        EXPECT_NE(e.Description.find("STARTTLS"), std::string::npos) << e.Description;
    }
    EXPECT_EQ(login->secretsAsked, 0);
}

}  // namespace
