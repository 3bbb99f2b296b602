// Cleaning runs on real Maildir trees, one case file each: the store on disk,
// the messages and the tree before and after are compared with NAME.out.
// QUILLON_WRITE_CASES=1 writes the outputs instead (read them before
// committing: they are the expected behaviour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MaildirCase.h"

namespace fs = std::filesystem;
using quillon::testkit::MaildirCase;

namespace {

fs::path CasesDir() { return fs::path(QUILLON_SOURCE_DIR) / "tests/scenario/cases"; }

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(CasesDir()))
        if (e.path().extension() == ".scn") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CleanCase : public ::testing::TestWithParam<std::string> {};

TEST_P(CleanCase, OutputAsExpected) {
    const fs::path scn = CasesDir() / (GetParam() + ".scn");
    const fs::path expected = CasesDir() / (GetParam() + ".out");
    MaildirCase c;
    int status = -1;
    std::string out;
    try {
        out = c.play(ReadAll(scn), &status);
    } catch (const quillon::testkit::FixtureUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    if (const char* w = std::getenv("QUILLON_WRITE_CASES"); w && *w == '1') {
        std::ofstream(expected, std::ios::binary) << out;
        GTEST_SKIP() << "wrote " << expected;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected;
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, ReadAll(expected));
}

INSTANTIATE_TEST_SUITE_P(Maildir, CleanCase, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
