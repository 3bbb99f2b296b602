#pragma once
// A one-store window for loading tests: an Inbox to fill, a spy on the
// grid batches and the progress texts, and user actions keyed to the item
// the loader has just read.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/WindowFixture.h"

namespace quillon::testkit {

struct LoadFixture : WindowFixture, ui::GridListener {
    std::shared_ptr<FakeFolder> store, inbox;
    std::vector<std::string> batches;  // "<folder> <ItemCount>" each time rows are offered
    // "<panel 1>|<panel 2>" each time the loader's progress changes panel 2
    // (the row builder writes and clears the panels of its own).
    std::vector<std::string> progress;

    LoadFixture() {
        store = AddStore(world, "Postfach");
        inbox = store->AddFolder("Inbox");
        world.defaultInbox = inbox;
        box.autoOk = true;
    }

    frmRemoveItems& make() {
        auto& win = WindowFixture::make();
        win.loader.onItemTaken = [this](int32_t fi, int32_t i) {
            taken.emplace_back(w->cache.FolderData(fi).Folder->Name(), i);
        };
        return win;
    }

    frmRemoveItems& start() {
        auto& win = make();
        win.grdItems.listener = this;
        win.sbStatusBar.onChanged = [this] {
            const std::string& p1 = w->sbStatusBar.Panel(1);
            const std::string& p2 = w->sbStatusBar.Panel(2);
            if (p2 != lastP2_ && p1.rfind("Loading Folder \"", 0) == 0) progress.push_back(p1 + "|" + p2);
            lastP2_ = p2;
        };
        EXPECT_TRUE(win.startUp.Start_Outlook());
        return win;
    }

    // Tree node of the folder with this name (0: none).
    int node(const std::string& name) const {
        for (int i = 1; i <= w->trvFolders.Count(); ++i) {
            const FolderRecord& r = w->cache.RecordOf(w->trvFolders.Nodes(i));
            if (r.Folder && r.Folder->Name() == name) return i;
        }
        return 0;
    }
    FolderRecord& rec(const std::string& name) { return w->cache.RecordOf(w->trvFolders.Nodes(node(name))); }

    // Runs `action` in the event pump right after item k of `folder` was taken in.
    void afterItem(const std::string& folder, int32_t k, std::function<void()> action) {
        auto poll = std::make_unique<std::function<void()>>();
        auto* p = poll.get();
        *p = [this, folder, k, action, p] {
            if (!taken.empty() && taken.back() == std::pair{folder, k}) action();
            else pump.at(1, *p);
        };
        polls_.push_back(std::move(poll));
        pump.at(1, *p);
    }

    // Items the loader took in, in order (the store may read ahead).
    std::vector<std::pair<std::string, int32_t>> taken;

    // Items taken in, in order, as runs: "Inbox 1-30".
    std::vector<std::string> readRuns() const {
        std::vector<std::string> v;
        const auto& r = taken;
        for (size_t i = 0; i < r.size();) {
            size_t j = i;
            while (j + 1 < r.size() && r[j + 1].first == r[i].first && r[j + 1].second == r[j].second + 1) ++j;
            v.push_back(r[i].first + " " + std::to_string(r[i].second) + "-" + std::to_string(r[j].second));
            i = j + 1;
        }
        return v;
    }

    // GridListener: a batch starts when redrawing is switched off.
    void redrawChanged(bool on) override {
        if (on) return;
        const std::string& p1 = w->sbStatusBar.Panel(1);
        const std::string prefix = "Loading Folder \"";
        std::string name = p1.rfind(prefix, 0) == 0 ? p1.substr(prefix.size(), p1.size() - prefix.size() - 1) : p1;
        batches.push_back(name + " " + (node(name) ? std::to_string(rec(name).ItemCount) : "?"));
    }
    void gridReset() override {}
    void rowsAppended(int, int) override {}
    void rowsRemoved(int, int) override {}
    void cellsChanged(int, int) override {}
    void headerChanged() override {}

private:
    std::string lastP2_;
    std::vector<std::unique_ptr<std::function<void()>>> polls_;
};

}  // namespace quillon::testkit
