// The binding's pieces that need no server: UID sets, names, roles,
// EntryIDs and the STATUS replies of an extended LIST.
#include <gtest/gtest.h>

#include "store/imap/ImapPieces.h"

using namespace quillon::imap;

namespace {

std::vector<uint32_t> Range(uint32_t a, uint32_t b, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t u = a; u <= b; u += step) v.push_back(u);
    return v;
}

std::vector<std::string> Texts(const std::vector<std::vector<UidRange>>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) out.push_back(UidSetText(c));
    return out;
}

TEST(ImapUidSets, ChunksKeepToTheirLimits) {
    struct Case {
        std::vector<uint32_t> uids;
        size_t maxBytes, maxUids;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{}, 100, 10, {}},
        {{7}, 100, 10, {"7"}},
        {Range(1, 5), 100, 10, {"1:5"}},
        {{1, 2, 3, 5, 7, 8}, 100, 10, {"1:3,5,7:8"}},
        {Range(1, 25), 100, 10, {"1:10", "11:20", "21:25"}},    // UIDs per fetch
        {{10, 20, 30, 40, 50}, 8, 100, {"10,20,30", "40,50"}},  // bytes per set
        {{4000000000u, 4000000002u}, 10, 100, {"4000000000", "4000000002"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(ChunkUids(c.uids, c.maxBytes, c.maxUids)), c.want);
}

TEST(ImapUidSets, EveryUidOnceInOrderAndEverySetShort) {
    const std::vector<uint32_t> uids = Range(1, 60000, 3);  // scattered: no ranges to fold
    const auto chunks = ChunkUids(uids, 1000, 1000);
    std::vector<uint32_t> back;
    for (const auto& c : chunks) {
        const std::string t = UidSetText(c);
        EXPECT_LE(t.size(), 1000u);
        const std::vector<uint32_t> part = UidsOfSetText(t);
        EXPECT_LE(part.size(), 1000u);
        back.insert(back.end(), part.begin(), part.end());
    }
    EXPECT_EQ(back, uids);
}

TEST(ImapUidSets, SetTextsReadBack) {
    EXPECT_EQ(UidsOfSetText("3:1,7"), (std::vector<uint32_t>{1, 2, 3, 7}));
    EXPECT_TRUE(UidsOfSetText("1:*").empty());
    EXPECT_TRUE(UidsOfSetText("1,,2").empty());
    EXPECT_TRUE(UidsOfSetText("1:4294967295", 1000).empty());  // a server's huge range is not expanded
}

TEST(ImapNames, ModifiedUtf7IsDecodedAndJunkLeftAsItIs) {
    const std::pair<const char*, const char*> cases[] = {
        {"INBOX", "INBOX"},
        {"Entw&APw-rfe", "Entwürfe"},
        {"&ZeVnLIqe-", "日本語"},
        {"A&-B", "A&B"},
        {"Bad&AB", "Bad&AB"},             // not valid modified UTF-7: as it is
        {"Line\nbreak", "Line\\nbreak"},  // control characters made visible
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(ShownMailboxName(in), want) << in;
}

TEST(ImapNames, RolesByName) {
    const struct {
        const char* name;
        char delimiter;
        Role role;
    } cases[] = {
        {"INBOX", '/', Role::Inbox},
        {"inbox", '.', Role::Inbox},
        {"Trash", '/', Role::Trash},
        {"Deleted Items", '/', Role::Trash},
        {"Deleted Messages", '.', Role::Trash},
        {"Bin", '/', Role::Trash},
        {"[Gmail]/Trash", '/', Role::Trash},
        {"[Gmail].Trash", '.', Role::Trash},
        {"Sent", '/', Role::Sent},
        {"Sent Items", '/', Role::Sent},
        {"[Gmail]/Sent Mail", '/', Role::Sent},
        {"Trashcan", '/', Role::None},
        {"Archive/Trash", '/', Role::None},
        {"Lists", '/', Role::None},
    };
    for (const auto& c : cases) EXPECT_EQ(RoleByName(c.name, c.delimiter), c.role) << c.name;
    EXPECT_LT(RoleRank("Trash", '/'), RoleRank("Deleted Items", '/'));
    EXPECT_LT(RoleRank("Deleted Items", '/'), RoleRank("Bin", '/'));
}

TEST(ImapEntryIds, RoundTripAndRefuseOtherAccounts) {
    const std::string url = "imap://tester@127.0.0.1:143";
    const MessageRef refs[] = {{"INBOX", 7, 20}, {"Lists/Wörk;x%y", 1, 4000000000u}, {"a b/;UID=3", 9, 1}};
    for (const MessageRef& r : refs) {
        const std::string id = MessageEntryId(url, r);
        const auto back = ParseMessageEntryId(url, id);
        ASSERT_TRUE(back) << id;
        EXPECT_EQ(back->mailbox, r.mailbox);
        EXPECT_EQ(back->uidValidity, r.uidValidity);
        EXPECT_EQ(back->uid, r.uid);
        EXPECT_FALSE(ParseMessageEntryId("imap://other@127.0.0.1:143", id)) << id;
    }
    EXPECT_EQ(MessageEntryId(url, {"INBOX", 7, 20}), url + "/INBOX;UIDVALIDITY=7/;UID=20");
    for (const char* bad : {"/INBOX;UIDVALIDITY=7/;UID=", "/INBOX;UIDVALIDITY=x/;UID=2", "/INBOX",
                            "/IN%ZZ;UIDVALIDITY=1/;UID=2", "/INBOX;UIDVALIDITY=0/;UID=2"})
        EXPECT_FALSE(ParseMessageEntryId(url, url + bad)) << bad;
}

TEST(ImapStatusReplies, QuotedLiteralAndAtomNames) {
    const std::string bytes =
        "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
        "* STATUS INBOX (MESSAGES 3 UNSEEN 1 UIDVALIDITY 17)\r\n"
        "* STATUS \"Deleted \\\"Items\\\"\" (MESSAGES 0 UIDVALIDITY 18)\r\n"
        "* STATUS {5}\r\nA)B C (MESSAGES 12 UIDNEXT 40)\r\n"
        "* STATUS Broken (MESSAGES x)\r\n"
        "* STATUS Cut (MESSAGES 4\r\n"
        "a3 OK done\r\n";
    const auto st = ParseStatusReplies(bytes);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st.at("INBOX").messages, 3u);
    EXPECT_EQ(st.at("INBOX").unseen, 1u);
    EXPECT_EQ(st.at("INBOX").uidValidity, 17u);
    EXPECT_EQ(st.at("Deleted \"Items\"").messages, 0u);
    EXPECT_EQ(st.at("A)B C").messages, 12u);
    EXPECT_EQ(st.at("A)B C").uidNext, 40u);
}

TEST(ImapNamespaceReplies, PersonalPrefixAndDelimiter) {
    const struct {
        const char* bytes;
        std::optional<std::pair<std::string, char>> want;
    } cases[] = {
        {"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\nt2 OK\r\n", std::make_pair(std::string(), '/')},
        {"* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\"))\r\n", std::make_pair(std::string("INBOX."), '.')},
        {"* NAMESPACE ((\"\" NIL)) NIL NIL\r\n", std::make_pair(std::string(), '\0')},
        {"* NAMESPACE NIL NIL NIL\r\n", std::nullopt},
        {"* NAMESPACE ((\"x\" \"ab\")) NIL NIL\r\n", std::nullopt},
        {"t2 OK\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePersonalNamespace(c.bytes), c.want) << c.bytes;
}

TEST(ImapQuoting, NamesAreQuotedOrRefused) {
    EXPECT_EQ(Quoted("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
    EXPECT_FALSE(Quoted("a\r\nb"));
}

}  // namespace

// A server that misbehaves: each case ends in a clear error, promptly.
#include "store/imap/ImapSession.h"

namespace {

const char* const kGreeting = "* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS MOVE] ready\r\n";
const char* const kExamined = "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n1 OK [READ-ONLY] done\r\n";

TEST(ImapBadServers, HugeLiteralCutLiteralAndGarbageAreClearErrors) {
    const struct {
        std::string replies;
        const char* says;  // in the error's text
    } cases[] = {
        {std::string(kGreeting) + kExamined + "* 1 FETCH (UID 1 BODY[] {2147483648}\r\nabc", "literal of 2147483648"},
        // A size of many digits, however slowly they come.
        {std::string(kGreeting) + kExamined + "* 1 FETCH (UID 1 BODY[] {" + std::string(40, '0') + "2147483648}\r\nabc",
         "literal of 2147483648"},
        {std::string(kGreeting) + kExamined + "* 1 FETCH (UID 1 BODY[] {" + std::string(45, '7') + "}\r\nabc",
         "literal of more than"},
        {std::string(kGreeting) + kExamined + "* 1 FETCH (UID 1 BODY[] {100}\r\nonly this", "lost"},
        {std::string(kGreeting) + kExamined + "\x01\x02 garbage \xff\r\n", "could not be read"},
        {std::string(kGreeting) + kExamined, "lost"},  // closed before the answer
    };
    for (const auto& c : cases) {
        for (const size_t step : {size_t(1), size_t(7), size_t(4096)}) {
            // Bytes are looked at as they arrive: a read may bring the bad part with the greeting.
            std::unique_ptr<ImapSession> s;
            try {
                s = ImapSession::Over(std::make_unique<ScriptTransport>(c.replies, step));
                EXPECT_EQ(s->Select("INBOX", true).uidValidity, 7u);
                (void)s->FetchWhole(1);
                ADD_FAILURE() << "no error for: " << c.says;
            } catch (const ConnectionLost& e) {
                EXPECT_NE(e.Description.find(c.says), std::string::npos) << e.Description << " (step " << step << ", want " << c.says << ")";
                EXPECT_EQ(e.Scope, quillon::ErrorScope::Store);
                if (s) {
                    EXPECT_TRUE(s->IsBroken());
                }
            }
        }
    }
}

TEST(ImapBadServers, RefusalsAreNotConnectionLosses) {
    auto s = ImapSession::Over(std::make_unique<ScriptTransport>(std::string(kGreeting) + kExamined +
                                                                 "2 NO [SERVERBUG] nope\r\n3 OK done\r\n"));
    (void)s->Select("INBOX", true);
    try {
        s->UidExpunge({UidRange{1, 2}});
        ADD_FAILURE() << "a NO taken for done";
    } catch (const ConnectionLost&) {
        ADD_FAILURE() << "a NO taken for a lost connection";
    } catch (const quillon::AppError& e) {
        EXPECT_NE(e.Description.find("nope"), std::string::npos) << e.Description;
    }
    EXPECT_FALSE(s->IsBroken());
    EXPECT_NO_THROW(s->UidExpunge({UidRange{1, 2}}));
}

}  // namespace

// What the session sends to log in, per mechanism, and what it keeps quiet.
namespace {

class ScriptLogin : public quillon::imap::LoginHost {
public:
    std::string Secret(const ImapAccount&, bool retry) override {
        asked.push_back(retry);
        return "s3cr3t-token";
    }
    bool AcceptCertificate(const ImapAccount&, const std::string&, const std::string&) override { return false; }
    std::vector<bool> asked;
};

std::string Base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        const uint32_t v = (uint32_t(uint8_t(in[i])) << 16) |
                           (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0) |
                           (i + 2 < in.size() ? uint32_t(uint8_t(in[i + 2])) : 0);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

TEST(ImapLogin, EachMechanismSendsItsInitialResponse) {
    const std::string greeting = "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER] hi\r\n";
    const struct {
        Auth auth;
        std::string sent;  // in what was written
    } cases[] = {
        {Auth::Plain, "AUTHENTICATE PLAIN " + Base64(std::string("\0ann\0s3cr3t-token", 17))},
        {Auth::Automatic, "AUTHENTICATE PLAIN " + Base64(std::string("\0ann\0s3cr3t-token", 17))},
        {Auth::Login, "LOGIN ann s3cr3t-token"},
        {Auth::XOAuth2, "AUTHENTICATE XOAUTH2 " + Base64("user=ann\x01"
                                                         "auth=Bearer s3cr3t-token\x01\x01")},
        {Auth::OAuthBearer, "AUTHENTICATE OAUTHBEARER " + Base64("n,a=ann,\x01"
                                                                 "auth=Bearer s3cr3t-token\x01\x01")},
    };
    for (const auto& c : cases) {
        ImapAccount a;
        a.user = "ann";
        a.host = "127.0.0.1";
        a.auth = c.auth;
        ScriptLogin login;
        auto written = std::make_shared<std::string>();
        auto s = ImapSession::OverAndLogin(
            std::make_unique<ScriptTransport>(greeting + "1 OK in\r\n* CAPABILITY IMAP4rev1 MOVE\r\n2 OK\r\n", 4096,
                                              written),
            a, login);
        EXPECT_NE(written->find(c.sent), std::string::npos) << int(c.auth) << ": " << *written;
        EXPECT_EQ(login.asked, std::vector<bool>{false});
    }
}

TEST(ImapLogin, RefusedThreeTimesAsksAgainAndNeverShowsTheSecret) {
    ImapAccount a;
    a.user = "ann";
    a.host = "127.0.0.1";
    a.auth = Auth::Plain;
    ScriptLogin login;
    const std::string script =
        "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n"
        "1 NO [AUTHENTICATIONFAILED] bad\r\n2 NO [AUTHENTICATIONFAILED] bad\r\n"
        "3 NO [AUTHENTICATIONFAILED] bad\r\n";
    try {
        (void)ImapSession::OverAndLogin(std::make_unique<ScriptTransport>(script), a, login);
        ADD_FAILURE() << "logged in";
    } catch (const quillon::AppError& e) {
        EXPECT_EQ(e.Description.find("s3cr3t"), std::string::npos) << e.Description;
        EXPECT_EQ(e.Scope, quillon::ErrorScope::Store);
    }
    EXPECT_EQ(login.asked, (std::vector<bool>{false, true, true}));
}

}  // namespace
