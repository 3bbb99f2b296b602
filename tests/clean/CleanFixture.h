#pragma once
// A window over a fake store, loaded, for cleaning runs: nodes by folder
// path, marking, and a run with queued answers.
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/WindowFixture.h"

namespace quillon::testkit {

using Strings = std::vector<std::string>;

inline const std::string kNl = "\r\n";

struct CleanFixture : WindowFixture {
    std::shared_ptr<FakeFolder> store, bin, inbox;
    std::vector<std::string> progress;  // "<panel 1>|<panel 2>" each time panel 2 changes

    CleanFixture() {
        store = AddStore(world, "Postfach");
        bin = store->subs[0];
        inbox = store->AddFolder("Inbox");
        world.defaultInbox = inbox;
        box.autoOk = true;
    }

    // Start-up and the first loading run, to its end.
    frmRemoveItems& load() {
        auto& win = make();
        win.sbStatusBar.onChanged = [this] {
            const std::string& p2 = w->sbStatusBar.Panel(2);
            if (p2 != lastP2_) progress.push_back(w->sbStatusBar.Panel(1) + "|" + p2);
            lastP2_ = p2;
        };
        EXPECT_TRUE(win.startUp.Start_Outlook());
        win.startUp.Load_Interface();
        box.clearRecord();
        return win;
    }

    // The node of a folder by its path of names below the store ("Archive/2023").
    ui::TreeNode& node(const std::string& path) { return NodeAt(*w, path); }
    FolderRecord& rec(const std::string& path) { return w->cache.RecordOf(node(path)); }
    void mark(std::initializer_list<const char*> paths) {
        for (const char* p : paths) {
            ui::TreeNode& n = node(p);
            if (!n.Checked()) w->trvFolders.userToggleCheck(n);
            EXPECT_TRUE(n.Checked()) << p;
        }
    }
    // Presses Clean with the answers queued; returns the boxes shown.
    Strings run(std::initializer_list<int> answers) {
        box.clearRecord();
        for (int a : answers) box.queue(a);
        w->cmdRun.userClick();
        return texts();
    }
    // Runs `action` once, at the first event pump where `ready` holds.
    void when(std::function<bool()> ready, std::function<void()> action) {
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [this, ready, action, self] {
            if (ready()) action();
            else if (auto p = self.lock()) pump.at(1, *p);
        };
        polls_.push_back(poll);
        pump.at(1, *poll);
    }
    bool cleaning(const std::string& folder) const {
        return w->sbStatusBar.Panel(1) == "Cleaning Folder \"" + folder + "\"";
    }
    // Subjects of a fake folder's items, in order.
    static Strings subjects(const FakeFolder& f) {
        Strings v;
        for (auto& d : f.items) v.push_back(d->subject);
        return v;
    }

private:
    std::string lastP2_;
    std::vector<std::shared_ptr<std::function<void()>>> polls_;
};

inline std::string CountText(const std::string& head) {
    return head + kNl + kNl + "Press OK to continue with cleaning.";
}

}  // namespace quillon::testkit
