// The test kit's servers: each starts as an ordinary user on 127.0.0.1,
// takes a filled mailbox, logs the test user in, and shows through the
// kit's line client what the cases will compare against.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ImapServers.h"

namespace fs = std::filesystem;
using namespace quillon::testkit;

namespace {

struct Kind {
    const char* name;
    std::function<std::string()> missing;
    std::function<std::unique_ptr<ImapServer>()> start;
};

const Kind kKinds[] = {
    {"DovecotMaildir", DovecotServer::Missing, [] { return std::make_unique<DovecotServer>(); }},
    {"DovecotMdbox", DovecotServer::Missing,
     [] {
         DovecotOptions o;
         o.format = DovecotFormat::Mdbox;
         return std::make_unique<DovecotServer>(o);
     }},
    {"Cyrus", CyrusServer::Missing, [] { return std::make_unique<CyrusServer>(); }},
};

class Servers : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (const std::string why = GetParam().missing(); !why.empty()) GTEST_SKIP() << why;
        server_ = GetParam().start();
        ASSERT_TRUE(server_->up()) << server_->log();
    }
    std::unique_ptr<ImapServer> server_;
};

TEST_P(Servers, FilledMailboxesAreListedAndFetchedAsStored) {
    std::vector<std::string> inbox, lists;
    for (int i = 1; i <= 3; ++i) inbox.push_back(TestMessage("in" + std::to_string(i) + "@quillon.test", "inbox"));
    for (int i = 1; i <= 2; ++i) lists.push_back(TestMessage("list" + std::to_string(i) + "@quillon.test", "list", 5000));
    ASSERT_TRUE(server_->Fill("INBOX", inbox, "\\Seen")) << server_->log();
    ASSERT_TRUE(server_->Fill("Lists", {}, "")) << server_->log();
    ASSERT_TRUE(server_->Fill("Lists/Sub", lists, "\\Flagged")) << server_->log();

    auto c = server_->Login();
    ASSERT_NE(c, nullptr) << server_->log();
    std::vector<ListedMailbox> boxes = c->List();
    auto find = [&](const std::string& name) -> const ListedMailbox* {
        for (const ListedMailbox& b : boxes)
            if (b.name == name) return &b;
        return nullptr;
    };
    for (const char* name : {"INBOX", "Lists", "Lists/Sub", "Trash", "Sent"}) EXPECT_NE(find(name), nullptr) << name;
    ASSERT_NE(find("Trash"), nullptr);
    EXPECT_TRUE(find("Trash")->Has("\\Trash"));
    EXPECT_EQ(find("Lists/Sub")->delimiter, "/");

    auto sel = c->Select("Lists/Sub");
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->exists, 2u);
    EXPECT_NE(sel->uidValidity, 0u);

    const std::vector<std::string> view = c->ServerView();
    const std::vector<std::string> want = {
        "INBOX 1 <in1@quillon.test> \\Seen",
        "INBOX 2 <in2@quillon.test> \\Seen",
        "INBOX 3 <in3@quillon.test> \\Seen",
        "Lists/Sub 1 <list1@quillon.test> \\Flagged",
        "Lists/Sub 2 <list2@quillon.test> \\Flagged",
    };
    EXPECT_EQ(view, want);
    // Sizes are the server's: the message as stored, CRLF line ends.
    ASSERT_TRUE(c->Select("Lists/Sub"));
    const auto msgs = c->Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].size, lists[0].size());
}

TEST_P(Servers, WrongPasswordIsRefusedAndStopEndsTheServer) {
    ImapLineClient c;
    ASSERT_TRUE(c.Connect(server_->port()));
    EXPECT_FALSE(c.Login(server_->user(), "not-the-password"));
    const pid_t pid = server_->pid();
    ASSERT_GT(pid, 0);
    server_->Stop();
    EXPECT_NE(::kill(pid, 0), 0) << "the server's process is still there";
    ImapLineClient after;
    EXPECT_FALSE(after.Connect(server_->port(), 500));
}

INSTANTIATE_TEST_SUITE_P(Kit, Servers, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// The certificate a TLS server presents, as `openssl s_client` sees it.
std::string PresentedSha256(int port, bool startTls) {
    std::string out;
    const std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                            (startTls ? " -starttls imap" : "") +
                            " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256";
    RunProgram({"/bin/sh", "-c", cmd}, &out);
    std::string hex;
    const size_t eq = out.find('=');
    if (eq == std::string::npos) return hex;
    for (char ch : out.substr(eq + 1))
        if (std::isxdigit(static_cast<unsigned char>(ch))) hex += char(std::tolower(static_cast<unsigned char>(ch)));
    return hex;
}

TEST(ServersTls, DovecotAndCyrusPresentTheThrowawayCertificate) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
    struct Case {
        const char* name;
        std::string missing;
        std::function<std::unique_ptr<ImapServer>()> start;
    };
    const Case cases[] = {
        {"Dovecot", DovecotServer::Missing(),
         [] {
             DovecotOptions o;
             o.tls = true;
             return std::make_unique<DovecotServer>(o);
         }},
        {"Cyrus", CyrusServer::Missing(),
         [] {
             CyrusOptions o;
             o.tls = true;
             return std::make_unique<CyrusServer>(o);
         }},
    };
    int ran = 0;
    for (const Case& k : cases) {
        if (!k.missing.empty()) continue;
        ++ran;
        auto s = k.start();
        ASSERT_TRUE(s->up()) << k.name << "\n" << s->log();
        ASSERT_EQ(s->certificate().sha256.size(), 64u) << k.name;
        EXPECT_EQ(PresentedSha256(s->tlsPort(), false), s->certificate().sha256) << k.name;
        EXPECT_EQ(PresentedSha256(s->port(), true), s->certificate().sha256) << k.name << " (STARTTLS)";
    }
    if (ran == 0) GTEST_SKIP() << "neither Dovecot nor Cyrus is installed";
}

}  // namespace
