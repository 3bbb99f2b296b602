// Undo Last Clean over the fake store: the moves of the last run go back to
// their folders, an item no longer in Deleted Items is named, the entry is
// enabled only while there is something to undo, a run that deletes for
// good leaves nothing to undo, and a store that offers no undo says so.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "CleanFixture.h"

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::testkit;

namespace {

struct UndoFixture : CleanFixture {
    fs::path state;
    std::shared_ptr<FakeFolder> archive;
    UndoFixture() {
        std::string t = (fs::temp_directory_path() / "quillon-undo-XXXXXX").string();
        EXPECT_TRUE(mkdtemp(t.data()));
        state = t;
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        archive = store->AddFolder("Archive");
        for (const char* s : {"a1", "a2", "a3"}) archive->AddItem({.subject = s});
        inbox->AddItem({.subject = "i1"});
    }
    ~UndoFixture() { fs::remove_all(state); }
    Strings undo(std::initializer_list<int> answers) {
        box.clearRecord();
        for (int a : answers) box.queue(a);
        w->mnuUndoLastClean.userClick();
        return texts();
    }
};

TEST(Undo, TheMovesOfTheLastRunGoBackAndWhatIsGoneIsNamed) {
    UndoFixture f;
    auto& w = f.load();
    EXPECT_FALSE(w.mnuUndoLastClean.Enabled());
    f.mark({"Archive", "Inbox"});
    (void)f.run({ui::vbOK, ui::vbOK});
    ASSERT_EQ(f.bin->items.size(), 4u);
    EXPECT_TRUE(w.mnuUndoLastClean.Enabled());
    // Another client empties one item from Deleted Items for good.
    const std::string gone = f.bin->items[0]->entryId;
    f.bin->items.erase(f.bin->items.begin());
    f.world.byId.erase(gone);
    const Strings shown = f.undo({ui::vbYes, ui::vbOK});
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Move the 4 items of the last clean back from the \"Deleted Items\" folder?");
    EXPECT_EQ(shown[1].rfind("3 items were moved back from the \"Deleted Items\" folder." + kNl + kNl +
                                 "Not moved back:" + kNl + "  Postfach/Archive/" + gone +
                                 ": it is no longer in Deleted Items",
                             0),
              0u)
        << shown[1];
    EXPECT_EQ(CleanFixture::subjects(*f.archive), (Strings{"a2", "a3"}));
    EXPECT_EQ(CleanFixture::subjects(*f.inbox), (Strings{"i1"}));
    EXPECT_TRUE(f.bin->items.empty());
    // Taken back once.
    EXPECT_FALSE(w.mnuUndoLastClean.Enabled());
}

TEST(Undo, RunsThatDeleteForGoodLeaveNothingToUndo) {
    UndoFixture f;
    auto& w = f.load();
    w.chkPermanentDelete.setValue(1);
    f.mark({"Archive"});
    (void)f.run({ui::vbOK, ui::vbYes, ui::vbOK});
    EXPECT_TRUE(f.archive->items.empty());
    EXPECT_FALSE(w.mnuUndoLastClean.Enabled());
    // The entry is disabled; its handler, reached anyway, finds nothing.
    f.box.clearRecord();
    f.box.queue(ui::vbOK);
    w.undo.mnuUndoLastClean_Click();
    EXPECT_EQ(f.texts(), Strings{"There is no clean to undo."});
}

// A binding without RestoreItems (the default) is named with its reason;
// nothing is moved and the journal counts as undone.
struct NoUndoFolder : FakeFolder {
    using FakeFolder::FakeFolder;
    void RestoreItems(std::vector<ItemRestore>& batch) override { MailFolder::RestoreItems(batch); }
};

TEST(Undo, AStoreThatCannotTakeMovesBackSaysSo) {
    UndoFixture f;
    auto& w = f.load();
    f.mark({"Inbox"});
    (void)f.run({ui::vbOK, ui::vbOK});
    // The store is now one whose binding offers no undo.
    auto other = std::make_shared<NoUndoFolder>(f.world, "Postfach", "S:Postfach");
    f.world.stores[0] = other;
    const Strings shown = f.undo({ui::vbYes, ui::vbOK});
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown[1].find("the items of S:Postfach: This store does not offer taking a clean back"),
              std::string::npos)
        << shown[1];
    EXPECT_EQ(f.bin->items.size(), 1u);
    (void)w;
}

}  // namespace
