// Every cleaning mode through the store contract over two bindings: the
// fake store, answering item by item, and a remote-like store answering in
// batches with a latency. Both must leave the same items and show the same
// boxes; the remote one must be reached per batch, not per item.
#include <gtest/gtest.h>

#include <functional>

#include "testkit/BatchStore.h"
#include "testkit/WindowFixture.h"

namespace quillon::testkit {
namespace {

using Strings = std::vector<std::string>;

// Clean reads the folders in this order, so index i of before and left stands for kPaths[i] in
// both runs.
const Strings kPaths{"Inbox", "Archive", "Deleted Items", "Old", "Old/Sub"};

// The same folders in every run: "old"/"new" subjects alternate.
void Build(FakeWorld& world) {
    auto store = AddStore(world, "Postfach");
    auto inbox = store->AddFolder("Inbox");
    world.defaultInbox = inbox;
    auto archive = store->AddFolder("Archive");
    // Inbox gets items 1 to 120. Archive gets 120 "old archived" ones and then 121 to 230, so 230
    // in all. With the 10 in Old and Sub that makes 360.
    for (int i = 1; i <= 230; ++i) {
        FakeItemData d;
        // A multiple of 3 gives "new": 1 and 2 are old, 3 is new. Inbox thus has 80 subjects that
        // match the "old" filter and 40 that do not.
        d.subject = (i % 3 ? "old " : "new ") + std::to_string(i);
        d.unread = i % 7 == 0;
        (i <= 120 ? inbox : archive)->AddItem(d);
        if (i <= 120) archive->AddItem(FakeItemData{.subject = "old archived " + std::to_string(i)});
    }
    auto old = store->AddFolder("Old");
    old->AddMail(5, "old in Old ");
    old->AddFolder("Sub")->AddMail(5, "old in Sub ");
}

struct Case {
    const char* name;
    std::function<void(frmRemoveItems&)> setup;
    Strings marked;
    // Queued just before the click, in the order the boxes ask; modes that delete rather than move
    // need a vbYes after the vbOK.
    std::vector<int> answers;
    bool archiveUnloaded = false;  // cleaned from its live items
};

struct Outcome {
    Strings boxes;
    std::vector<Strings> before, left;  // per kPaths
};

Strings Subjects(const FakeFolder& f) {
    Strings v;
    for (auto& d : f.items) v.push_back(d->subject);
    return v;
}

// Runs one whole window session with the same steps for either binding, so their outcomes can be
// compared field by field. subjectsAt reads the store's own folders, not the window's cache.
Outcome Clean(MailConnector& connector, const Case& c, const std::function<void()>& beforeClean,
              const std::function<Strings(const std::string&)>& subjectsAt) {
    ui::ScriptedMessageBox box;
    box.autoOk = true;
    ui::ScriptedEventPump pump;
    frmRemoveItems w(WindowServices{box, pump, connector});
    EXPECT_TRUE(w.startUp.Start_Outlook());
    w.startUp.Load_Interface();
    w.txtSelectSubject.setText("old");
    w.chkSelectSubject.setValue(1);
    // Runs before the marking because, with chkDeleteFolders on, marking "Old" has to take
    // "Old/Sub" with it.
    c.setup(w);
    for (const std::string& p : c.marked) {
        ui::TreeNode& n = NodeAt(w, p);
        // A toggle on a node that is already checked would unmark it.
        if (!n.Checked()) w.trvFolders.userToggleCheck(n);
    }
    if (c.archiveUnloaded) w.cache.FolderData.Reset_Folder_Node(w.cache.TagIndex(NodeAt(w, "Archive")));
    // Boxes shown while loading are dropped, so only those of the run are compared.
    box.clearRecord();
    for (int a : c.answers) box.queue(a);
    Outcome o;
    for (const std::string& p : kPaths) o.before.push_back(subjectsAt(p));
    // Called after the snapshot and right before the click, so counters read here leave out the
    // trips made by loading.
    beforeClean();
    w.cmdRun.userClick();
    for (const auto& b : box.boxes()) o.boxes.push_back(b.text);
    for (const std::string& p : kPaths) o.left.push_back(subjectsAt(p));
    return o;
}

class SecondBinding : public ::testing::TestWithParam<Case> {};

TEST_P(SecondBinding, SameOutcomeAndRoundTripsPerBatch) {
    const Case& c = GetParam();
    FakeWorld fake;
    Build(fake);
    BatchWorld remote;
    // The copy must be taken before the first Clean changes the fake store; otherwise the second
    // run would start from a cleaned one.
    remote.CopyOf(fake);
    remote.latency = std::chrono::microseconds(100);
    // Counted before either run. Adding subs[0] alone is enough, as Old is the one folder to which
    // Build gives a sub-folder, and it gives it just one.
    int items = 0;
    for (const auto& s : remote.stores)
        for (const auto& f : s->subs)
            items += int(f->items.size()) + (f->subs.empty() ? 0 : int(f->subs[0]->items.size()));

    FakeConnector fakeConn(fake);
    auto fakeTop = fake.stores[0];
    const Outcome expected = Clean(
        fakeConn, c, [] {},
        [&](const std::string& p) {
            std::shared_ptr<FakeFolder> f = fakeTop;
            // Takes one path part per turn. For "Old/Sub" the slash is at 3, so the part is "Old"
            // and start becomes 4; then no slash is left, the part is "Sub" and start reaches the
            // size, 7. An unknown part makes f null and ends the loop.
            for (size_t start = 0; f && start < p.size();) {
                const size_t slash = p.find('/', start);
                const std::string part = p.substr(start,
                                                  slash == std::string::npos ? std::string::npos : slash - start);
                start = slash == std::string::npos ? p.size() : slash + 1;
                std::shared_ptr<FakeFolder> next;
                for (auto& s : f->subs)
                    if (s->Name() == part) next = s;
                f = next;
            }
            // The marker tells a deleted folder from an empty one, which the DeleteFolders case
            // relies on.
            return f ? Subjects(*f) : Strings{"(no folder)"};
        });

    BatchConnector remoteConn(remote);
    int tripsBefore = 0, itemTripsBefore = 0;
    const Outcome got = Clean(
        remoteConn, c, [&] { tripsBefore = remote.trips, itemTripsBefore = remote.itemTrips; },
        [&](const std::string& p) { return SubjectsAt(remote.stores[0], p); });

    EXPECT_EQ(got.boxes, expected.boxes);
    for (size_t i = 0; i < kPaths.size(); ++i) EXPECT_EQ(got.left[i], expected.left[i]) << kPaths[i];
    // Something was cleaned, or the comparison proves little.
    EXPECT_NE(expected.left, expected.before) << testing::PrintToString(expected.boxes);
    // With the 360 items from Build, 71 trips pass the limit below (355 < 360) and 72 fail it.
    const int trips = remote.trips - tripsBefore;
    EXPECT_EQ(remote.itemTrips - itemTripsBefore, 0) << "round trips for single items";
    // The run, and the reload of what it changed, in batches: far fewer
    // round trips than the store holds items.
    EXPECT_LT(trips * 5, items) << trips << " round trips for " << items << " items";
}

// The trailing true in the LiveItems cases sets archiveUnloaded; the other cases leave it false.
INSTANTIATE_TEST_SUITE_P(
    Modes, SecondBinding,
    ::testing::Values(
        Case{"Move", [](frmRemoveItems&) {}, {"Inbox", "Archive"}, {ui::vbOK}},
        Case{"Permanent",
             [](frmRemoveItems& w) { w.chkPermanentDelete.setValue(1); },
             {"Inbox", "Archive"},
             {ui::vbOK, ui::vbYes}},
        Case{"LiveItemsMove", [](frmRemoveItems&) {}, {"Inbox", "Archive"}, {ui::vbOK}, true},
        Case{"LiveItemsPermanent",
             [](frmRemoveItems& w) { w.chkPermanentDelete.setValue(1); },
             {"Inbox", "Archive"},
             {ui::vbOK, ui::vbYes},
             true},
        Case{"RowMove", [](frmRemoveItems& w) { w.chkSelectByRow.setValue(1); }, {"Inbox", "Archive"}, {ui::vbOK}},
        Case{"RowPermanent",
             [](frmRemoveItems& w) {
                 w.chkSelectByRow.setValue(1);
                 w.chkPermanentDelete.setValue(1);
             },
             {"Inbox", "Archive"},
             {ui::vbOK, ui::vbYes}},
        Case{"Turbo", [](frmRemoveItems& w) { w.chkTurbo.setValue(1); }, {"Archive"}, {ui::vbOK, ui::vbYes}},
        Case{"DeleteFolders",
             [](frmRemoveItems& w) { w.chkDeleteFolders.setValue(1); },
             {"Old"},
             {ui::vbOK, ui::vbYes}}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::testkit
