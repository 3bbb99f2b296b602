/*
 * Checks how the help file is found and opened, how What's This help works, and that the main
 * window is wired to both. HTML_Help looks for the file in Set_Help_File, and Show_Help then opens
 * it or reports the failure in a message box. For What's This, Initialize_WhatsThis_Help moves the
 * topic numbers of the controls into their tags, and Activate_WhatsThis_Help puts them back just
 * while the user picks a control. FakeHost takes the place of the window system and records what
 * it is asked to show.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testkit/TempDir.h"
#include "support/HTML_Help.h"
#include "support/HelpTopics.h"
#include "testkit/WindowFixture.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;

namespace {

// Records what help asks of the window system.
struct FakeHost : HelpHost {
    // The answer DisplayTopic gives. The request is recorded first, so a failed opening appears in
    // shown too.
    bool viewerWorks = true;
    std::vector<std::pair<std::string, int32_t>> shown;
    std::string pick;                          // the control the user clicks in What's This mode
    std::map<std::string, int> idsDuringMode;  // topic numbers while the mode is on
    bool DisplayTopic(const std::string& file, int32_t topic) override {
        shown.emplace_back(file, topic);
        return viewerWorks;
    }
    void OpenBrowser(const std::string& url, bool modal) override { browsed.emplace_back(url, modal); }
    void ShowAbout() override { ++abouts; }
    HelpLinks links;
    const HelpLinks& Links() const override { return links; }
    std::vector<std::pair<std::string, bool>> browsed;
    int abouts = 0;
    // Runs while the mode is on, so the numbers noted here are the ones put back for its duration.
    // The loop goes on after a match because every control has to be noted; a name that matches
    // none gives null.
    ui::Control* PickControl(const std::vector<ui::Control*>& controls) override {
        ui::Control* picked = nullptr;
        for (auto* c : controls) {
            idsDuringMode[c->Name] = c->WhatsThisHelpID;
            if (c->Name == pick) picked = c;
        }
        return picked;
    }
};

// Creates the parent folders as well, so a case can name a file in a folder that does not exist
// yet.
void Touch(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "<html></html>";
}

// A file that cannot be opened gives an empty string, so callers must check for that before they
// use the text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Lookup {
    const char* what;
    bool atConfigured, inProgramDir, inHelpDir;
    // Empty text stands for "no file found" and is tested by its first character.
    const char* expected;  // relative to the temp folder; "" none
};

TEST(HelpFile, FoundAtConfiguredPathElseBesideTheProgram) {
    // The cases fix the order of the search: the configured path, then the listed folders in turn.
    // The second case has the file in both folders, and the first one listed must win.
    const Lookup cases[] = {
        {"configured path wins", true, true, false, "design/Quillon20.html"},
        {"beside the program", false, true, true, "bin/Quillon20.html"},
        {"in the program's help folder", false, false, true, "bin/help/Quillon20.html"},
        {"nowhere", false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty folder, as a file left by an earlier one would be found again.
        testkit::TempDir dir;
        if (c.atConfigured) Touch(dir.path / "design/Quillon20.html");
        if (c.inProgramDir) Touch(dir.path / "bin/Quillon20.html");
        if (c.inHelpDir) Touch(dir.path / "bin/help/Quillon20.html");
        ui::ScriptedMessageBox box;
        FakeHost host;
        HelpFileLocations where{(dir.path / "design/Quillon20.html").string(),
                                {(dir.path / "bin").string(), (dir.path / "bin/help").string()}};
        HTML_Help help(box, "support", &host, where);
        ui::Control window("frmRemoveItems");
        // The files have to be in place by now, because this call looks for them.
        help.Set_Help_File(window);
        // The empty case is kept apart because joining an empty name to the folder would give the
        // folder's own path, not empty text.
        const std::string expected = *c.expected ? (dir.path / c.expected).string() : "";
        EXPECT_EQ(help.HelpFile(), expected);
        EXPECT_EQ(help.AppHelpFile(), expected);
        EXPECT_EQ(help.es().depth(), 0);

        box.autoOk = true;
        help.Show_Help();
        if (expected.empty()) {
            // The count takes in Set_Help_File too: a missing file is reported once, when help is
            // asked for, and not while it is searched for.
            ASSERT_EQ(box.boxes().size(), 1u);
            EXPECT_EQ(box.boxes()[0].text, "Help file not found.");
            EXPECT_EQ(box.boxes()[0].style, ui::vbCritical);
            EXPECT_TRUE(host.shown.empty());
        } else {
            EXPECT_TRUE(box.boxes().empty());
            // Topic 0 asks for the file as a whole, without a particular topic.
            EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, int32_t>>{{expected, 0}}));
        }
        EXPECT_EQ(help.es().depth(), 0);
    }
}

TEST(HelpFile, ViewerFailureSaysTheFileCouldNotBeOpened) {
    testkit::TempDir dir;
    Touch(dir.path / "Quillon20.html");
    ui::ScriptedMessageBox box;
    box.autoOk = true;
    FakeHost host;
    // The file exists here, so the search succeeds and just the opening fails; the message then
    // names the path, unlike the one for a file not found.
    host.viewerWorks = false;
    HTML_Help help(box, "support", &host, {(dir.path / "Quillon20.html").string(), {}});
    ui::Control window("frmRemoveItems");
    help.Set_Help_File(window);
    help.Show_Help();
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text, "Help file " + (dir.path / "Quillon20.html").string() + " could not be opened");
    EXPECT_EQ(box.boxes()[0].style, ui::vbCritical);
}

TEST(WhatsThis, NumbersLiveInTagsAndArePutBackOnlyDuringTheMode) {
    ui::ScriptedMessageBox box;
    FakeHost host;
    host.pick = "chkTurbo";
    // A path that leads nowhere and no folders to fall back on, so the numbers can be followed
    // without any topic being shown.
    HTML_Help help(box, "support", &host, {"/nonexistent/Quillon20.html", {}});
    ui::Control window("frmRemoveItems");
    help.Set_Help_File(window);
    ui::Control turbo("chkTurbo"), grid("grdItems"), untagged("lblNew");
    turbo.WhatsThisHelpID = 1200;
    grid.WhatsThisHelpID = 1020;
    std::vector<ui::Control*> controls{&turbo, &grid, &untagged};

    // Afterwards the numbers exist only as text in the tags, and every control reads 0 until the
    // mode starts.
    help.Initialize_WhatsThis_Help(controls);
    for (auto* c : controls) EXPECT_EQ(c->WhatsThisHelpID, 0) << c->Name;
    EXPECT_EQ(turbo.Tag, "1200");
    EXPECT_EQ(grid.Tag, "1020");
    untagged.Tag = "";  // a control whose tag is empty

    help.Activate_WhatsThis_Help(controls);
    // This is the state seen by PickControl, in the middle of the call: 1200 and 1020 are back,
    // and the empty tag reads as 0.
    EXPECT_EQ(host.idsDuringMode, (std::map<std::string, int>{{"chkTurbo", 1200}, {"grdItems", 1020}, {"lblNew", 0}}));
    // No help file was found: nothing to show the topic from.
    EXPECT_TRUE(host.shown.empty());
    // Once the mode is over the controls are at 0 again, while the tags keep the numbers for the
    // next time.
    for (auto* c : controls) EXPECT_EQ(c->WhatsThisHelpID, 0) << c->Name;
    EXPECT_EQ(turbo.Tag, "1200");
    EXPECT_EQ(grid.Tag, "1020");
    EXPECT_EQ(help.es().depth(), 0);

    // Unknown actions change nothing; a tag that is not a number reads 0.
    grid.Tag = "grid";
    // Outside the mode turbo holds 0 and its tag "1200", so an action that was wrongly carried out
    // would show here.
    help.Transfer_WhatsThisHelpIDs(controls, "SWAP");
    EXPECT_EQ(turbo.WhatsThisHelpID, 0);
    // GET copies from tag to control, the step that starts the mode: "1200" becomes 1200.
    help.Transfer_WhatsThisHelpIDs(controls, "GET");
    EXPECT_EQ(turbo.WhatsThisHelpID, 1200);
    EXPECT_EQ(grid.WhatsThisHelpID, 0);
}

// The main window: every control has a topic in the help file's map, and the
// Help menu reaches the help object created at start-up.
struct HelpWindow : ::testing::Test {
    testkit::WindowFixture f;
    FakeHost host;
    // The copy of the help file in the build folder, so the tests read the same file as the
    // programs beside it.
    const std::string helpFile = std::string(QUILLON_BINARY_DIR) + "/help/Quillon20.html";
};

TEST_F(HelpWindow, EveryControlHasATopicInTheHelpFile) {
    // No help object is set up for this window, so the numbers are still on the controls and have
    // not moved to the tags.
    auto& w = f.make();
    const std::string html = ReadFile(helpFile);
    ASSERT_FALSE(html.empty()) << "the build copies help/ beside the programs";
    const auto map = HelpTopics::ReadTopicMap(html);
    for (ui::Control* c : w.AllControls()) {
        SCOPED_TRACE(c->Name);
        EXPECT_NE(c->WhatsThisHelpID, 0);
        EXPECT_EQ(map.count(c->Name), 1u);
        // Guards at(), which throws for a missing name and would end the loop before the remaining
        // controls are checked.
        if (map.count(c->Name)) {
            EXPECT_EQ(map.at(c->Name), c->WhatsThisHelpID);
        }
        const auto page = HelpTopics::TopicHtml(html, c->WhatsThisHelpID);
        // Fatal, because the page is dereferenced in the next check.
        ASSERT_TRUE(page.has_value());
        EXPECT_NE(page->find("<h2>"), std::string::npos);
    }
    EXPECT_NE(html.find("16383"), std::string::npos);
    // A number without a topic gives an empty optional, not an empty page.
    EXPECT_FALSE(HelpTopics::TopicHtml(html, 4242).has_value());
}

TEST_F(HelpWindow, HelpMenuUsesTheHelpObjectOfStartUp) {
    // Built by hand instead of with f.make(), so that the window is given the recording host.
    f.w = std::make_unique<frmRemoveItems>(WindowServices{f.box, f.pump, f.connector, "support", &host});
    auto& w = *f.w;
    // The function is kept in the window it refers to, so the captured reference lasts as long as
    // it does. It finds the file first and moves the topic numbers second, the order the other
    // tests use.
    w.onInitializeHelp = [&w, this] {
        w.help = std::make_unique<HTML_Help>(w.box, w.supportContact, &host, HelpFileLocations{helpFile, {}});
        w.help->Set_Help_File(w.form);
        w.help->Initialize_WhatsThis_Help(w.AllControls());
    };
    // The test makes the start-up call itself; until then w.help has not been created here.
    w.onInitializeHelp();
    for (ui::Control* c : w.AllControls()) ASSERT_EQ(c->WhatsThisHelpID, 0) << c->Name;
    EXPECT_EQ(w.chkTurbo.Tag, "1200");

    w.mnuQuillonHelp.userClick();
    // Must be set before the click, as the choice is made while the menu handler runs.
    host.pick = "chkDeleteFolders";
    w.mnuWhatsThis.userClick();
    // The help menu asks for topic 0, and the picked control for the number kept in its tag, 1240.
    EXPECT_EQ(host.shown, (std::vector<std::pair<std::string, int32_t>>{{helpFile, 0}, {helpFile, 1240}}));
    for (ui::Control* c : w.AllControls()) EXPECT_EQ(c->WhatsThisHelpID, 0) << c->Name;
    EXPECT_EQ(w.chkDeleteFolders.Tag, "1240");

    // Changed after the help object was made, so the menu has to use the site as it stands at the
    // click. The page's path is added to it, and the browser is opened without being modal.
    host.links.helpSite = "http://127.0.0.1:8123";
    w.mnuOnlineHelp.userClick();
    EXPECT_EQ(host.browsed,
              (std::vector<std::pair<std::string, bool>>{{"http://127.0.0.1:8123/quillonhelp/index.html", false}}));
    w.mnuAbout.userClick();
    EXPECT_EQ(host.abouts, 1);
    // Each menu handler must have taken its own names off the window's trail again.
    EXPECT_EQ(w.es().depth(), 0);
}

TEST_F(HelpWindow, WithoutHelpObjectQuillonHelpSaysNotFound) {
    auto& w = f.make();
    // The message comes up during the click and needs an answer there.
    f.box.autoOk = true;
    w.mnuQuillonHelp.userClick();
    // Compares the whole list, so a second message would fail as well. The wording is that of a
    // missing file.
    EXPECT_EQ(f.texts(), std::vector<std::string>{"Help file not found."});
}

}  // namespace
