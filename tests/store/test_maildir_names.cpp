/*
 * Feeds fixed names to MaildirNames and compares what comes back: folder names decoded from
 * modified UTF-7, file names split into entry ID and flags, and single path components accepted or
 * refused. The table tests make one call per row and print the input on a mismatch, so a failing
 * row names itself. The tests share no state and need no files.
 */
#include <gtest/gtest.h>

#include "base/AppError.h"
#include "store/maildir/MaildirNames.h"

namespace quillon::maildir {
namespace {

TEST(MaildirNames, DecodesModifiedUtf7AsDovecotWritesIt) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"INBOX", "INBOX"},
        {"Entw&APw-rfe",
         "Entw\xC3\xBC"
         "rfe"},
        {"&ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"R&-D", "R&D"},
        {"&2D3eAA-", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"Gel&APY-scht &AMQ-", "Gel\xC3\xB6scht \xC3\x84"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(MaildirNames::DecodeModifiedUtf7(c.in, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(MaildirNames, RejectsInvalidModifiedUtf7) {
    // In order: no closing '-'; a plain 'a' that must not be encoded; raw UTF-8 bytes; a high
    // surrogate alone (D83D); a character outside the alphabet; 12 bits, too few for one 16-bit
    // unit.
    for (const char* bad : {"&APw", "&AGE-", "caf\xC3\xA9", "&2D0-", "&APw!-", "&AP-"}) {
        std::string out = "untouched";
        EXPECT_FALSE(MaildirNames::DecodeModifiedUtf7(bad, out)) << bad;
        EXPECT_EQ(out, "untouched");
    }
}

TEST(MaildirNames, ParsesBaseNameAndFlags) {
    struct Case {
        const char* file;
        const char* id;
        const char* flags;
    };
    const Case cases[] = {
        {"1700000000.M1P2.host:2,FS", "1700000000.M1P2.host", "FS"},
        {"1700000000.M1P2.host", "1700000000.M1P2.host", ""},  // new/: no info part
        {"1700000000.M1P2.host,U=17:2,S", "1700000000.M1P2.host", "S"},
        {"1700000000.host,U=17,FMD5=0cc175b9c0f1b6a8:2,RS", "1700000000.host", "RS"},
        {"1700000000.host,S=1234,W=1260:2,T", "1700000000.host,S=1234,W=1260", "T"},  // Dovecot's sizes stay
        {"1700000000.host:1,experimental", "1700000000.host", ""},
    };
    for (const Case& c : cases) {
        MessageName m = MaildirNames::ParseMessageName(c.file);
        EXPECT_EQ(m.entryId, c.id) << c.file;
        EXPECT_EQ(m.flags, c.flags) << c.file;
    }
}

TEST(MaildirNames, ChecksNamesFromOutside) {
    using namespace std::string_literals;
    // The s suffix keeps the zero byte: as a plain C string "x\0y" would end after "x" and be
    // accepted.
    for (const std::string& bad : {""s, "."s, ".."s, "a/b"s, "../x"s, "x\0y"s}) {
        EXPECT_FALSE(MaildirNames::IsSafeComponent(bad)) << bad;
        try {
            MaildirNames::CheckComponent(bad, "name");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(e.Number, ErrNo::BadName);
        }
    }
    // Only the exact names "." and ".." are special, so "..x" and ".Trash" must pass.
    for (const char* good : {"1700000000.M1P2.host", "..x", ".Trash", "a b"})
        EXPECT_TRUE(MaildirNames::IsSafeComponent(good)) << good;
}

TEST(MaildirNames, UniqueNamesDiffer) {
    std::string a = MaildirNames::UniqueBaseName(), b = MaildirNames::UniqueBaseName();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find('/'), std::string::npos);
    EXPECT_EQ(a.find(':'), std::string::npos);
}

}  // namespace
}  // namespace quillon::maildir
