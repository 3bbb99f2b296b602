// Account addresses: what is taken, how it reads back, and what is refused.
#include <gtest/gtest.h>

#include "store/imap/ImapAccount.h"
#include "store/imap/ImapUrl.h"

namespace quillon::imap {
namespace {

// Pins down how IMAP account addresses are parsed, written back, refused and shown, through tables
// of cases. ImapAccount::Parse yields the account or nothing, and ImapUrlProblem gives the reason
// for a refusal, so the tests ask both about the same address and expect them to agree. Accepted
// addresses also go through Url() and Parse again. The last two tests cover hiding a password and
// telling an address from a folder path.
struct Good {
    const char* url;
    const char* user;
    const char* host;
    // 0 where the address names no port; the canonical form then carries 993 for imaps and 143 for
    // imap.
    uint16_t port;
    Tls tls;
    // Scheme and host in lower case, the port written out, the user percent-encoded again with its
    // case kept.
    const char* canonical;
};

TEST(ImapAccountUrl, AcceptedAddressesAndTheirCanonicalForm) {
    // The user is held decoded: a%20b%2Fc%3a becomes "a b/c:" and is written back as a%20b%2Fc%3A,
    // with upper-case digits. An IPv6 host loses its brackets in the host field and gets them back
    // in Url().
    const Good cases[] = {
        {"imaps://anna@mail.example.org", "anna", "mail.example.org", 0, Tls::Implicit,
         "imaps://anna@mail.example.org:993"},
        {"imap://anna@mail.example.org", "anna", "mail.example.org", 0, Tls::StartTls,
         "imap://anna@mail.example.org:143"},
        {"imap://anna@127.0.0.1:10143", "anna", "127.0.0.1", 10143, Tls::StartTls, "imap://anna@127.0.0.1:10143"},
        {"IMAPS://Anna@Mail.Example.ORG:993/", "Anna", "mail.example.org", 993, Tls::Implicit,
         "imaps://Anna@mail.example.org:993"},
        {"imaps://anna%40example.org@imap.gmail.com", "anna@example.org", "imap.gmail.com", 0, Tls::Implicit,
         "imaps://anna%40example.org@imap.gmail.com:993"},
        {"imaps://a%20b%2Fc%3a@h", "a b/c:", "h", 0, Tls::Implicit, "imaps://a%20b%2Fc%3A@h:993"},
        {"imaps://j%C3%BCrgen@h:1", "j\xC3\xBCrgen", "h", 1, Tls::Implicit, "imaps://j%C3%BCrgen@h:1"},
        {"imaps://u@[::1]:65535", "u", "::1", 65535, Tls::Implicit, "imaps://u@[::1]:65535"},
        {"imap://u@[2001:DB8:0:0::1]", "u", "2001:db8::1", 0, Tls::StartTls, "imap://u@[2001:db8::1]:143"},
        {"imaps://u+tag@mail.example.org.", "u+tag", "mail.example.org.", 0, Tls::Implicit,
         "imaps://u+tag@mail.example.org.:993"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<ImapAccount> a = ImapAccount::Parse(c.url);
        ASSERT_TRUE(a.has_value()) << ImapUrlProblem(c.url);
        EXPECT_EQ(a->user, c.user);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->tls, c.tls);
        EXPECT_EQ(a->Url(), c.canonical);
        EXPECT_EQ(ImapUrlProblem(c.url), "");
        // The canonical form names the same account.
        const std::optional<ImapAccount> again = ImapAccount::Parse(a->Url());
        // The port is left out of the comparison below: for an address without one it is 0 the
        // first time, but 993 or 143 once the canonical form is parsed.
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->user, a->user);
        EXPECT_EQ(again->host, a->host);
        EXPECT_EQ(again->Url(), a->Url());
    }
}

struct Bad {
    const char* url;
    const char* why;  // a part of the message
};

// Each address must be refused with a message that contains the given part, so the rest of the
// wording may change freely.
TEST(ImapAccountUrl, RefusedAddressesSayWhy) {
    // Escapes do not get control characters through: %00 and %0A are refused after decoding. A raw
    // ü in the user is refused by its first byte, though %C3%BC is accepted above; in a server
    // name its two bytes are shown as two question marks. Ports are tried at both edges, 0 and
    // 65536.
    const Bad cases[] = {
        {"pop3://u@h", "imap:// or imaps://"},
        {"imap:/u@h", "imap:// or imaps://"},
        {"imaps://mail.example.org", "no user"},
        {"imaps://@mail.example.org", "user name is empty"},
        {"imaps://u:secret@h", "password does not belong"},
        {"imaps://u%3@h", "two hexadecimal digits"},
        {"imaps://u%@h", "two hexadecimal digits"},
        {"imaps://u%zz@h", "two hexadecimal digits"},
        {"imaps://u%00@h", "control character"},
        {"imaps://u%0A@h", "control character"},
        {"imaps://u;AUTH=PLAIN@h", "%3B"},
        {"imaps://u v@h", "blank or a control character"},
        {"imaps://u@h\t", "blank or a control character"},
        {"imaps://u\x7f@h", "blank or a control character"},
        {"imaps://j\xC3\xBCrgen@h", "the byte %C3: write it as %C3"},
        {"imaps://u@m\xC3\xBCller.example", "\"m??ller.example\" is not a server name"},
        {"imaps://u@", "no server"},
        {"imaps://u@:993", "no server"},
        {"imaps://u@h:", "port after : is missing"},
        {"imaps://u@h:0", "1 to 65535"},
        {"imaps://u@h:65536", "1 to 65535"},
        {"imaps://u@h:123456", "1 to 65535"},
        {"imaps://u@h:-1", "1 to 65535"},
        {"imaps://u@h:99x", "1 to 65535"},
        {"imaps://u@h:993:994", "not a server and port"},
        {"imaps://u@h/INBOX", "nothing may follow"},
        {"imaps://u@h?x", "nothing may follow"},
        {"imaps://u@h#x", "nothing may follow"},
        {"imaps://u@-h.example", "not a server name"},
        {"imaps://u@h_x.example", "not a server name"},
        {"imaps://u@a..b", "not a server name"},
        {"imaps://u@999.1.1.1", "not an IPv4 address"},
        {"imaps://u@1.2.3", "not an IPv4 address"},
        {"imaps://u@[::1", "closing ]"},
        {"imaps://u@[::1]x", "only :port"},
        {"imaps://u@[::1]:", "port after : is missing"},
        {"imaps://u@[fe80::1%25eth0]", "zone"},
        {"imaps://u@[1.2.3.4]", "not an IPv6 address"},
        {"imaps://u@::1", "IPv6 address goes in [ ]"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_FALSE(ImapAccount::Parse(c.url).has_value());
        EXPECT_NE(ImapUrlProblem(c.url).find(c.why), std::string::npos) << ImapUrlProblem(c.url);
    }
}

TEST(ImapAccountUrl, ANulByteIsNoEndOfTheAddress) {
    const std::string withNul("imaps://u@[::1\0zz]", 19);
    EXPECT_FALSE(ImapAccount::Parse(withNul).has_value());
    EXPECT_NE(ImapUrlProblem(withNul).find("control character"), std::string::npos);
}

// The password runs from the first colon after the user to the last @ before any slash: in
// a%40b:p@ss:w@h all of "p@ss:w" is replaced. Without such an @, the colon belongs to the port and
// the text stays as it is, even with an @ later in the path. Addresses that Parse refuses must be
// covered too.
TEST(ImapAccountUrl, APasswordInTheAddressIsNotRepeated) {
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"imaps://anna:hunter2@h:993/x", "imaps://anna:***@h:993/x"},
        {"imap://a%40b:p@ss:w@h", "imap://a%40b:***@h"},
        {"imaps://anna@h:993", "imaps://anna@h:993"},
        {"imaps://h:993", "imaps://h:993"},
        {"imaps://h:993/a@b", "imaps://h:993/a@b"},
    };
    for (const auto& c : cases) EXPECT_EQ(RedactedUrl(c.in), c.shown) << c.in;
}

// What decides is the scheme with its colon at the very start, in either case of letters.
// "imapfolder" lacks the colon, and a leading ./ keeps a folder with an address-like name usable
// as a path.
TEST(ImapAccountUrl, OnlyAddressesAreTakenForAccounts) {
    EXPECT_TRUE(LooksLikeImapUrl("imaps://u@h"));
    EXPECT_TRUE(LooksLikeImapUrl("IMAP://u@h"));
    EXPECT_TRUE(LooksLikeImapUrl("imap:/u@h"));  // refused with a message, not opened as a folder
    EXPECT_FALSE(LooksLikeImapUrl("/home/anna/Maildir"));
    EXPECT_FALSE(LooksLikeImapUrl("imapfolder"));
    EXPECT_FALSE(LooksLikeImapUrl("./imap://u@h"));
}

}  // namespace
}  // namespace quillon::imap
