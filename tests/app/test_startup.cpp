/*
 * Drives a window over fake mail stores through start-up and the building of its folder tree. The
 * start-up tests each take away one thing the window needs and expect exactly one message and no
 * window left loaded. The tree tests call the steps by hand in the order they depend on:
 * Start_Outlook, Build_Folder_Tree, then Assigne_Deleted_Items_Folders and Set_Start_Folder where
 * a test needs them. They compare node captions with the folder records in the cache, which a node
 * reaches through its tag.
 */
#include <gtest/gtest.h>

#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::testkit;

namespace {

// Captions in index order, which starts at 1 and follows the order in which the nodes were added.
std::vector<std::string> NodeTexts(frmRemoveItems& w) {
    std::vector<std::string> v;
    for (int i = 1; i <= w.trvFolders.Count(); ++i) v.push_back(w.trvFolders.Nodes(i).Text());
    return v;
}

TEST(StartUp, NoApplicationEndsWithTheAttachMessage) {
    WindowFixture f;
    f.connector.attach = false;
    f.box.autoOk = true;
    auto& w = f.make();
    w.Form_Load();
    // The whole list is compared, so a second message after the first would fail the test as well.
    ASSERT_EQ(f.texts(), std::vector<std::string>{"Unable to initialize Outlook.  Please try again."});
    EXPECT_FALSE(w.AnyWindowLoaded());
    EXPECT_FALSE(w.form.Visible());
}

TEST(StartUp, NoNamespaceEndsWithTheNamespaceMessage) {
    WindowFixture f;
    f.connector.app->failNamespace = true;
    f.box.autoOk = true;
    auto& w = f.make();
    w.Form_Load();
    ASSERT_EQ(f.texts(), std::vector<std::string>{"Unable to initialize Outlook Namespace.  Please try again."});
    EXPECT_FALSE(w.AnyWindowLoaded());
}

TEST(StartUp, NoStoreEndsWithNoFoldersLoaded) {
    WindowFixture f;
    f.box.autoOk = true;
    auto& w = f.make();
    w.Form_Load();
    ASSERT_EQ(f.texts(), std::vector<std::string>{"No folders were loaded."});
    // The assertion above ends the test unless one message was shown, so there is a box at index
    // 0.
    EXPECT_EQ(f.box.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);
    EXPECT_FALSE(w.AnyWindowLoaded());
}

TEST(FolderTreeBuild, OneStoreRootShowsStoreAndCounts) {
    WindowFixture f;
    auto store = AddStore(f.world, "Postfach");
    auto inbox = store->AddFolder("Inbox");
    inbox->AddMail(42);
    auto archive = store->AddFolder("Archive");
    archive->AddMail(3);
    archive->AddFolder("2023")->AddMail(4);
    f.world.defaultInbox = inbox;
    auto& w = f.make();
    ASSERT_TRUE(w.startUp.Start_Outlook());
    w.tree.Build_Folder_Tree();
    // A collapsed folder's caption counts its own items and those of all folders below it: Archive
    // has 3 + 4 = 7, the store 42 + 7 = 49. AddStore has already given the store its "Deleted
    // Items".
    EXPECT_EQ(NodeTexts(w), (std::vector<std::string>{"Postfach - (49)", "Deleted Items - (0)", "Inbox - (42)",
                                                      "Archive - (7)", "2023 - (4)"}));
    EXPECT_FALSE(w.treeState.MultipleStores);
    // The key joins the folder's id and the store's id, each after the same separator.
    EXPECT_EQ(w.trvFolders.Nodes(3).Key, "-:::-F:Postfach/Inbox-:::-S:Postfach");
    EXPECT_EQ(w.trvFolders.Nodes(2).ForeColor(), w.cache.LoadedFolderColour);
    EXPECT_EQ(w.trvFolders.Nodes(3).ForeColor(), w.cache.UnloadedFolderColour);
    // The slots are allotted while the tree is built, before any item is read; the node above
    // still has the unloaded colour.
    EXPECT_EQ(w.cache.FolderData(3).Items.UBound(), 42);
    // An empty folder has nothing to read, so it counts as loaded from the start and gets no item
    // array at all.
    EXPECT_TRUE(w.cache.FolderData(2).Loaded);
    EXPECT_FALSE(w.cache.FolderData(2).Items.exists());

    // Checking the child of a collapsed folder makes the parent show the marked count in bold.
    w.trvFolders.Nodes(5).setChecked(true);
    w.tree.Set_Node_Text(w.trvFolders.Nodes(4));
    EXPECT_EQ(w.trvFolders.Nodes(4).Text(), "Archive - (4)");
    EXPECT_TRUE(w.trvFolders.Nodes(4).Bold());
    w.trvFolders.Nodes(4).setExpanded(true);
    w.tree.Set_Node_Text(w.trvFolders.Nodes(4));
    // Once expanded, Archive counts only its own 3 items, since the 4 of "2023" are shown on their
    // own node.
    EXPECT_EQ(w.trvFolders.Nodes(4).Text(), "Archive - (3)");

    w.tree.Assigne_Deleted_Items_Folders();
    // Every record of the store, the root and the bin itself included, points to record 2.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(w.cache.FolderData(i).DeletedItemsIndex, 2);
    w.tree.Set_Start_Folder();
    EXPECT_EQ(w.trvFolders.SelectedItem(), &w.trvFolders.Nodes(3));
    EXPECT_EQ(w.cache.CurrentNodeIndex, 3);
}

TEST(FolderTreeBuild, TwoStoresUnderSyntheticRoot) {
    WindowFixture f;
    auto a = AddStore(f.world, "A");
    a->AddFolder("Inbox")->AddMail(2);
    auto b = AddStore(f.world, "B");
    b->AddFolder("Inbox")->AddMail(5);
    b->subs[0]->setName("Deleted");  // B has no Deleted Items
    auto& w = f.make();
    ASSERT_TRUE(w.startUp.Start_Outlook());
    w.tree.Build_Folder_Tree();
    // With two stores the tree gets a root above them, whose caption adds up both: 2 + 5.
    EXPECT_EQ(w.trvFolders.Nodes(1).Text(), "Outlook - (7)");
    EXPECT_TRUE(w.treeState.MultipleStores);
    EXPECT_TRUE(w.cache.FolderData(1).Loaded);
    w.tree.Assigne_Deleted_Items_Folders();
    // Records run in tree order: 1 is the added root, 2 to 4 belong to store A, 5 to 7 to store B.
    // The root lies in no store and B has no bin, so both have 0, which means none; A's records
    // point to 3.
    EXPECT_EQ(w.cache.FolderData(1).DeletedItemsIndex, 0);
    EXPECT_EQ(w.cache.FolderData(2).DeletedItemsIndex, 3);
    EXPECT_EQ(w.cache.FolderData(6).DeletedItemsIndex, 0);
    // No default Inbox: the first folder named exactly "Inbox".
    w.tree.Set_Start_Folder();
    // Both stores have an "Inbox", at nodes 4 and 7; the first one wins.
    EXPECT_EQ(w.trvFolders.SelectedItem()->Index(), 4);
}

// Two top folders named "Deleted Items": the one the store moves deleted
// items into is the bin of every record, whichever comes first in the tree.
TEST(FolderTreeBuild, BinAmongTwoDeletedItemsFolders) {
    // The bin is found in two ways: the store names it, or, when it does not, the first top folder
    // with that name is taken.
    for (bool storeTells : {true, false}) {
        SCOPED_TRACE(storeTells);
        WindowFixture f;
        auto store = AddStore(f.world, "Postfach");
        auto bin = store->subs[0];
        bin->AddMail(1);
        auto other = store->AddFolder("Deleted Items");  // sorts first: "... - (0)"
        // Folder ids otherwise come out of the path, as in "F:Postfach/Inbox", so a second folder
        // of the same name needs an id of its own to be told apart.
        other->fixedId = "F:other";
        f.world.defaultInbox = store->AddFolder("Inbox");
        if (storeTells) f.world.defaultDeletedItems = bin;
        auto& w = f.make();
        ASSERT_TRUE(w.startUp.Start_Outlook());
        w.tree.Build_Folder_Tree();
        w.tree.Assigne_Deleted_Items_Folders();
        int32_t binIndex = 0, otherIndex = 0;
        for (int i = 1; i <= w.trvFolders.Count(); ++i) {
            const FolderRecord& r = w.cache.FolderData(w.cache.TagIndex(w.trvFolders.Nodes(i)));
            // The two folders are told apart by the object the record holds, since they share
            // their name.
            if (r.Folder.get() == bin.get()) binIndex = w.cache.TagIndex(w.trvFolders.Nodes(i));
            if (r.Folder.get() == other.get()) otherIndex = w.cache.TagIndex(w.trvFolders.Nodes(i));
        }
        // Makes sure the bin, with its 1 item, really comes second. If it came first, both ways of
        // finding it would give the same folder and the test would prove nothing.
        ASSERT_EQ(w.trvFolders.Nodes(1).Child()->Next()->Text(), "Deleted Items - (1)");
        for (int i = 1; i <= w.trvFolders.Count(); ++i)
            EXPECT_EQ(w.cache.FolderData(i).DeletedItemsIndex, storeTells ? binIndex : otherIndex) << i;
    }
}

// A store given twice is shown once, with a message; the tree is whole.
TEST(FolderTreeBuild, StoreGivenTwiceIsShownOnce) {
    for (bool withOther : {false, true}) {
        SCOPED_TRACE(withOther);
        WindowFixture f;
        auto store = AddStore(f.world, "Postfach");
        store->AddFolder("Inbox")->AddMail(2);
        if (withOther) AddStore(f.world, "Other")->AddFolder("Inbox")->AddMail(1);
        // The same folder object is listed a second time, after the other store if there is one.
        f.world.stores.push_back(store);
        f.box.autoOk = true;
        auto& w = f.make();
        ASSERT_TRUE(w.startUp.Start_Outlook());
        w.tree.Build_Folder_Tree();
        EXPECT_EQ(f.texts(),
                  std::vector<std::string>{"The mail store \"Postfach\" was given more than once. It is shown once."});
        if (withOther) {
            EXPECT_TRUE(w.treeState.MultipleStores);
            EXPECT_EQ(NodeTexts(w),
                      (std::vector<std::string>{"Outlook - (3)", "Postfach - (2)", "Deleted Items - (0)", "Inbox - (2)",
                                                "Other - (1)", "Deleted Items - (0)", "Inbox - (1)"}));
        } else {
            // The repeated store must not count as a second one: there is no added root, and the 2
            // items are not counted as 4.
            EXPECT_FALSE(w.treeState.MultipleStores);
            EXPECT_EQ(NodeTexts(w), (std::vector<std::string>{"Postfach - (2)", "Deleted Items - (0)", "Inbox - (2)"}));
        }
    }
}

}  // namespace
