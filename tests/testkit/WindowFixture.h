#pragma once
// A main window on the scripted binding over a fake store.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/frmRemoveItems.h"
#include "testkit/FakeStore.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

namespace quillon::testkit {

// The node of a folder by its path of names below the root ("Archive/2023").
inline ui::TreeNode& NodeAt(frmRemoveItems& w, const std::string& path) {
    std::stringstream ss(path);
    std::string part;
    ui::TreeNode* cur = &w.trvFolders.Nodes(1);
    while (std::getline(ss, part, '/')) {
        ui::TreeNode* next = nullptr;
        for (ui::TreeNode* c = cur->Child(); c; c = c->Next())
            if (w.cache.RecordOf(*c).Folder && w.cache.RecordOf(*c).Folder->Name() == part) next = c;
        if (!next) throw std::runtime_error("no node " + path);
        cur = next;
    }
    return *cur;
}

struct WindowFixture {
    FakeWorld world;
    FakeConnector connector{world};
    ui::ScriptedMessageBox box;
    ui::ScriptedEventPump pump;
    std::unique_ptr<frmRemoveItems> w;

    frmRemoveItems& make() {
        w = std::make_unique<frmRemoveItems>(WindowServices{box, pump, connector});
        return *w;
    }
    // Every folder as a finished loading run leaves it (loaded, painted
    // black), without filling any cache.
    void markAllLoaded() {
        for (int i = 1; i <= w->trvFolders.Count(); ++i) {
            ui::TreeNode& n = w->trvFolders.Nodes(i);
            w->cache.RecordOf(n).Loaded = true;
            n.setForeColor(w->cache.LoadedFolderColour);
        }
        w->cache.AllFoldersLoaded = true;
    }
    // Box texts recorded so far.
    std::vector<std::string> texts() const {
        std::vector<std::string> v;
        for (const auto& b : box.boxes()) v.push_back(b.text);
        return v;
    }
};

}  // namespace quillon::testkit
