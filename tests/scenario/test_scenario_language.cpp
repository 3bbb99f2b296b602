/*
 * Feeds short scripts to ScenarioRunner and checks the status it returns and the text it prints.
 * The connector handed to the runner opens the fixture's FakeWorld, so a case fills that world
 * first and plays text afterwards. One fixture can play several scripts: the window and the output
 * both carry over, so earlier output has to be empty or cleared before a later listing is compared
 * whole. Two cases also reach past the script to the window itself, to build a tree without the
 * start command or to disable the form.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "quillon-scenario/ScenarioRunner.h"
#include "testkit/FakeStore.h"

using namespace quillon;
using namespace quillon::testkit;
using quillon::scenario::ScenarioRunner;

namespace {

// world and out come before runner because the runner is built from them, and so they also outlive
// it. The lambda holds this: a copy of the fixture would still use the world of the first.
struct Fixture {
    FakeWorld world;
    std::ostringstream out;
    ScenarioRunner runner{out,
                          [this](const std::vector<std::string>&) { return std::make_unique<FakeConnector>(world); }};
    ScenarioRunner::Status play(const std::string& text) {
        std::istringstream in(text);
        return runner.run(in);
    }
};

TEST(ScenarioLanguage, WordsAndNames) {
    using scenario::SplitWords;
    EXPECT_EQ(SplitWords(R"(click "Postfach/Inbox"  # comment)"),
              (std::vector<std::string>{"click", "Postfach/Inbox"}));
    EXPECT_EQ(SplitWords(R"(set txtSelectSubject "a \"b\" c")"),
              (std::vector<std::string>{"set", "txtSelectSubject", "a \"b\" c"}));
    // Only the trailing count is cut off, as the name may itself contain " - ".
    EXPECT_EQ(scenario::NodeName("Sent - Old - (12)"), "Sent - Old");
}

TEST(ScenarioLanguage, BoxesPrintAndUnansweredStops) {
    Fixture f;
    // A store without folders: start-up ends with a message nothing answers.
    f.world.stores.push_back(std::make_shared<FakeFolder>(f.world, "Empty", "S:Empty"));
    EXPECT_EQ(f.play("start\nshow tree\n"), ScenarioRunner::Unanswered);
    EXPECT_EQ(f.out.str(), "MSG critical OK \"No folders were loaded.\" -> (unanswered)\n");
    // A world with no store at all ends in the same message. The answer must be queued before
    // start, because the box comes up while start runs.
    Fixture g;
    EXPECT_EQ(g.play("answer OK\nstart\n"), ScenarioRunner::Ok);
    EXPECT_EQ(g.out.str(), "MSG critical OK \"No folders were loaded.\" -> OK\n");
}

TEST(ScenarioLanguage, BadLinesExitWithTwo) {
    for (const char* text : {"frobnicate\n", "click\n", "answer Maybe\n", "during 0 click \"A\"\n", "set chkTurbo 2\n",
                             "grid click 7\n"}) {
        Fixture f;
        AddStore(f.world, "P")->AddFolder("Inbox");
        EXPECT_EQ(f.play(text), ScenarioRunner::BadLine) << text;
        EXPECT_NE(f.out.str().find("ERROR line 1"), std::string::npos) << text;
    }
}

TEST(ScenarioLanguage, ShowTreeListsNodesWithFlags) {
    Fixture f;
    auto store = AddStore(f.world, "Postfach");
    f.world.defaultInbox = store->AddFolder("Inbox");
    f.world.defaultInbox->AddMail(2);
    store->AddFolder("Archive")->AddFolder("2023")->AddMail(1);
    ASSERT_EQ(f.play("show tree\n"), ScenarioRunner::Ok);
    // Before start the tree is empty.
    EXPECT_EQ(f.out.str(), "");
    frmRemoveItems& w = *f.runner.window();
    // Built through the window's own methods, so no message box needs an answer.
    ASSERT_TRUE(w.startUp.Start_Outlook());
    w.tree.Build_Folder_Tree();
    w.tree.Set_Start_Folder();
    ASSERT_EQ(f.play("show tree\n"), ScenarioRunner::Ok);
    // Archive shows (1) though its only mail is in 2023, and the store stays at (0). Folders are
    // in name order: Inbox was added before Archive.
    EXPECT_EQ(f.out.str(),
              "[ ] Postfach - (0) {expanded}\n"
              "  [ ] Archive - (1)\n"
              "    [ ] 2023 - (1) {unloaded}\n"
              "  [ ] Deleted Items - (0)\n"
              "  [ ] Inbox - (2) {unloaded} {selected}\n");
}

// While rows are being built the window takes no input: tree clicks, checks,
// expand boxes and option clicks all do nothing, as on the screen.
TEST(ScenarioLanguage, ADisabledWindowTakesNoUserActions) {
    Fixture f;
    auto store = AddStore(f.world, "Postfach");
    f.world.defaultInbox = store->AddFolder("Inbox");
    f.world.defaultInbox->AddMail(2);
    store->AddFolder("Archive")->AddFolder("2023")->AddMail(1);
    ASSERT_EQ(f.play("answer OK\nstart\n"), ScenarioRunner::Ok);
    frmRemoveItems& w = *f.runner.window();
    const std::string before = [&] {
        f.out.str("");
        f.play("show tree\nshow options\n");
        return f.out.str();
    }();
    w.form.setEnabled(false);
    for (const char* cmd : {"click \"Postfach/Archive\"\n", "check \"Postfach/Inbox\"\n",
                            "expand \"Postfach/Archive\"\n", "collapse \"Postfach\"\n", "set chkShowAllFolders 1\n",
                            "set chkSelectDate 1\n", "set txtSelectSubject Re\n"}) {
        // An ignored command still returns Ok; it is not a script error.
        EXPECT_EQ(f.play(cmd), ScenarioRunner::Ok) << cmd;
        f.out.str("");
        f.play("show tree\nshow options\n");
        EXPECT_EQ(f.out.str(), before) << cmd;
    }
    // Enabled again, the same commands act.
    w.form.setEnabled(true);
    f.out.str("");
    ASSERT_EQ(f.play("expand \"Postfach/Archive\"\nset chkShowAllFolders 1\nshow tree\nshow options\n"),
              ScenarioRunner::Ok);
    EXPECT_NE(f.out.str(), before);
    EXPECT_EQ(w.chkShowAllFolders.Value(), 1);
    // Searched line by line, since {expanded} on the store's own line would satisfy a search of
    // the whole text.
    std::istringstream lines(f.out.str());
    bool archiveOpen = false;
    for (std::string l; std::getline(lines, l);)
        if (l.find("Archive") != std::string::npos && l.find("{expanded}") != std::string::npos) archiveOpen = true;
    EXPECT_TRUE(archiveOpen) << f.out.str();
}

}  // namespace
