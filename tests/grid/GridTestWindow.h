/*
 * Builds a window over fake folders and plays the loader's part, so that grid tests start from a
 * known cache. The constructor makes the store and its folders; start() then creates the window
 * and fills the tree, and the helpers that look up nodes, fill the cache or read the grid need
 * that window. Items put into a fake folder reach the grid code only after cache() has copied
 * them.
 */
#pragma once
// A window over a fake store with a few folders whose cache the test fills.
#include <string>
#include <vector>

#include "testkit/WindowFixture.h"

namespace quillon::testkit {

struct GridTestWindow : WindowFixture {
    std::shared_ptr<FakeFolder> store, inbox, journal, notes;
    // Null until start() has run; the helpers below use it without a check.
    frmRemoveItems* win = nullptr;

    GridTestWindow() {
        store = AddStore(world, "Postfach");
        inbox = store->AddFolder("Inbox");
        journal = store->AddFolder("Journal", 4);
        notes = store->AddFolder("Notes", 5);
        world.defaultInbox = inbox;
    }
    frmRemoveItems& start() {
        win = &make();
        EXPECT_TRUE(win->startUp.Start_Outlook());
        win->tree.Build_Folder_Tree();
        win->tree.Assigne_Deleted_Items_Folders();
        win->tree.Set_Start_Folder();
        win->gridRows.Set_Grid_Columns();
        return *win;
    }
    // Gives the cache index from the node's Tag, not the node's position in the tree; 0 when no
    // node has a folder of that name.
    [[nodiscard]] int32_t indexOf(const std::string& name) {
        for (int i = 1; i <= win->trvFolders.Count(); ++i) {
            auto& rec = win->cache.RecordOf(win->trvFolders.Nodes(i));
            if (rec.Folder && rec.Folder->Name() == name) return FolderCache::TagIndex(win->trvFolders.Nodes(i));
        }
        return 0;
    }
    [[nodiscard]] ui::TreeNode& nodeOf(const std::string& name) {
        return win->trvFolders.Nodes(win->tree.Get_Node_Index(indexOf(name)));
    }
    // The cache as the loader would leave it: every item of the fake folder.
    void cache(const std::string& name) {
        const int32_t f = indexOf(name);
        auto& rec = win->cache.FolderData(f);
        auto fake = std::dynamic_pointer_cast<FakeFolder>(rec.Folder);
        rec.Items.ReDim(static_cast<int32_t>(fake->items.size()));
        for (size_t i = 0; i < fake->items.size(); ++i) {
            const auto& d = *fake->items[i];
            // Cache items count from 1, the fake's from 0.
            ItemData& s = rec.Items(static_cast<int32_t>(i) + 1);
            s.ItemClass = d.cls;
            s.Subject = d.subject;
            // Mail shows its sender, other items the first 20 bytes of the body.
            s.Excerpt = d.cls == 43 ? d.sender : d.body.substr(0, 20);
            s.ItemDate = DateOnly(d.received);
            s.Unread = d.unread;
            s.EntryID = d.entryId;
        }
        rec.ItemCount = rec.Items.UBound();
        rec.Loaded = true;
        win->trvFolders.Nodes(win->tree.Get_Node_Index(f)).setForeColor(win->cache.LoadedFolderColour);
    }
    // Sets a box without running its click handler.
    static void quiet(ui::CheckBox& b, int v) {
        // The handler is taken out and put back after the change. The explicit null is needed
        // because a moved-from handler need not be empty.
        auto h = std::move(b.Click);
        b.Click = nullptr;
        b.setValue(v);
        b.Click = std::move(h);
    }
    [[nodiscard]] std::vector<std::string> column(int col) const {
        std::vector<std::string> v;
        for (int r = 1; r < win->grdItems.Rows(); ++r) v.push_back(win->grdItems.TextMatrix(r, col));
        return v;
    }
    [[nodiscard]] std::vector<std::string> header() const {
        std::vector<std::string> v;
        for (int c = 0; c < win->grdItems.Cols(); ++c) v.push_back(win->grdItems.TextMatrix(0, c));
        return v;
    }
};

}  // namespace quillon::testkit
