// Where a program looks for its help file, by where the program lives: the
// build's copy only inside the build tree, then beside the program, then
// the installed data folder relative to the program's own bin/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/TempDir.h"
#include "support/HTML_Help.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so the file is closed and on disk when the statement ends.
void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "<html></html>";
}

// The least a help host can be: it shows and opens nothing, and Links() returns a reference to a
// member, so the links live as long as the host.
struct NoHost : HelpHost {
    bool DisplayTopic(const std::string&, int32_t) override { return true; }
    void OpenBrowser(const std::string&, bool) override {}
    void ShowAbout() override {}
    HelpLinks links;
    const HelpLinks& Links() const override { return links; }
    ui::Control* PickControl(const std::vector<ui::Control*>&) override { return nullptr; }
};

}  // namespace

// Being inside the build tree is judged by whole folder names, not by leading characters:
// /src/build-package begins with /src/build but must count as outside.
TEST(HelpLocations, BuildCopyOnlyForProgramsInsideTheBuildTree) {
    struct Case {
        const char* what;
        const char* dir;
        bool configured;
    };
    const Case cases[] = {
        {"the build folder itself", "/src/build", true},
        {"a test binary below it", "/src/build/tests/support", true},
        {"installed", "/usr/bin", false},
        {"a sibling whose name starts alike", "/src/build-package", false},
        {"installed into a DESTDIR", "/tmp/dest/usr/bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto l = HelpFileLocations::ForProgramDir(c.dir, "/src/build", "../share/quillon");
        // An empty configuredPath means the build's copy is not considered at all.
        EXPECT_EQ(!l.configuredPath.empty(), c.configured);
        const fs::path d(c.dir);
        // The order is the search order. For /usr/bin it is /usr/bin, /usr/bin/help,
        // /usr/share/quillon; the "../" of the relative data folder must be resolved, not left in
        // the path.
        EXPECT_EQ(l.programDirs, (std::vector<std::string>{c.dir, (d / "help").string(),
                                                           (d.parent_path() / "share/quillon").string()}));
    }
}

// Uses the real location of the running test, so it holds only while the binary is run from within
// the build tree.
TEST(HelpLocations, RunningTestIsInsideTheBuildTree) {
    const auto l = HelpFileLocations::Default();
    const std::string dir = HelpFileLocations::ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(l.programDirs.front(), dir);
    EXPECT_EQ(l.programDirs.back(), (fs::path(dir).parent_path() / "share/quillon").string());
    EXPECT_FALSE(l.configuredPath.empty());
}

TEST(HelpLocations, BesideTheProgramBeforeTheInstalledCopy) {
    struct Case {
        const char* what;
        bool inBin, inBinHelp, inShare;
        const char* expected;  // relative to the prefix; "" none
    };
    // Where a copy near the program is expected, the share copy exists as well, so those cases
    // prove the order and not just that a file is found.
    const Case cases[] = {
        {"installed copy", false, false, true, "share/quillon/Quillon20.html"},
        {"beside the program first", true, false, true, "bin/Quillon20.html"},
        {"the program's help folder next", false, true, true, "bin/help/Quillon20.html"},
        {"nowhere", false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prefix for each case keeps files of an earlier case from satisfying a later one.
        testkit::TempDir prefix;
        if (c.inBin) Touch(prefix.path / "bin/Quillon20.html");
        if (c.inBinHelp) Touch(prefix.path / "bin/help/Quillon20.html");
        if (c.inShare) Touch(prefix.path / "share/quillon/Quillon20.html");
        // A build folder elsewhere whose copy exists: an installed program ignores it.
        testkit::TempDir build;
        Touch(build.path / "help/Quillon20.html");
        ui::ScriptedMessageBox box;
        NoHost host;
        HTML_Help help(box, "support", &host,
                       HelpFileLocations::ForProgramDir((prefix.path / "bin").string(), build.path.string(),
                                                        "../share/quillon"));
        ui::Control window("frmRemoveItems");
        help.Set_Help_File(window);
        // An expected text of "" starts with its NUL, so *c.expected is false and HelpFile() must
        // be empty.
        EXPECT_EQ(help.HelpFile(), *c.expected ? (prefix.path / c.expected).string() : "");
        // Holds for the "nowhere" case too: setting the help file without finding one must stay
        // silent.
        EXPECT_TRUE(box.boxes().empty());
    }
}
