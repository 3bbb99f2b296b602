// Another client at work on the same account while a run goes on: between
// the listing and the run, and between a run's batches (the host's
// Cancelled(), asked before each command set, is where it acts). Nothing
// the user did not pick may leave its folder, and nothing reported done may
// still be where it was.
#include <gtest/gtest.h>

#include <unistd.h>
#include <functional>
#include <map>
#include <set>

#include "ImapTestFolders.h"
#include "store/imap/ImapStore.h"
#include "store/imap/ImapStoreImpl.h"
#include "testkit/FaultProxy.h"
#include "testkit/ImapServers.h"

namespace {

using namespace quillon;
using namespace quillon::imap;
namespace kit = quillon::testkit;

// Runs `between(n)` before the n-th command set of a run (n from 1).
class Meddler : public BatchHost {
public:
    explicit Meddler(std::function<void(int)> between) : between_(std::move(between)) {}
    bool Cancelled() override {
        between_(++asked_);
        return false;
    }
    void ItemDone(const ItemChange&, size_t) override {}

private:
    std::function<void(int)> between_;
    int asked_ = 0;
};

kit::DovecotOptions Options() {
    kit::DovecotOptions o;
    o.specialUse = {"Trash", "Sent"};
    o.autoCreate = false;
    return o;
}

using imaptest::OpenFolder;

std::string Id(const std::string& tag, int i) { return tag + std::to_string(i) + "@example.org"; }
std::string Message(const std::string& id) { return kit::TestMessage(id, "s " + id, 0, "Ann <ann@example.org>"); }

// Message-ID (without brackets) -> its flags line, per mailbox.
std::map<std::string, std::string> Contents(const kit::ImapServer& s, const std::string& box) {
    std::map<std::string, std::string> out;
    for (const std::string& line : s.Login()->Contents(box)) {
        const size_t sp = line.find(' ');
        out[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
    return out;
}

std::vector<ItemChange> EveryOther(const std::shared_ptr<MailFolder>& folder, int count) {
    return imaptest::ChangesOf(folder, count, 2);
}

constexpr int kMessages = 600;  // every other one of them is more than one UID set

void Fill(const kit::ImapServer& server, const std::string& box, const std::string& tag, int count) {
    auto c = server.Login();
    ASSERT_TRUE(c);
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) all.push_back(Message(Id(tag, i)));
    ASSERT_TRUE(c->AppendMany(box, all, "\\Seen"));
}

// "Lists" with kMessages old messages beside an empty "Trash".
void ListsAndTrash(const kit::ImapServer& server) {
    {
        auto c = server.Login();
        ASSERT_TRUE(c && c->Create("Lists") && c->Create("Trash"));
    }
    Fill(server, "Lists", "old", kMessages);
}

// The folder deleted and made again by another client (the same name,
// other messages under the same UIDs, and Dovecot gives it the same
// UIDVALIDITY more often than not), before the run's first command set or
// between two: none of the new folder's messages is moved or expunged,
// and no item is reported done that was not. The two-step permanent
// delete (moved, then the copies destroyed in Deleted Items) with Deleted
// Items made again between the steps is one of the cases.
TEST(ImapOtherClients, AFolderMadeAgainMidRunLosesNothingOfTheNewOne) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    enum class Kind { Move, CopyStoreExpunge, Destroy, DestroyMovedCopies };
    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {{Kind::Move, "UID MOVE"},
                 {Kind::CopyStoreExpunge, "UID COPY, STORE, UID EXPUNGE"},
                 {Kind::Destroy, "permanent delete"},
                 {Kind::DestroyMovedCopies, "the moved copies destroyed in Deleted Items"}};
    for (const auto& k : kinds) {
        for (const int when : {1, 2}) {
            // The copies' UIDs in Deleted Items are one range: one command set.
            if (k.kind == Kind::DestroyMovedCopies && when == 2) continue;
            SCOPED_TRACE(std::string(k.name) + ", made again before command set " + std::to_string(when));
            kit::DovecotServer server(Options());
            ASSERT_TRUE(server.up()) << server.log();
            ASSERT_NO_FATAL_FAILURE(ListsAndTrash(server));
            SessionOptions o;
            if (k.kind == Kind::CopyStoreExpunge) o.without = {"MOVE"};
            std::shared_ptr<MailFolder> top;
            const std::shared_ptr<MailFolder> lists = OpenFolder(server.port(), server, "Lists", o, &top);
            ASSERT_TRUE(lists);
            // Loaded as the grid loads it: the Message-IDs are known from the listing.
            ASSERT_EQ(lists->Items()->Summaries(1, kMessages).size(), size_t(kMessages));
            std::vector<ItemChange> batch = EveryOther(lists, kMessages);
            ASSERT_EQ(batch.size(), size_t(kMessages / 2));
            std::shared_ptr<MailFolder> target = lists;
            std::string box = "Lists";
            if (k.kind == Kind::DestroyMovedCopies) {
                Meddler quiet([](int) {});
                lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, quiet);
                std::vector<ItemChange> copies;
                for (const ItemChange& c : batch) {
                    ASSERT_TRUE(c.Done && !c.NewEntryID.empty());
                    ItemChange d;
                    d.EntryID = c.NewEntryID;
                    copies.push_back(d);
                }
                batch = copies;
                target = ImapDefaultFolder(top, 3);
                ASSERT_TRUE(target);
                box = "Trash";
            }
            // Deleted Items looked at first: its listing must then gain
            // what the run moved, also when the run stops half-way.
            std::shared_ptr<MailFolder> bin;
            if (k.kind == Kind::Move || k.kind == Kind::CopyStoreExpunge) {
                bin = ImapDefaultFolder(top, 3);
                ASSERT_TRUE(bin);
                ASSERT_EQ(bin->Items()->Count(), 0);
            }
            bool meddled = false;
            Meddler host([&](int n) {
                if (n != when) return;
                meddled = true;
                auto c = server.Login();
                EXPECT_TRUE(c->Command("DELETE " + box).ok());
                EXPECT_TRUE(c->Create(box));
                std::vector<std::string> fresh;
                for (int i = 0; i < kMessages; ++i) fresh.push_back(Message(Id("new", i)));
                EXPECT_TRUE(c->AppendMany(box, fresh, "\\Seen"));
            });
            target->ChangeItems(k.kind == Kind::Move || k.kind == Kind::CopyStoreExpunge
                                    ? ChangeKind::MoveToDeletedItems
                                    : ChangeKind::Destroy,
                                batch, host);
            ASSERT_TRUE(meddled);
            const auto here = Contents(server, box);
            for (int i = 0; i < kMessages; ++i) EXPECT_TRUE(here.count(Id("new", i))) << Id("new", i) << " taken";
            size_t done = 0;
            for (const ItemChange& c : batch) {
                done += c.Done;
                if (!c.Done) {
                    EXPECT_TRUE(c.Error);
                }
            }
            if (k.kind == Kind::Move || k.kind == Kind::CopyStoreExpunge) {
                size_t oldInTrash = 0;
                for (const auto& [mid, flags] : Contents(server, "Trash")) {
                    EXPECT_EQ(mid.rfind("old", 0), 0u) << mid << " in Trash";
                    ++oldInTrash;
                }
                EXPECT_EQ(done, oldInTrash);
                EXPECT_EQ(size_t(bin->Items()->Count()), oldInTrash) << "Deleted Items' listing";
            } else {
                // What was done went before the other client's change: only the first set.
                EXPECT_EQ(here.size(), size_t(kMessages)) << "something of the old folder stayed or went twice";
                if (when == 1) {
                    EXPECT_EQ(done, 0u);
                }
            }
        }
    }
}

// Another client expunges some of the picked messages between two command
// sets: the move's COPYUID leaves them out, and they are reported gone,
// never moved.
TEST(ImapOtherClients, MessagesExpungedMidRunAreNotReportedMoved) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const bool useMove : {true, false}) {
        SCOPED_TRACE(useMove ? "UID MOVE" : "UID COPY, STORE, UID EXPUNGE");
        kit::DovecotServer server(Options());
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_NO_FATAL_FAILURE(ListsAndTrash(server));
        SessionOptions o;
        if (!useMove) o.without = {"MOVE"};
        const std::shared_ptr<MailFolder> lists = OpenFolder(server.port(), server, "Lists", o);
        ASSERT_TRUE(lists);
        ASSERT_EQ(lists->Items()->Summaries(1, kMessages).size(), size_t(kMessages));
        std::vector<ItemChange> batch = EveryOther(lists, kMessages);
        // Picked messages of the second set.
        const std::set<int> expunged = {kMessages - 2, kMessages - 4, kMessages - 40};
        Meddler host([&](int n) {
            if (n != 2) return;
            auto c = server.Login();
            EXPECT_TRUE(c->Select("Lists", false));
            for (int i : expunged) {
                EXPECT_TRUE(c->Command("UID STORE " + std::to_string(i + 1) + " +FLAGS.SILENT (\\Deleted)").ok());
                EXPECT_TRUE(c->Command("UID EXPUNGE " + std::to_string(i + 1)).ok());
            }
        });
        lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        const auto trash = Contents(server, "Trash");
        for (size_t k = 0; k < batch.size(); ++k) {
            const int i = int(2 * k);
            SCOPED_TRACE(Id("old", i));
            if (expunged.count(i)) {
                EXPECT_FALSE(batch[k].Done) << "reported moved";
                EXPECT_TRUE(batch[k].Error && batch[k].Error->Number == ErrNo::NotFound);
                EXPECT_FALSE(trash.count(Id("old", i)));
            } else {
                EXPECT_TRUE(batch[k].Done);
                EXPECT_TRUE(trash.count(Id("old", i)));
            }
        }
    }
}

// Undo after another client emptied Deleted Items by deleting it and
// making it again (other messages under the moved copies' UIDs, the same
// UIDVALIDITY as like as not), or after it expunged one copy: no other
// message leaves Deleted Items, what is still there comes back.
TEST(ImapOtherClients, UndoTakesBackOnlyItsOwnCopies) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    enum class Change { MadeAgain, OneExpunged };
    for (const bool cyrus : {false, true}) {
        for (const Change change : {Change::MadeAgain, Change::OneExpunged}) {
            SCOPED_TRACE(std::string(cyrus ? "Cyrus, " : "Dovecot, ") +
                         (change == Change::MadeAgain ? "Deleted Items made again" : "one copy expunged"));
            if (cyrus && !kit::CyrusServer::Missing().empty()) continue;
            std::unique_ptr<kit::ImapServer> made;
            // Cyrus refuses to delete a special-use Trash: found by name here.
            if (cyrus) made = std::make_unique<kit::CyrusServer>(kit::CyrusOptions{false, false});
            else made = std::make_unique<kit::DovecotServer>(Options());
            const kit::ImapServer& server = *made;
            ASSERT_TRUE(server.up()) << server.log();
            {
                auto c = server.Login();
                ASSERT_TRUE(c->Create("Lists"));
                if (!cyrus) {
                    ASSERT_TRUE(c->Create("Trash"));
                }
            }
            Fill(server, "Lists", "old", 6);
            std::shared_ptr<MailFolder> top;
            const std::shared_ptr<MailFolder> lists = OpenFolder(server.port(), server, "Lists", {}, &top);
            ASSERT_TRUE(lists);
            ASSERT_EQ(lists->Items()->Summaries(1, 6).size(), 6u);
            std::vector<ItemChange> batch = imaptest::ChangesOf(lists, 4);
            Meddler quiet([](int) {});
            lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, quiet);
            for (const ItemChange& c : batch) ASSERT_TRUE(c.Done);
            // The fourth copy deleted for good: the session has Deleted Items
            // selected while the other client works.
            {
                std::vector<ItemChange> last(1);
                last[0].EntryID = batch[3].NewEntryID;
                ImapDefaultFolder(top, 3)->ChangeItems(ChangeKind::Destroy, last, quiet);
                ASSERT_TRUE(last[0].Done);
                batch.pop_back();
            }
            {
                auto c = server.Login();
                if (change == Change::MadeAgain) {
                    ASSERT_TRUE(c->Command("DELETE Trash").ok());
                    ASSERT_TRUE(c->Create("Trash"));
                    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->Append("Trash", "\\Seen", Message(Id("theirs", i))));
                } else {
                    ASSERT_TRUE(c->Select("Trash", false));
                    ASSERT_TRUE(c->Command("UID STORE 2 +FLAGS.SILENT (\\Deleted)").ok());
                    ASSERT_TRUE(c->Command("UID EXPUNGE 2").ok());
                }
            }
            std::vector<ItemRestore> undo = imaptest::RestoresOf(batch, lists);
            lists->RestoreItems(undo);
            const auto here = Contents(server, "Lists"), trash = Contents(server, "Trash");
            for (size_t k = 0; k < undo.size(); ++k) {
                SCOPED_TRACE(Id("old", int(k)));
                const bool back = change == Change::OneExpunged && k != 1;
                EXPECT_EQ(undo[k].Done, back) << (undo[k].Error ? undo[k].Error->Description : std::string());
                EXPECT_EQ(here.count(Id("old", int(k))), back ? 1u : 0u);
                if (!back) {
                    EXPECT_TRUE(undo[k].Error && undo[k].Error->Number == ErrNo::NotFound);
                }
            }
            if (change == Change::MadeAgain) {
                for (int i = 0; i < 3; ++i) EXPECT_TRUE(trash.count(Id("theirs", i))) << Id("theirs", i) << " taken";
                EXPECT_EQ(here.size(), 2u);  // the two never moved
            }
        }
    }
}

// Delete Folders of a parent whose children came in another order, and of
// one that is only implied by its child's name (listed \\Noselect, or not
// at all): every folder under it goes, the siblings that merely share the
// start of its name stay, and success is reported.
TEST(ImapOtherClients, DeleteFoldersTakesTheWholeBranchAndNothingBeside) {
    for (const bool cyrus : {false, true}) {
        for (const bool implied : {false, true}) {
            SCOPED_TRACE(std::string(cyrus ? "Cyrus" : "Dovecot") + (implied ? ", parent implied" : ", parent made"));
            if (cyrus && !kit::CyrusServer::Missing().empty()) continue;
            if (!cyrus && !kit::DovecotServer::Missing().empty()) continue;
            std::unique_ptr<kit::ImapServer> made;
            if (cyrus) made = std::make_unique<kit::CyrusServer>();
            else made = std::make_unique<kit::DovecotServer>(Options());
            const kit::ImapServer& server = *made;
            ASSERT_TRUE(server.up()) << server.log();
            {
                auto c = server.Login();
                // The deepest first (Cyrus makes the names above it, as
                // real folders, itself), the parent before or not at all.
                if (!implied) {
                    ASSERT_TRUE(c->Create("Proj"));
                }
                for (const char* box : {"Proj/Zeta/Deep", "Proj/Alpha", "Projects", "Proj Other"})
                    ASSERT_TRUE(c->Create(box)) << box;
                ASSERT_TRUE(c->Append("Proj/Alpha", "\\Seen", Message(Id("a", 0))));
                ASSERT_TRUE(c->Append("Projects", "\\Seen", Message(Id("keep", 0))));
            }
            std::shared_ptr<MailFolder> top;
            const std::shared_ptr<MailFolder> proj = OpenFolder(server.port(), server, "Proj", {}, &top);
            ASSERT_TRUE(proj);
            int32_t at = 0;
            for (int32_t i = 1; i <= top->Folders()->Count(); ++i)
                if (top->Folders()->Item(i)->Name() == "Proj") at = i;
            ASSERT_GT(at, 0);
            EXPECT_NO_THROW(top->Folders()->Remove(at));
            std::set<std::string> names;
            for (const std::string& n : server.Login()->MailboxNames()) names.insert(n);
            for (const char* gone : {"Proj", "Proj/Alpha", "Proj/Zeta", "Proj/Zeta/Deep"})
                EXPECT_FALSE(names.count(gone)) << gone << " still there";
            for (const char* kept : {"Projects", "Proj Other"}) EXPECT_TRUE(names.count(kept)) << kept << " deleted";
            for (int32_t i = 1; i <= top->Folders()->Count(); ++i)
                EXPECT_NE(top->Folders()->Item(i)->Name(), "Proj") << "still in the tree";
        }
    }
}

// Odd mailbox names, each through a whole clean: found in the tree by its
// shown name, loaded, an item moved to Deleted Items and taken back, then
// the folder deleted with its child; the folders beside it stay.
TEST(ImapOtherClients, OddMailboxNamesGoThroughAWholeClean) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    const struct Case {
        const char* what;
        const char* prefix;
        const char* separator;
        std::vector<std::string> boxes;  // as on the server; the first is Trash
        std::vector<std::string> path;   // shown names down to the folder cleaned
        std::string box, child;          // that folder and its child on the server
        std::vector<std::string> beside;
    } cases[] = {
        {"INBOX. namespace, modified UTF-7",
         "INBOX.",
         ".",
         {"INBOX.Trash", "INBOX.Entw&APw-rfe", "INBOX.Entw&APw-rfe.Alt", "INBOX.Bad&-Name", "INBOX.Entw"},
         {"Entw\xc3\xbcrfe"},
         "INBOX.Entw&APw-rfe",
         "INBOX.Entw&APw-rfe.Alt",
         {"INBOX.Bad&-Name", "INBOX.Entw", "INBOX.Trash"}},
        {"a child of INBOX",
         "",
         "/",
         {"Trash", "INBOX/Child", "INBOX/Child/Sub", "Child"},
         {"Inbox", "Child"},
         "INBOX/Child",
         "INBOX/Child/Sub",
         {"Child", "INBOX", "Trash"}},
        {"quotes, a backslash, a space and a percent sign",
         "",
         "/",
         {"Trash", "Say \"50% off\\now\"", "Say \"50% off\\now\"/Sub", "Say"},
         {"Say \"50% off\\now\""},
         "Say \"50% off\\now\"",
         "Say \"50% off\\now\"/Sub",
         {"Say", "Trash"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        kit::DovecotOptions options = Options();
        options.specialUse = {};
        options.namespacePrefix = k.prefix;
        options.separator = k.separator;
        kit::DovecotServer server(options);
        ASSERT_TRUE(server.up()) << server.log();
        {
            auto c = server.Login();
            for (const std::string& b : k.boxes) ASSERT_TRUE(c->Create(b)) << b << ": " << server.log();
        }
        Fill(server, k.box, "odd", 2);
        std::shared_ptr<MailFolder> top;
        std::shared_ptr<MailFolder> folder = OpenFolder(server.port(), server, k.path[0], {}, &top);
        ASSERT_TRUE(folder) << k.path[0];
        std::shared_ptr<MailFolder> parent = top;
        for (size_t d = 1; d < k.path.size(); ++d) {
            parent = folder;
            std::shared_ptr<MailFolder> next;
            for (int32_t i = 1; i <= folder->Folders()->Count(); ++i)
                if (folder->Folders()->Item(i)->Name() == k.path[d]) next = folder->Folders()->Item(i);
            ASSERT_TRUE(next) << k.path[d];
            folder = next;
        }
        ASSERT_EQ(folder->Folders()->Count(), 1);
        ASSERT_EQ(folder->Items()->Count(), 2);
        EXPECT_FALSE(folder->Items()->Summaries(1, 2)[0].Error);
        std::vector<ItemChange> batch(1);
        batch[0].EntryID = folder->Items()->EntryIDs(1, 1)[0];
        Meddler quiet([](int) {});
        folder->ChangeItems(ChangeKind::MoveToDeletedItems, batch, quiet);
        ASSERT_TRUE(batch[0].Done) << batch[0].Error->Description;
        EXPECT_EQ(Contents(server, k.box).size(), 1u);
        EXPECT_EQ(Contents(server, k.boxes[0]).size(), 1u);
        std::vector<ItemRestore> undo(1);
        undo[0].EntryID = batch[0].NewEntryID;
        undo[0].Folder = folder->EntryID();
        undo[0].Before = batch[0].Before;
        undo[0].After = batch[0].After;
        folder->RestoreItems(undo);
        EXPECT_TRUE(undo[0].Done) << (undo[0].Error ? undo[0].Error->Description : std::string());
        EXPECT_EQ(Contents(server, k.box).size(), 2u);
        int32_t at = 0;
        for (int32_t i = 1; i <= parent->Folders()->Count(); ++i)
            if (parent->Folders()->Item(i)->Name() == k.path.back()) at = i;
        ASSERT_GT(at, 0);
        EXPECT_NO_THROW(parent->Folders()->Remove(at));
        std::set<std::string> names;
        for (const std::string& n : server.Login()->MailboxNames()) names.insert(n);
        EXPECT_FALSE(names.count(k.box));
        EXPECT_FALSE(names.count(k.child));
        for (const std::string& b : k.beside) EXPECT_TRUE(names.count(b)) << b << " went too";
    }
}

// Deleted Items renamed or deleted by another client between two command
// sets of a move: the first set is in it (under its new name), the rest
// stays where it was with an error, each message once.
TEST(ImapOtherClients, DeletedItemsRenamedOrDeletedMidRun) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        kit::DovecotServer server(Options());
        ASSERT_TRUE(server.up()) << server.log();
        ASSERT_NO_FATAL_FAILURE(ListsAndTrash(server));
        const std::shared_ptr<MailFolder> lists = OpenFolder(server.port(), server, "Lists");
        ASSERT_TRUE(lists);
        ASSERT_EQ(lists->Items()->Summaries(1, kMessages).size(), size_t(kMessages));
        std::vector<ItemChange> batch = EveryOther(lists, kMessages);
        std::map<std::string, std::string> firstSet;
        Meddler host([&](int n) {
            if (n != 2) return;
            auto c = server.Login();
            firstSet = Contents(server, "Trash");
            EXPECT_TRUE(c->Command(rename ? "RENAME Trash Gone" : "DELETE Trash").ok());
        });
        lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, host);
        ASSERT_FALSE(firstSet.empty());
        const auto here = Contents(server, "Lists");
        const auto there = rename ? Contents(server, "Gone") : firstSet;
        for (size_t k = 0; k < batch.size(); ++k) {
            const std::string mid = Id("old", int(2 * k));
            EXPECT_EQ(batch[k].Done, there.count(mid) == 1) << mid;
            EXPECT_EQ(here.count(mid), batch[k].Done ? 0u : 1u) << mid;
        }
    }
}

// No Deleted Items to be found: none at all, or "Trash" only a \\Noselect
// name above a child: the first move makes it, and every moved message is
// in it.
TEST(ImapOtherClients, AMissingOrUnselectableDeletedItemsIsMade) {
    if (const std::string why = kit::DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const bool placeholder : {false, true}) {
        SCOPED_TRACE(placeholder ? "Trash only above Trash/Old" : "no Trash");
        kit::DovecotOptions options = Options();
        options.specialUse = {};
        kit::DovecotServer server(options);
        ASSERT_TRUE(server.up()) << server.log();
        {
            auto c = server.Login();
            ASSERT_TRUE(c->Create("Lists"));
            if (placeholder) {
                ASSERT_TRUE(c->Create("Trash/Old"));
            }
        }
        Fill(server, "Lists", "old", 4);
        const std::shared_ptr<MailFolder> lists = OpenFolder(server.port(), server, "Lists");
        ASSERT_TRUE(lists);
        std::vector<ItemChange> batch = EveryOther(lists, 4);
        Meddler quiet([](int) {});
        lists->ChangeItems(ChangeKind::MoveToDeletedItems, batch, quiet);
        const auto trash = Contents(server, "Trash");
        for (size_t k = 0; k < batch.size(); ++k) {
            EXPECT_TRUE(batch[k].Done) << (batch[k].Error ? batch[k].Error->Description : std::string());
            EXPECT_TRUE(trash.count(Id("old", int(2 * k))));
        }
        EXPECT_EQ(Contents(server, "Lists").size(), 2u);
    }
}

}  // namespace
