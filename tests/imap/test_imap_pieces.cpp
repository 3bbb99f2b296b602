// The binding's pieces that need no server: UID sets, names, roles,
// EntryIDs and the STATUS replies of an extended LIST.
#include <gtest/gtest.h>

#include "store/imap/ImapPieces.h"

using namespace quillon::imap;

namespace {

// Both ends are included when the step lands on them: Range(1, 60000, 3) ends at 59998, which
// makes 20000 UIDs. The bounds passed here lie far below the 32-bit maximum, so u + step cannot
// wrap and the loop ends.
std::vector<uint32_t> Range(uint32_t a, uint32_t b, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t u = a; u <= b; u += step) v.push_back(u);
    return v;
}

// Turns the chunks into the text a command would carry, so that a failed comparison prints "1:3,5"
// rather than range structs.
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
    // Both limits are inclusive. "10,20,30" is exactly 8 bytes and fits, while a fourth UID would
    // make it 11 and so opens a new set. The UID limit counts messages, not ranges: "1:10" is
    // short but already stands for ten. The last case has UIDs above the signed 32-bit range, with
    // a gap between them that must not be folded into a range.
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
    // Here the byte limit ends the sets, not the UID limit: a five-digit UID and its comma take 6
    // bytes, so about 166 of them fill 1000 bytes. Both limits are still checked below.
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
    // The sets are read back and joined in the order they came, so a UID that is lost, doubled or
    // moved at a chunk boundary shows up here.
    EXPECT_EQ(back, uids);
}

TEST(ImapUidSets, SetTextsReadBack) {
    // A range may be written backwards; 3:1 means the same UIDs as 1:3 and comes out ascending. An
    // empty result is how a text is refused as a whole: "1:*" has no known end, and "1,,2" gives
    // nothing at all rather than the two UIDs around the gap.
    EXPECT_EQ(UidsOfSetText("3:1,7"), (std::vector<uint32_t>{1, 2, 3, 7}));
    EXPECT_TRUE(UidsOfSetText("1:*").empty());
    EXPECT_TRUE(UidsOfSetText("1,,2").empty());
    EXPECT_TRUE(UidsOfSetText("1:4294967295", 1000).empty());  // a server's huge range is not expanded
}

TEST(ImapNames, ModifiedUtf7IsDecodedAndJunkLeftAsItIs) {
    // The part between & and - is base64 of UTF-16 in big-endian order: APw gives the bytes 00 FC,
    // which is ü. "&-" stands for a plain ampersand. "Bad&AB" lacks the closing hyphen.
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
    // INBOX matches in any case. A role name must be the whole name, so "Trashcan" has none, and
    // it counts below "[Gmail]" but not below an ordinary parent such as "Archive". The delimiter
    // is passed in because the same mailbox may come as "[Gmail]/Trash" or "[Gmail].Trash".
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
    // Several names can share the role of trash; the rank puts them in order, the lower number
    // first: Trash, then Deleted Items, then Bin.
    EXPECT_LT(RoleRank("Trash", '/'), RoleRank("Deleted Items", '/'));
    EXPECT_LT(RoleRank("Deleted Items", '/'), RoleRank("Bin", '/'));
}

TEST(ImapEntryIds, RoundTripAndRefuseOtherAccounts) {
    const std::string url = "imap://tester@127.0.0.1:143";
    // These names hold the characters the EntryID itself is built with: slash, semicolon, percent
    // sign. The last one even ends like an id's own tail. Left unescaped, "a b/;UID=3" could be
    // read back as another mailbox or UID. UID 4000000000 does not fit a signed 32-bit integer.
    const MessageRef refs[] = {{"INBOX", 7, 20}, {"Lists/Wörk;x%y", 1, 4000000000u}, {"a b/;UID=3", 9, 1}};
    for (const MessageRef& r : refs) {
        const std::string id = MessageEntryId(url, r);
        const auto back = ParseMessageEntryId(url, id);
        ASSERT_TRUE(back) << id;
        EXPECT_EQ(back->mailbox, r.mailbox);
        EXPECT_EQ(back->uidValidity, r.uidValidity);
        EXPECT_EQ(back->uid, r.uid);
        // Only the user differs, yet the id must be refused: the same mailbox, UIDVALIDITY and UID
        // may name a different message in another account.
        EXPECT_FALSE(ParseMessageEntryId("imap://other@127.0.0.1:143", id)) << id;
    }
    // The written form is pinned as well as the round trip, since a change made to both writer and
    // parser would pass the checks above but make ids kept from earlier unreadable.
    EXPECT_EQ(MessageEntryId(url, {"INBOX", 7, 20}), url + "/INBOX;UIDVALIDITY=7/;UID=20");
    // In turn: no UID, a UIDVALIDITY that is no number, no message part at all, a broken percent
    // escape, and a UIDVALIDITY of zero, which IMAP does not allow.
    for (const char* bad : {"/INBOX;UIDVALIDITY=7/;UID=", "/INBOX;UIDVALIDITY=x/;UID=2", "/INBOX",
                            "/IN%ZZ;UIDVALIDITY=1/;UID=2", "/INBOX;UIDVALIDITY=0/;UID=2"})
        EXPECT_FALSE(ParseMessageEntryId(url, url + bad)) << bad;
}

TEST(ImapStatusReplies, QuotedLiteralAndAtomNames) {
    // One name in each form IMAP has: an atom, a quoted string with escaped quotes, and a literal.
    // The literal's 5 bytes are "A)B C", so its parenthesis and space must be taken by count and
    // not as syntax. The two damaged replies, one with a value that is no number and one without
    // its closing parenthesis, are left out without spoiling those before them.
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
    // Just the first of the three groups, the personal one, is wanted, so "#shared." is passed
    // over. An empty prefix is a valid answer and differs from nullopt, which means no usable
    // personal namespace. A NIL delimiter, for a flat hierarchy, becomes '\0', and a delimiter of
    // two characters is refused.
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
    // Quotes and backslashes get a backslash in front. A line break cannot stand in a quoted
    // string: sent as it is, it would end the command and start another, so such a name gives no
    // text at all.
    EXPECT_EQ(Quoted("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
    EXPECT_FALSE(Quoted("a\r\nb"));
}

}  // namespace

// A server that misbehaves: each case ends in a clear error, promptly.
#include "store/imap/ImapSession.h"

namespace {

// PREAUTH means the session starts logged in, and the capabilities come along with it. No command
// is spent on either, so Select is the first to be sent and has tag 1.
const char* const kGreeting = "* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS MOVE] ready\r\n";
// The answer to that Select. The scripted bytes are fixed in advance, so their tags must follow
// the order in which the session sends its commands.
const char* const kExamined = "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n1 OK [READ-ONLY] done\r\n";

TEST(ImapBadServers, HugeLiteralCutLiteralAndGarbageAreClearErrors) {
    // 2147483648 is 2^31, one more than a signed 32-bit size can hold. Forty leading zeros must
    // not change the number that is reported, while 45 sevens overflow 64 bits, so that error can
    // only say "more than". In the {100} case just 9 bytes follow before the script ends, which
    // counts as a lost connection.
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
        // Reads of one byte split each token and line end across reads; reads of 4096 can bring
        // greeting, answer and bad bytes together. The error must be the same either way.
        for (const size_t step : {size_t(1), size_t(7), size_t(4096)}) {
            // Bytes are looked at as they arrive: a read may bring the bad part with the greeting.
            std::unique_ptr<ImapSession> s;
            try {
                s = ImapSession::Over(std::make_unique<ScriptTransport>(c.replies, step));
                EXPECT_EQ(s->Select("INBOX", true).uidValidity, 7u);
                (void)s->FetchWhole(1);
                ADD_FAILURE() << "no error for: " << c.says;
            } catch (const ConnectionLost& e) {
                EXPECT_NE(e.Description.find(c.says), std::string::npos)
                    << e.Description << " (step " << step << ", want " << c.says << ")";
                EXPECT_EQ(e.Scope, quillon::ErrorScope::Store);
                // s is still null when Over itself threw, so there is a session to ask only if the
                // bad bytes were met later.
                if (s) {
                    EXPECT_TRUE(s->IsBroken());
                }
            }
        }
    }
}

// Many literals, each small, add up: one reply may bring only so much, by
// libetpan's reading (one command) and by ours (pipelined fetches); two
// replies just under the cap each are taken.
TEST(ImapBadServers, AReplyOfManySmallLiteralsIsCapped) {
    // One response is about 1037 bytes. Sixty of them make about 62 KB and stay below the 65536
    // bytes allowed, seventy make about 72 KB and pass it, though no single literal is larger than
    // 1000 bytes.
    constexpr uint64_t kCap = 64 * 1024;
    const auto reply = [](int tag, int responses) {
        std::string r;
        for (int i = 1; i <= responses; ++i)
            r += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " BODY[] {1000}\r\n" +
                 std::string(1000, 'x') + ")\r\n";
        return r + std::to_string(tag) + " OK done\r\n";
    };
    // The cap is set before the transport is moved into the session, which owns it from then on.
    // Select uses up tag 1, so a script handed in here starts at tag 2.
    const auto over = [&](const std::string& script) {
        auto t = std::make_unique<ScriptTransport>(std::string(kGreeting) + kExamined + script);
        t->CapReply(kCap);
        auto s = ImapSession::Over(std::move(t));
        EXPECT_EQ(s->Select("INBOX", true).uidValidity, 7u);
        return s;
    };
    const std::vector<std::vector<UidRange>> two = {{UidRange{1, 60}}, {UidRange{61, 120}}};
    {
        // Two replies of 62 KB together are well past the cap, so they pass only if the count
        // starts afresh with each reply.
        auto s = over(reply(2, 60) + reply(3, 60));
        EXPECT_TRUE(s->FetchWhole(1));
        EXPECT_TRUE(s->FetchWhole(1));
        // A new session over a new copy of the script, because the first has used up its bytes.
        // This time the same replies go through the pipelined reader.
        s = over(reply(2, 60) + reply(3, 60));
        size_t sets = 0;
        // Only whole replies are counted, one per set. The second reply repeats UIDs 1 to 60
        // although its set asks for 61 to 120; the messages in it are not looked at.
        s->FetchPipelinedReplies(two, 0, 2, [&](FetchReply) { ++sets; });
        EXPECT_EQ(sets, 2u);
    }
    for (const bool pipelined : {false, true}) {
        // The first reply fits and the second does not, so the limit has to be reached in a
        // session that has already taken a good reply.
        auto s = over(reply(2, 60) + reply(3, 70));
        try {
            if (pipelined) {
                s->FetchPipelinedReplies(two, 0, 2, [](FetchReply) {});
            } else {
                (void)s->FetchWhole(1);
                (void)s->FetchWhole(1);
            }
            ADD_FAILURE() << "70 KB taken as one reply (pipelined " << pipelined << ")";
        } catch (const ConnectionLost& e) {
            EXPECT_NE(e.Description.find("in answer to one command"), std::string::npos) << e.Description;
            EXPECT_TRUE(s->IsBroken());
        }
    }
}

TEST(ImapBadServers, RefusalsAreNotConnectionLosses) {
    auto s = ImapSession::Over(std::make_unique<ScriptTransport>(std::string(kGreeting) + kExamined +
                                                                 "2 NO [SERVERBUG] nope\r\n3 OK done\r\n"));
    (void)s->Select("INBOX", true);
    // A tagged NO means the server understood and declined. Taken for a lost connection, it would
    // end a session that still works; ConnectionLost is therefore caught first and counts as a
    // failure.
    try {
        s->UidExpunge({UidRange{1, 2}});
        ADD_FAILURE() << "a NO taken for done";
    } catch (const ConnectionLost&) {
        ADD_FAILURE() << "a NO taken for a lost connection";
    } catch (const quillon::AppError& e) {
        EXPECT_NE(e.Description.find("nope"), std::string::npos) << e.Description;
    }
    EXPECT_FALSE(s->IsBroken());
    // The same command again, now under tag 3 with an OK, shows that replies and commands are
    // still in step after the refusal.
    EXPECT_NO_THROW(s->UidExpunge({UidRange{1, 2}}));
}

}  // namespace

// What the session sends to log in, per mechanism, and what it keeps quiet.
namespace {

// Plays the part of the user at login: it gives the same secret each time and notes how it was
// asked. It accepts no certificate.
class ScriptLogin : public quillon::imap::LoginHost {
public:
    std::string Secret(const ImapAccount&, bool retry) override {
        asked.push_back(retry);
        return "s3cr3t-token";
    }
    bool AcceptCertificate(const ImapAccount&, const std::string&, const std::string&) override { return false; }
    // One entry per request for the secret, in order, so the length tells how often the session
    // asked and the values tell whether it said the last try had failed.
    std::vector<bool> asked;
};

// A separate encoder for the expected texts, so that they do not come from the code being tested.
std::string Base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Three bytes are packed into 24 bits and then cut into four groups of 6. The cast to
        // uint8_t comes before the widening, as a char above 127 could otherwise be negative and
        // fill the upper bits.
        const uint32_t v = (uint32_t(uint8_t(in[i])) << 16) |
                           (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0) |
                           (i + 2 < in.size() ? uint32_t(uint8_t(in[i + 2])) : 0);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        // Missing input bytes become padding: one byte left over gives two signs and "==", so "a"
        // becomes "YQ==", and two left over give three signs and one "=".
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

TEST(ImapLogin, EachMechanismSendsItsInitialResponse) {
    // SASL-IR lets the client put its first response on the AUTHENTICATE line itself, which is
    // where the test looks for it. The greeting is OK and not PREAUTH, so a login is due.
    const std::string greeting = "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER] hi\r\n";
    // The length 17 is given because the PLAIN response holds NUL bytes, at which a plain C string
    // would end: 1 + 3 + 1 + 12. The strings are split after \x01 because the a of "auth" is a hex
    // digit and would be drawn into the escape. Automatic takes PLAIN here although both token
    // mechanisms are offered too.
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
        // Shared with the transport, which the session takes over, so the test can still read what
        // was sent.
        auto written = std::make_shared<std::string>();
        auto s = ImapSession::OverAndLogin(
            std::make_unique<ScriptTransport>(greeting + "1 OK in\r\n* CAPABILITY IMAP4rev1 MOVE\r\n2 OK\r\n", 4096,
                                              written),
            a, login);
        EXPECT_NE(written->find(c.sent), std::string::npos) << int(c.auth) << ": " << *written;
        // One request, not marked as a retry: a login that succeeds must not ask for the secret
        // twice.
        EXPECT_EQ(login.asked, std::vector<bool>{false});
    }
}

TEST(ImapLogin, RefusedThreeTimesAsksAgainAndNeverShowsTheSecret) {
    ImapAccount a;
    a.user = "ann";
    a.host = "127.0.0.1";
    a.auth = Auth::Plain;
    ScriptLogin login;
    // Three refusals under tags 1 to 3, then nothing: the session has to give up by itself after
    // the third.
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
    // The first request is an ordinary one; the two after a refusal say so, which lets the host
    // ask the user anew instead of handing out a stored secret again.
    EXPECT_EQ(login.asked, (std::vector<bool>{false, true, true}));
}

}  // namespace

// Pipelined fetches: the replies framed on the reading thread and read by
// our own FETCH reader must give what libetpan's parser gives.
namespace {

// Greeted, then INBOX examined (tag 1): the fetches' tags start at 2.
const std::string kFetchGreeting =
    "* PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS MOVE] ready\r\n* 3 EXISTS\r\n"
    "* OK [UIDVALIDITY 7] ok\r\n1 OK [READ-ONLY] done\r\n";

// The size counts bytes, line breaks included, so the reader can step over the content without
// looking at it.
std::string Literal(const std::string& s) { return "{" + std::to_string(s.size()) + "}\r\n" + s; }

// Two summary replies (tags 1 and 2): a header literal holding lines that
// look like replies, items in Dovecot's and in Cyrus's order, a calendar part
// at the top and one inside an attached message, an unsolicited FETCH.
std::string SummaryReplies() {
    // Bytes of a literal must be skipped by count. A reader that goes by lines would take "2 OK
    // not the end" for the end of the first fetch, and the {3} for the start of another literal.
    const std::string tricky = "Subject: look\r\n2 OK not the end\r\n* 9 FETCH (UID 99 BODY[] {3}\r\n\r\n";
    // Three messages come of this, UIDs 11, 12 and 13. The responses without a UID add none. The
    // header fields arrive once as a literal, once as a quoted string with an escaped quote and
    // once as NIL, and the UID stands first or in the middle, so nothing may depend on the order
    // of items.
    return kFetchGreeting +
           "* 1 FETCH (UID 11 FLAGS (\\Seen \\Recent) INTERNALDATE \" 7-Jul-2019 10:00:00 -0230\" RFC822.SIZE 1234 "
           "BODY[HEADER.FIELDS (FROM SUBJECT)] " +
           Literal(tricky) +
           " BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 10 1 NIL NIL NIL NIL)"
           "(\"TEXT\" \"CALENDAR\" (\"METHOD\" \"REQUEST\") NIL NIL \"7BIT\" 100 4 NIL NIL NIL NIL) \"ALTERNATIVE\" "
           "(\"BOUNDARY\" \"b\") NIL NIL NIL))\r\n"
           "* 2 FETCH (FLAGS (\\Seen))\r\n"
           "* 4 EXISTS\r\n"
           "2 OK done\r\n"
           "* 2 FETCH (FLAGS (\\Deleted) BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)(\"message\" "
           "\"rfc822\" NIL NIL NIL \"7bit\" 300 (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) (\"text\" \"calendar\" "
           "NIL NIL NIL \"7bit\" 50 2) 10) \"mixed\") UID 12 RFC822.SIZE 300 INTERNALDATE \"31-Dec-2020 23:59:59 "
           "+0100\" BODY[HEADER.FIELDS (FROM SUBJECT)] \"Subject: q\\\"uote\")\r\n"
           "* 3 FETCH (UID 13 RFC822.SIZE 7 FLAGS () INTERNALDATE \"01-Feb-2021 00:00:00 +0000\" "
           "BODY[HEADER.FIELDS (FROM SUBJECT)] NIL BODYSTRUCTURE (\"text\" \"calendar\" NIL NIL NIL \"7bit\" 7 1))\r\n"
           "3 OK done\r\n";
}

// Replies with the first bytes of two messages. The second body holds a closing parenthesis and a
// line like its own tagged end, and its FLAGS come after the body, so reading must go on behind
// the literal.
std::string StartReplies() {
    return kFetchGreeting + "* 1 FETCH (UID 21 FLAGS () INTERNALDATE \"01-Jan-2019 10:00:00 +0000\" RFC822.SIZE 5 " +
           "BODY[]<0> " + Literal("Hel\r\n") + ")\r\n2 OK done\r\n" + "* 2 FETCH (UID 22 BODY[]<0> " +
           Literal("x)\r\n3 OK x\r\n") + " FLAGS (\\Seen))\r\n3 OK done\r\n";
}

// The sizes are asserted first because b is indexed by a's length. A failed assert leaves this
// helper only, not the test that called it.
void ExpectSame(const std::vector<FetchedMessage>& a, const std::vector<FetchedMessage>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].uid);
        EXPECT_EQ(a[i].uid, b[i].uid);
        EXPECT_EQ(a[i].seen, b[i].seen);
        EXPECT_EQ(a[i].deleted, b[i].deleted);
        EXPECT_EQ(a[i].internalDate, b[i].internalDate);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].header, b[i].header);
        EXPECT_EQ(a[i].bytes, b[i].bytes);
        EXPECT_EQ(a[i].specialPart, b[i].specialPart);
    }
}

TEST(ImapPipelinedFetch, ReadsWhatLibetpanReads) {
    const std::vector<std::vector<UidRange>> sets = {{UidRange{11, 11}}, {UidRange{12, 13}}};
    // Zero asks for summaries, any other number for that many first bytes of each message. The
    // script plays whatever is asked, so the second round yields UIDs 21 and 22 though the sets
    // name 11 to 13.
    for (const uint32_t startBytes : {uint32_t(0), uint32_t(4096)}) {
        const std::string script = startBytes ? StartReplies() : SummaryReplies();
        for (const size_t step : {size_t(1), size_t(5), size_t(4096)}) {
            SCOPED_TRACE(std::to_string(startBytes) + " in reads of " + std::to_string(step));
            auto libetpan = ImapSession::Over(std::make_unique<ScriptTransport>(script, step));
            (void)libetpan->Select("INBOX", true);
            std::vector<FetchedMessage> want;
            for (const auto& set : sets)
                for (FetchedMessage& m :
                     startBytes ? libetpan->FetchStarts(set, startBytes) : libetpan->FetchSummaries(set))
                    want.push_back(std::move(m));
            // Fixes the number of messages in the reference, so that two empty lists cannot pass
            // as equal.
            ASSERT_EQ(want.size(), startBytes ? 2u : 3u);
            // The window is how many fetches may be under way at once: one at a time, both
            // together, and more than there are sets. The result and its order must not depend on
            // it.
            for (const size_t window : {size_t(1), size_t(2), size_t(8)}) {
                auto written = std::make_shared<std::string>();
                auto ours = ImapSession::Over(std::make_unique<ScriptTransport>(script, step, written));
                (void)ours->Select("INBOX", true);
                std::vector<FetchedMessage> got;
                ours->FetchPipelined(sets, startBytes, window, [&](std::vector<FetchedMessage> part) {
                    for (FetchedMessage& m : part) got.push_back(std::move(m));
                });
                ExpectSame(want, got);
                EXPECT_FALSE(ours->IsBroken());
                // Nothing fetched may mark a message read.
                EXPECT_EQ(written->find("BODY["), std::string::npos) << *written;
                EXPECT_NE(written->find("3 UID FETCH 12:13 (UID FLAGS"), std::string::npos) << *written;
            }
        }
    }
    // What the replies say, so the two cannot agree on nothing.
    auto s = ImapSession::Over(std::make_unique<ScriptTransport>(SummaryReplies()));
    (void)s->Select("INBOX", true);
    std::vector<FetchedMessage> got;
    s->FetchPipelined(sets, 0, 2, [&](std::vector<FetchedMessage> part) {
        for (FetchedMessage& m : part) got.push_back(std::move(m));
    });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].seen && !got[0].deleted && got[0].specialPart);
    EXPECT_EQ(got[0].internalDate, 1562502600);  // 10:00 at -02:30 is 12:30 UTC
    // "Subject: look" and its line break are 15 bytes, so the line that looks like a reply sits
    // inside the header, where it belongs.
    EXPECT_EQ(got[0].header.find("2 OK not the end"), 15u);
    EXPECT_TRUE(!got[1].seen && got[1].deleted && !got[1].specialPart);  // the calendar is in the attached message
    EXPECT_EQ(got[1].header, "Subject: q\"uote");
    // 1609459199 is the last second of 2020 in UTC. At +0100 the local clock is an hour ahead, so
    // the moment itself is 3600 seconds earlier.
    EXPECT_EQ(got[1].internalDate, 1609459199 - 3600);
    // Here the calendar is the whole message and not one of several parts, which counts as well.
    // The NIL header gives an empty string, not a failure.
    EXPECT_TRUE(got[2].specialPart && got[2].header.empty() && got[2].size == 7u);
}

TEST(ImapPipelinedFetch, RefusalsThrottlesAndBrokenRepliesInFlight) {
    const std::string one = "* 1 FETCH (UID 1 FLAGS () BODY[]<0> {2}\r\nab)\r\n";
    const std::string two = "* 2 FETCH (UID 2 FLAGS () BODY[]<0> {2}\r\ncd)\r\n";
    const std::string three = "* 3 FETCH (UID 3 FLAGS () BODY[]<0> {2}\r\nef)\r\n";
    // Done is a return without an exception, Lost a ConnectionLost, and Refused any other
    // AppError.
    enum class End { Done, Refused, Lost };
    // Set 1 is complete before the trouble in each case. A refusal of set 2 does not hold up set
    // 3, which is delivered before the second try under tag 5, hence 1, 3, 2. After a break
    // nothing more is delivered, not even a message that came whole but under a tag that was not
    // expected.
    const struct {
        const char* what;
        std::string replies;  // to tags 2, 3, 4 (three sets, all in flight)
        std::vector<uint32_t> delivered;
        End end;
        const char* says;
    } cases[] = {
        {"the second throttled, asked again after the others",
         one + "2 OK\r\n3 NO [UNAVAILABLE] Request is throttled. Suggested Backoff Time: 1 milliseconds\r\n" + three +
             "4 OK\r\n" + two + "5 OK\r\n",
         {1, 3, 2},
         End::Done,
         ""},
        {"refused for good",
         one + "2 OK\r\n3 NO [SERVERBUG] nope\r\n" + three + "4 OK\r\n5 NO [SERVERBUG] nope\r\n",
         {1, 3},
         End::Refused,
         "nope"},
        {"goodbye mid-reply", one + "2 OK\r\n* BYE shutting down\r\n", {1}, End::Lost, "goodbye"},
        {"a reply under another tag", one + "2 OK\r\n" + two + "8 OK\r\n", {1}, End::Lost, "could not be read"},
        {"garbage", one + "2 OK\r\n\x01\x02 junk\r\n", {1}, End::Lost, "could not be read"},
        {"a FETCH that does not parse",
         one + "2 OK\r\n* 2 FETCH (UID 2 ((\r\n3 OK\r\n",
         {1},
         End::Lost,
         "could not be read"},
        {"closed mid-literal", one + "2 OK\r\n* 2 FETCH (UID 2 BODY[]<0> {100}\r\nonly this", {1}, End::Lost, "lost"},
        {"a literal beyond what is taken",
         one + "2 OK\r\n* 2 FETCH (UID 2 BODY[]<0> {3000000000}\r\nabc",
         {1},
         End::Lost,
         "literal of 3000000000"},
    };
    const std::vector<std::vector<UidRange>> sets = {{UidRange{1, 1}}, {UidRange{2, 2}}, {UidRange{3, 3}}};
    for (const auto& c : cases) {
        for (const size_t step : {size_t(1), size_t(64)}) {
            SCOPED_TRACE(std::string(c.what) + " in reads of " + std::to_string(step));
            auto written = std::make_shared<std::string>();
            auto s = ImapSession::Over(std::make_unique<ScriptTransport>(kFetchGreeting + c.replies, step, written));
            (void)s->Select("INBOX", true);
            std::vector<uint32_t> delivered;
            End end = End::Done;
            std::string said;
            try {
                // The window of 8 is wider than the three sets, so all of them are sent before the
                // first trouble is read.
                s->FetchPipelined(sets, 2, 8, [&](std::vector<FetchedMessage> part) {
                    for (const FetchedMessage& m : part) delivered.push_back(m.uid);
                });
            } catch (const ConnectionLost& e) {
                end = End::Lost;
                said = e.Description;
            } catch (const quillon::AppError& e) {
                end = End::Refused;
                said = e.Description;
            }
            // Checked for failures too: what was handed over before the error must be exactly the
            // good sets, with nothing from the damaged reply.
            EXPECT_EQ(delivered, c.delivered);
            EXPECT_EQ(int(end), int(c.end)) << said;
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            // After a refusal the session stays usable; after a reply that cannot be followed it
            // must not be used again, as later bytes could be matched to the wrong command.
            EXPECT_EQ(s->IsBroken(), c.end == End::Lost);
            if (c.end == End::Done) {
                // The throttled set goes out again under a new tag, 5, since 2 to 4 were taken by
                // the first three fetches.
                EXPECT_NE(written->find("5 UID FETCH 2 "), std::string::npos) << *written;
            }
        }
    }
}

TEST(ImapPipelinedFetch, MessageIdsFromAUidOnAskForTheLastMessageAsStar) {
    // UidRange{n, 0} is "n:*", as libetpan's sets have it: what arrived in the bin from n on.
    EXPECT_EQ(UidSetText({UidRange{5, 0}}), "5:*");
    EXPECT_EQ(UidSetText({UidRange{1, 3}, UidRange{9, 9}}), "1:3,9");
    auto written = std::make_shared<std::string>();
    auto s = ImapSession::Over(std::make_unique<ScriptTransport>(
        kFetchGreeting +
            "* 1 FETCH (UID 7 BODY[HEADER.FIELDS (MESSAGE-ID)] {17}\r\nMessage-ID: <a@b>)\r\n2 OK done\r\n",
        4096, written));
    (void)s->Select("INBOX", true);
    // The answer is keyed by the UID the server sent, 7, not by the 5 asked from. In IMAP a range
    // to * takes in the last message even when its UID is below the start.
    const std::map<uint32_t, std::string> ids = s->FetchMessageIds({UidRange{5, 0}});
    EXPECT_NE(written->find("2 UID FETCH 5:* (UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"), std::string::npos)
        << *written;
    EXPECT_EQ(ids, (std::map<uint32_t, std::string>{{7, "Message-ID: <a@b>"}}));
}

TEST(ImapFetchReader, HostileOrOddResponses) {
    // Parentheses that never close. A reader that calls itself for each level without a limit
    // would run out of stack here, so depth has to be bounded and the response refused.
    const std::string deep(200000, '(');
    // Unreadable means the whole reply is refused; readable with no messages means valid responses
    // that hold none of ours. Items not asked for are stepped over, with the literals in them.
    // {10} claims more than the 8 bytes that follow, the twenty nines overflow 64 bits, and
    // 99999999999 is too large for a 32-bit UID. The length 31 keeps the NUL byte in the string.
    const struct {
        std::string response;
        bool readable;
        size_t messages;
        bool special;
    } cases[] = {
        // As Microsoft 365 sends for a meeting request: no subtype, sizes of -1 and NIL.
        {"* 1 FETCH (UID 5 BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"quoted-printable\" -1 "
         "NIL NIL NIL NIL NIL)(\"text\" NIL (\"method\" \"REQUEST\") NIL NIL \"7bit\" NIL NIL NIL NIL NIL NIL) "
         "\"alternative\" (\"boundary\" \"x\") NIL NIL NIL) BODY[HEADER.FIELDS (SUBJECT)] {0}\r\n)\r\n",
         true, 1, false},
        {"* 1 FETCH (UID 5 MODSEQ (12) X-GM-LABELS (\"\\\\Inbox\" x) BODY[] {1}\r\nz ENVELOPE (NIL {2}\r\n()))\r\n",
         true, 1, false},
        {"* 1 FETCH (UID 5 BODY[] {1}\r\nz BODYSTRUCTURE " + std::string(40, '(') + "\"text\" \"calendar\"" +
             std::string(40, ')') + ")\r\n",
         true, 1, false},  // deeper than is looked into
        {"* 1 FETCH (UID 5 BODY[] \"a\" BODYSTRUCTURE " + deep + ")\r\n", false, 0, false},
        {"* 1 FETCH (UID 5 BODY[] {10}\r\nshort)\r\n", false, 0, false},
        {"* 1 FETCH (UID 5 BODY[] {99999999999999999999}\r\nz)\r\n", false, 0, false},
        {std::string("* 1 FETCH (UID 5\0 BODY[] \"a\")\r\n", 31), false, 0, false},
        {"* 1 FETCH (UID 99999999999 BODY[] \"a\")\r\n", false, 0, false},
        {"* 1 FETCH (UID 5 BODY[] \"a\"", false, 0, false},
        {"* 1 FETCH (UID 5 BODY[] \"a\") trailing\r\n", false, 0, false},
        {"* 1 FETCH (UID 5)\r\n", true, 0, false},  // no section: not one of ours
        {"* OK [HIGHESTMODSEQ 4] x\r\n", true, 0, false},
    };
    for (const auto& c : cases) {
        // Cut to 80 bytes, as the deep case would otherwise print 200000 parentheses.
        SCOPED_TRACE(c.response.substr(0, 80));
        // The single response fills the reply, so the list beside the bytes has one entry, the
        // full length.
        FetchReply r{c.response, {c.response.size()}};
        const std::optional<std::vector<FetchedMessage>> got = ParseFetchReply(r, false);
        ASSERT_EQ(got.has_value(), c.readable);
        if (!got) continue;
        ASSERT_EQ(got->size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(got->front().uid, 5u);
            EXPECT_EQ(got->front().specialPart, c.special);
        }
    }
}

}  // namespace
