/*
 * Checks the settings store against a real file in a temporary folder: what is written, what is
 * read back, and what stays when something fails. Most tests go through the fixture's
 * Registry_Routines and then look at LastResult(), which reflects the latest call, so it is read
 * before the next one. Where the form on disk matters they plant values with raw() or read the
 * file with fileText(). The last two tests cover the default file location and the help links
 * loaded from settings.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "testkit/TempDir.h"
#include "support/HelpLinks.h"
#include "support/Registry_Routines.h"

using namespace quillon;

namespace {

// Members are built in this order, and each needs the one before: the folder, the path in it, the
// store on that path. They go in reverse, so the folder outlives the store. The Quillon subfolder
// and the file do not exist at first; the first save has to make them.
struct SettingsFile : ::testing::Test {
    testkit::TempDir dir;
    std::filesystem::path file = dir.path / "Quillon" / "settings";
    Registry_Routines reg{file};

    // Stores data under a chosen type without the conversions of SetValue, so a case can hold text
    // without its NUL or a number that is not one. A failed ASSERT here leaves only this helper;
    // the calling test goes on.
    void raw(const std::string& name, uint32_t type, const std::string& data) {
        reg.SetRawValue(Registry_Routines::kHive, Registry_Routines::kKey, name, type, data);
        ASSERT_EQ(reg.LastResult(), RegResult::ERROR_SUCCESS);
    }
    // Gives an empty string when the file cannot be opened, so a search for text in it then finds
    // nothing.
    std::string fileText() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

struct ReadBack {
    const char* what;
    uint32_t type;
    std::string data;
    std::string expected;
};

TEST_F(SettingsFile, StoredValuesReadBackByTheirType) {
    // Data with a NUL inside is built with its length, because a string made from a literal alone
    // stops at the first NUL. "ab\0cd\0" with length 6 keeps both NULs, and reading must give
    // "ab".
    const ReadBack cases[] = {
        {"number as digits", RegType::REG_DWORD, "6000", "6000"},
        {"negative number", RegType::REG_DWORD, "-12", "-12"},
        {"text with NUL", RegType::REG_SZ, std::string("6000\0", 5), "6000"},
        {"text without NUL reads whole", RegType::REG_SZ, "abc def", "abc def"},
        {"text cut at first NUL", RegType::REG_SZ, std::string("ab\0cd\0", 6), "ab"},
        {"expandable string reads empty", RegType::REG_EXPAND_SZ, std::string("%HOME%\0", 7), ""},
        {"binary reads empty", RegType::REG_BINARY, "\x01\x02", ""},
        {"unknown type reads empty", 11, "12", ""},
        {"broken number reads empty", RegType::REG_DWORD, "12x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases overwrite one value in turn, so an empty result also shows that the previous
        // case's value is gone. Writing by name and reading by Setting number ties the two
        // together.
        raw("HelpScreenHeight", c.type, c.data);
        EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), c.expected);
        // A fresh reader sees the same: it all came from the file.
        Registry_Routines again(file);
        EXPECT_EQ(again.GetSetting(Setting::HelpScreenHeight), c.expected);
    }
}

TEST_F(SettingsFile, MissingFileValueOrNumberReadsEmpty) {
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), "");
    EXPECT_EQ(reg.LastResult(), RegResult::ERROR_FILE_NOT_FOUND);
    // Saving another setting creates the file, so the next check asks for a value missing from an
    // existing file, where the first asked without a file.
    reg.SaveSetting(Setting::HelpScreenWidth, 9000.0);
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), "");
    EXPECT_EQ(reg.GetSetting(999), "");
    reg.SaveSetting(999, 5.0);  // names no setting: nothing written
    EXPECT_EQ(fileText().find("999"), std::string::npos);
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenWidth), "9000");
}

struct Saved {
    const char* what;
    SettingValue value;
    RegValue expected;
};

TEST_F(SettingsFile, NumbersAreStoredAsNearestIntegerAndTextTrimmed) {
    // Numbers are rounded to the nearest integer, with halves going to the even one: 2.5 gives 2,
    // and the text "5000.5" gives 5000. Text is trimmed first and becomes a number if it is
    // decimal, so " 42 " is stored as 42 while "0x10" remains text.
    const Saved cases[] = {
        {"fraction rounds", 6000.6, int32_t{6001}},
        {"fraction rounds down", 6000.4, int32_t{6000}},
        {"half goes to even", 2.5, int32_t{2}},
        {"negative", -7.6, int32_t{-8}},
        {"digits as text become a number", std::string(" 42 "), int32_t{42}},
        {"decimal text", std::string("5000.5"), int32_t{5000}},
        {"text is trimmed", std::string("  Quillon Project  "), std::string("Quillon Project")},
        {"hex text stays text", std::string("0x10"), std::string("0x10")},
        {"empty text", std::string(""), std::string("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reg.SetValue(Registry_Routines::kHive, Registry_Routines::kKey, "Probe", c.value);
        ASSERT_EQ(reg.LastResult(), RegResult::ERROR_SUCCESS);
        EXPECT_EQ(reg.GetValue(Registry_Routines::kHive, Registry_Routines::kKey, "Probe"), c.expected);
    }
}

TEST_F(SettingsFile, TextIsStoredWithOneNulAndKeyNamesIgnoreCase) {
    reg.SetValue(Hive::HKEY_LOCAL_MACHINE, "Software\\Quillon", "MakerName", std::string(" Ann\tB\\C\nD "));
    // A real tab separates the fields and a real line end closes the entry, so a tab, backslash or
    // line end inside the value must be written as an escape. The outer blanks are gone and one
    // escaped NUL follows the text.
    EXPECT_NE(fileText().find("REG_SZ\tAnn\\tB\\\\C\\nD\\0\n"), std::string::npos) << fileText();
    EXPECT_EQ(reg.GetValue(Hive::HKEY_LOCAL_MACHINE, "software\\QUILLON", "makername"),
              RegValue(std::string("Ann\tB\\C\nD")));
    // Another hive is another place.
    EXPECT_EQ(reg.GetValue(Hive::HKEY_CURRENT_USER, "Software\\Quillon", "MakerName"), RegValue{});
}

TEST_F(SettingsFile, RewriteKeepsOtherValuesAndForeignLines) {
    reg.SaveSetting(Setting::HelpScreenHeight, 6000.0);
    reg.SaveSetting(Setting::HelpScreenWidth, 9000.0);
    { std::ofstream(file, std::ios::app) << "a line from a newer version\n"; }
    // The stream above is closed by its braces, so the added line is on disk before this save
    // rewrites the file. The same store object must take in a line it did not write and carry it
    // over.
    reg.SaveSetting(Setting::HelpScreenHeight, 7000.0);
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), "7000");
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenWidth), "9000");
    EXPECT_NE(fileText().find("a line from a newer version\n"), std::string::npos);
    // No temporary files are left behind.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsFile, UnreadableStoreGivesEmptyAndIsNotOverwritten) {
    // A folder in the file's place fails to read and write even for root, whom file permissions
    // would not stop.
    std::filesystem::create_directories(file);  // the settings path is a folder
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), "");
    EXPECT_NE(reg.LastResult(), RegResult::ERROR_SUCCESS);
    reg.SaveSetting(Setting::HelpScreenHeight, 6000.0);
    EXPECT_NE(reg.LastResult(), RegResult::ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldValueWhole) {
    reg.SaveSetting(Setting::HelpScreenHeight, 6000.0);
    reg.SaveSetting(Setting::MakerName, std::string("Old Maker"));
    const std::string before = fileText();
    // Writing more than the file size limit fails part way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Leaves room for the old content and 64 bytes more, while the new value alone needs 4096, so
    // the write starts and then hits the limit. With SIGXFSZ ignored the write returns an error
    // instead of ending the process. Only the soft limit is lowered, so it can be raised again
    // without privilege.
    small.rlim_cur = before.size() + 64;
    setrlimit(RLIMIT_FSIZE, &small);
    reg.SaveSetting(Setting::MakerName, std::string(4096, 'x'));
    // The result is kept and the limit restored before the first EXPECT, since the limit holds for
    // the whole process and would also hit test output sent to a file.
    const int32_t result = reg.LastResult();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, RegResult::ERROR_WRITE_FAULT);
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(reg.GetSetting(Setting::MakerName), "Old Maker");
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), "6000");
}

TEST_F(SettingsFile, NumberOutside32BitsIsNotStored) {
    reg.SaveSetting(Setting::HelpScreenHeight, 6000.0);
    // 3e9 is above 2147483647, the largest 32-bit signed value. The save must report failure and
    // leave the 6000 in place, neither wrapped nor clamped.
    reg.SaveSetting(Setting::HelpScreenHeight, 3e9);
    EXPECT_NE(reg.LastResult(), RegResult::ERROR_SUCCESS);
    EXPECT_EQ(reg.GetSetting(Setting::HelpScreenHeight), "6000");
}

TEST(SettingsLocation, FollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may not survive the setenv below. The
    // variable belongs to the whole process, so it is put back at the end, or removed if it was
    // not set.
    const std::string keep = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-probe", 1);
    EXPECT_EQ(Registry_Routines::DefaultFile(), std::filesystem::path("/tmp/xdg-probe/Quillon/settings"));
    // A relative path in this variable does not count; the location falls back to .config under
    // the home folder.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
    EXPECT_EQ(Registry_Routines::DefaultFile(), std::filesystem::path(home) / ".config/Quillon/settings");
    if (oldXdg) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsFile, LinksComeFromSettingsButOnlyWebAddresses) {
    // Nothing is saved yet, so this shows the built-in links.
    HelpLinks d = HelpLinks::Load(reg);
    EXPECT_EQ(d.OnlineHelpUrl(), "https://quillon.example/quillonhelp/index.html");
    reg.SaveSetting(Setting::HelpSite, std::string("help.example.org"));
    reg.SaveSetting(Setting::MakerHomePage, std::string("file:///etc/passwd"));
    reg.SaveSetting(Setting::ProductPage, std::string("http://127.0.0.1:8080/product"));
    reg.SaveSetting(Setting::MakerName, std::string("Someone Else"));
    // A bare host name gets https and the help path added, and a full http address with a port is
    // kept as it is. The file address is refused, so homePage stays at its default, while the
    // maker's name is plain text and is taken unchanged.
    HelpLinks l = HelpLinks::Load(reg);
    EXPECT_EQ(l.OnlineHelpUrl(), "https://help.example.org/quillonhelp/index.html");
    EXPECT_EQ(l.homePage, HelpLinks{}.homePage);
    EXPECT_EQ(l.productPage, "http://127.0.0.1:8080/product");
    EXPECT_EQ(l.makerName, "Someone Else");
    reg.SaveSetting(Setting::HelpSite, std::string("ftp://help.example.org/"));
    EXPECT_EQ(HelpLinks::Load(reg).helpSite, HelpLinks{}.helpSite);
}

}  // namespace
