// Messages that break the rules: a summary with what could be read, never
// a crash or a hang. One fixture per fault, named after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Text.h"
#include "store/maildir/ItemSummary.h"

using namespace quillon;
using namespace quillon::maildir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kMtime = 1600000000;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SummaryBroken, FixturesGiveWhatCanBeRead) {
    const struct {
        const char* file;
        int32_t cls;
        const char* subject;
        const char* sender;
        bool dated;
    } kCases[] = {
        {"nul-in-subject.eml", 43, "beforeafter", "AB", false},
        {"no-blank-line.eml", 43, "only a header", "a@b", false},
        {"unclosed-multipart.eml", 43, "unclosed", "", false},  // a cut calendar libical cannot read
        {"empty-boundary.eml", 43, "empty boundary", "", false},
        {"deep-nesting.eml", 43, "deep", "", false},
        {"bad-encoded-words.eml", 43, nullptr, nullptr, false},
        {"impossible-dates.eml", 43, "dates", "", false},
        {"calendar-garbage.eml", 54, "cal", "", false},
        // Raw Big5 in the From line, the address too: read as Windows-1252, valid UTF-8.
        {"big5-from-line.eml", 43, "big5 from", "\xC2\xA7\xC3\xB5\xC2\xA4j\xC2\xA4\xC3\xA5", false},
        // UCS-4 beyond U+10FFFF and UCS-2 surrogates, raw bytes beside them.
        {"ucs4-encoded-words.eml", 43, nullptr, nullptr, false},
    };
    const fs::path dir = fs::path(QUILLON_TEST_DATA) / "summary" / "broken";
    for (const auto& c : kCases) {
        const std::string bytes = slurp(dir / c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        for (const ItemSummary& s :
             {ParseSummary(bytes.data(), bytes.size(), kMtime), ReadSummary((dir / c.file).string(), kMtime)}) {
            EXPECT_TRUE(s.readable) << c.file;
            EXPECT_EQ(s.itemClass, c.cls) << c.file;
            if (c.subject) {
                EXPECT_EQ(s.subject, c.subject) << c.file;
            }
            if (c.sender) {
                EXPECT_EQ(s.senderName, c.sender) << c.file;
            }
            EXPECT_EQ(UnixFromDate(s.receivedTime), kMtime) << c.file;  // no sound date: the file's time
            EXPECT_EQ(s.subject.find('\0'), std::string::npos) << c.file;
            EXPECT_TRUE(text::IsValidUtf8(s.subject)) << c.file;
            EXPECT_TRUE(text::IsValidUtf8(s.senderName)) << c.file;
            EXPECT_TRUE(text::IsValidUtf8(s.body)) << c.file;
        }
    }
}

TEST(SummaryBroken, AbsurdHeaderIsCut) {
    // A header of 8 MB without an end: read up to the cap, fields before it kept.
    std::string m = "Subject: huge\nFrom: Al <al@example.org>\nX-Junk: ";
    m.append(8 * 1024 * 1024, 'y');
    m += "\nSender: Beyond the cap <b@example.org>\n\nbody\n";
    const ItemSummary s = ParseSummary(m.data(), m.size(), kMtime);
    EXPECT_TRUE(s.readable);
    EXPECT_EQ(s.subject, "huge");
    EXPECT_EQ(s.senderName, "Al");
}

TEST(SummaryBroken, EmptyAndNullInput) {
    EXPECT_TRUE(ParseSummary(nullptr, 0, kMtime).readable);
    EXPECT_TRUE(ParseSummary("", 0, kMtime).readable);
    EXPECT_EQ(ParseSummary("\n\n", 2, kMtime).itemClass, 43);
}

}  // namespace
