// The store paths given at start-up: each one that cannot be opened is named
// with the reason.
#include <gtest/gtest.h>

#include "support/Registry_Routines.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "qt/ProgramStores.h"
#include "store/StoreRoots.h"

namespace {
namespace fs = std::filesystem;

// One folder layout and the expected verdict. Besides "FILE", make can be "NONE", which leaves the
// root missing, or "", which leaves it an empty folder.
struct RootCase {
    const char* name;
    const char* make;     // folders to create below the root, ';' between; "FILE" makes the root a file
    const char* problem;  // empty: usable
};

class StoreRootCheck : public ::testing::TestWithParam<RootCase> {};

TEST_P(StoreRootCheck, NamesThePathAndWhyItCannotBeOpened) {
    const RootCase c = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string root = tmp.path().toStdString() + "/store";
    const std::string make = c.make;
    if (make == "FILE") {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the check looks at it.
        std::ofstream(root) << "x";
    } else if (make != "NONE") {
        fs::create_directory(root);
        size_t b = 0;
        // Cuts make at each ';'. For "cur;new;tmp" b goes 0, 4, 8; the last search finds no ';',
        // so the rest, "tmp", is created and the loop ends. An empty piece creates nothing.
        while (b < make.size()) {
            const size_t e = make.find(';', b);
            const std::string d = make.substr(b, e == std::string::npos ? std::string::npos : e - b);
            if (!d.empty()) fs::create_directories(root + "/" + d);
            if (e == std::string::npos) break;
            b = e + 1;
        }
    }
    const auto checked = quillon::app::CheckStoreRoots({root});
    if (*c.problem == 0) {
        EXPECT_EQ(checked.usable, std::vector<std::string>{root});
        EXPECT_TRUE(checked.problems.empty());
    } else {
        EXPECT_TRUE(checked.usable.empty());
        ASSERT_EQ(checked.problems.size(), 1u);
        // rfind with position 0 tests only the start of the string, so the message may go on after
        // the reason.
        EXPECT_EQ(checked.problems[0].rfind(root + ": " + c.problem, 0), 0u) << checked.problems[0];
    }
}

// The usable cases have cur directly in the root, in a dot folder below it, or two levels down.
// Ordinary folders without a cur do not make a store.
INSTANTIATE_TEST_SUITE_P(
    Qt, StoreRootCheck,
    ::testing::Values(RootCase{"Missing", "NONE", "no such directory"}, RootCase{"AFile", "FILE", "not a directory"},
                      RootCase{"EmptyFolder", "", "not a mail store"},
                      RootCase{"FolderWithoutCur", "docs;docs/old", "not a mail store"},
                      RootCase{"MaildirRoot", "cur;new;tmp", ""},
                      RootCase{"MaildirPlusPlus", ".Sent/cur;.Sent/new;.Sent/tmp", ""},
                      RootCase{"Nested", "Archive/2023/cur;Archive/2023/new;Archive/2023/tmp", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreRootCheck, GoodPathsStayWhenOthersAreBad) {
    QTemporaryDir tmp;
    const std::string good = tmp.path().toStdString() + "/m";
    // Only cur is created: a root without new and tmp still has to pass.
    fs::create_directories(good + "/cur");
    const auto checked = quillon::app::CheckStoreRoots({"/no/such/place", good});
    EXPECT_EQ(checked.usable, std::vector<std::string>{good});
    EXPECT_EQ(checked.problems, std::vector<std::string>{"/no/such/place: no such directory"});
}

}  // namespace

// Stores opened from the window are remembered in the settings file and come
// before $MAILDIR when no store is named; a store named wins over them.
TEST(StoreRootOrder, RememberedStoresComeAfterArgumentsBeforeTheEnvironment) {
    QTemporaryDir tmp;
    quillon::Registry_Routines settings(tmp.path().toStdString() + "/settings");
    EXPECT_TRUE(settings.RememberedStores().empty());
    // A path with a comma, a space and a tab must come back as one unchanged entry, whatever
    // separates the entries in the file.
    settings.RememberStores({"/a/one", "/b/two, with a comma\tand a tab"});
    // Storing the same list again must not double it.
    settings.RememberStores({"/a/one", "/b/two, with a comma\tand a tab"});
    // A second object on the same file proves that the list was written out, while the first
    // object still exists.
    quillon::Registry_Routines again(tmp.path().toStdString() + "/settings");
    const std::vector<std::string> remembered{"/a/one", "/b/two, with a comma\tand a tab"};
    ASSERT_EQ(again.RememberedStores(), remembered);
    // A new list replaces the remembered one and is not added to it.
    again.RememberStores({"/c"});
    EXPECT_EQ(again.RememberedStores(), std::vector<std::string>{"/c"});
    EXPECT_EQ(quillon::app::StoreRoots({}, remembered), remembered);
    EXPECT_EQ(quillon::app::StoreRoots({"/given"}, remembered), std::vector<std::string>{"/given"});
    qputenv("MAILDIR", "/from/env");
    // With neither arguments nor remembered stores the environment decides; the next check leaves
    // it set and shows that remembered stores go before it.
    EXPECT_EQ(quillon::app::StoreRoots({}, {}), std::vector<std::string>{"/from/env"});
    EXPECT_EQ(quillon::app::StoreRoots({}, remembered), remembered);
    qunsetenv("MAILDIR");
}

// The Maildir roots counted early, before the window exists, are the ones
// the program then opens, whatever the arguments name.
TEST(StoreRootOrder, TheRootsCountedEarlyAreTheRootsOpened) {
    QTemporaryDir tmp;
    const std::string a = tmp.path().toStdString() + "/a";
    const std::string b = tmp.path().toStdString() + "/b";
    for (const std::string& r : {a, b}) fs::create_directories(r + "/cur");
    const std::string file = tmp.path().toStdString() + "/settings";
    // Stored with b before a, so the case without arguments can show that the remembered order is
    // kept and not sorted.
    quillon::Registry_Routines(file).RememberStores({b, a});
    struct Case {
        std::vector<std::string> args;
        const char* maildirEnv;
        std::vector<std::string> roots;
    };
    // Case one drops the imaps address from the Maildir roots. Case two has a in MAILDIR and b, a
    // remembered, yet the argument b wins. The second case points into the string a, which
    // therefore has to outlive this array.
    const Case cases[] = {
        {{a, "imaps://anna@mail.example.org", b}, nullptr, {a, b}},
        {{b}, a.c_str(), {b}},
        {{}, nullptr, {b, a}},  // remembered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        // Stays set while both the early count and the real opening run, so they see the same
        // environment. It is cleared before the checks, so the next case starts without it.
        if (c.maildirEnv) qputenv("MAILDIR", c.maildirEnv);
        const std::vector<std::string> early =
            quillon::app::ProgramStores::MaildirPaths(c.args, quillon::Registry_Routines(file));
        quillon::app::ProgramStores stores(c.args, nullptr, quillon::Registry_Routines(file));
        qunsetenv("MAILDIR");
        std::vector<std::string> opened;
        // Stores with an account are left out, as the early list holds Maildir paths only.
        for (const quillon::app::StoreSpec& s : stores.accounts().Stores())
            if (!s.account) opened.push_back(s.path);
        EXPECT_EQ(early, c.roots);
        EXPECT_EQ(opened, c.roots);
    }
}
