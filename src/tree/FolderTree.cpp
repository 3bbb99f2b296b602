#include "tree/FolderTree.h"

#include <set>
#include <vector>

#include "cache/FolderCache.h"
#include "store/MailStore.h"
#include "support/ErrorStack.h"
#include "support/ProcessError.h"
#include "support/RunHost.h"
#include "support/frmMessageBox.h"
#include "tree/FolderGrid.h"
#include "tree/FolderMarking.h"
#include "tree/TreeState.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {
namespace {
constexpr const char* kDefaultNames[] = {"Calendar", "Contacts", "Deleted Items", "Drafts",     "Inbox",
                                         "Journal",  "Notes",    "Outbox",        "Sent Items", "Tasks"};
// Precedes both parts of a folder's key, as in "-:::-E1-:::-S1" for entry E1 in store S1. The
// root's key "OUTLOOK" lacks it and so cannot clash with a folder's.
constexpr const char* kKeySep = "-:::-";
}  // namespace

void FolderTree::Build_Folder_Tree() {
    ProcGuard g(u.es, "Build_Folder_Tree");
    ProcessError reporter(u.host.box, u.Err);

    u.waitWindow.SetText(frmMessageBox::kBuilding);
    u.waitWindow.Show();
    u.trvFolders.setVisible(false);

    u.treeState.NodeClickPending = false;
    u.treeState.NodeCheckPending = false;
    u.host.DoEvents();

    u.cache.FolderData.ReDimOne();
    while (u.trvFolders.Count() > 0) u.trvFolders.Remove(u.trvFolders.Count());
    u.grdItems.setRows(1);

    g.step("Build_Folder_Tree - Get Namespace Folders");
    std::shared_ptr<MailFolders> stores = u.OutlookNamespace->Folders();

    g.step("Build_Folder_Tree - Create Root Node");
    const int root = u.trvFolders.Add(0, "OUTLOOK", "Outlook");
    ui::TreeNode& rootNode = u.trvFolders.Nodes(root);
    rootNode.Tag = "1";
    u.cache.FolderData.Reset_Folder_Node(1);
    g.pop(2);
    rootNode.Tag = std::to_string(rootNode.Index());
    rootNode.Sorted = true;

    // A store opened twice would give every folder's key twice: it is shown once.
    std::vector<int16_t> shownStores;
    std::vector<std::string> duplicates;
    {
        std::set<std::string> seen;
        const int16_t count = static_cast<int16_t>(stores->Count());
        for (int16_t i = 1; i <= count; ++i) {
            try {
                std::shared_ptr<MailFolder> s = stores->Item(i);
                if (!seen.insert(s->StoreID()).second) {
                    duplicates.push_back(s->Name());
                    continue;
                }
            } catch (const AppError&) {
                // left to the probe below
            }
            shownStores.push_back(i);
        }
    }

    std::shared_ptr<MailFolders> toProcess;
    if (shownStores.size() == 1) {
        g.step("Build_Folder_Tree - Save Root Folder");
        std::shared_ptr<MailFolder> top = stores->Item(shownStores[0]);
        u.cache.FolderData(1).Folder = top;
        g.step("Build_Folder_Tree - Configure Root Node");
        rootNode.setText(top->Name());
        if (top->Items()->Count() >= 1) {
            rootNode.setForeColor(u.cache.UnloadedFolderColour);
        } else {
            u.cache.FolderData(1).Loaded = true;
            rootNode.setForeColor(u.cache.LoadedFolderColour);
        }
        g.step("Build_Folder_Tree - Get Root Folder's Folders");
        toProcess = top->Folders();
        g.pop(3);
        u.treeState.MultipleStores = false;
    } else {
        u.cache.FolderData(1).Loaded = true;
        u.treeState.MultipleStores = true;
        rootNode.setForeColor(u.cache.LoadedFolderColour);
        toProcess = stores;
    }

    g.step("Build_Folder_Tree - Process all sub-Folders");
    std::vector<int16_t> members;
    if (u.treeState.MultipleStores) {
        members = shownStores;
    } else {
        const int16_t n = static_cast<int16_t>(toProcess->Count());
        for (int16_t i = 1; i <= n; ++i) members.push_back(i);
    }
    for (int16_t i : members) {
        std::shared_ptr<MailFolder> f;
        try {
            f = toProcess->Item(i);
            (void)f->Items()->Count();  // a probe: folders that cannot be read are left out
        } catch (const AppError&) {
            continue;
        }
        Add_Tree_Node(f, 1, reporter);
    }
    g.pop(1);

    SetAllNodeTexts();
    for (const std::string& name : duplicates)
        u.host.MsgBox("The mail store \"" + name + "\" was given more than once. It is shown once.",
                      ui::vbOKOnly | ui::vbCritical);
    ReportUnreadableFolders();
}

void FolderTree::ReportUnreadableFolders() {
    // Once per folder and session: a refresh does not ask again.
    std::vector<std::string> lines;
    for (int i = 1; i <= u.trvFolders.Count(); ++i) {
        const FolderRecord& r = u.cache.RecordOf(u.trvFolders.Nodes(i));
        if (!r.Folder) continue;
        const std::string why = r.Folder->ReadError();
        if (why.empty() || !reportedUnreadable_.insert(r.Folder->StoreID() + "\n" + r.Folder->EntryID()).second)
            continue;
        lines.push_back("\"" + r.Folder->Name() + "\" (" + why + ")");
    }
    if (lines.empty()) return;
    const std::string nl = ui::CRLF;
    std::string text = lines.size() == 1
                           ? "The folder " + lines[0] + " could not be read." + nl +
                                 "It is shown with its item count unknown, and its items are not listed."
                           : std::to_string(lines.size()) + " folders could not be read." + nl +
                                 "They are shown with their item counts unknown, and their items are not listed:";
    if (lines.size() > 1)
        for (const std::string& l : lines) text += nl + "  " + l;
    u.host.MsgBox(text, ui::vbOKOnly | ui::vbCritical);
}

void FolderTree::Add_Tree_Node(const std::shared_ptr<MailFolder>& top, int topParent, ProcessError& reporter) {
    // Depth first, a folder's whole subtree before its next sibling; kept
    // iterative so that very deep trees do not exhaust the stack.
    struct Pending {
        std::shared_ptr<MailFolder> folder;
        int parent;
    };
    std::vector<Pending> todo{{top, topParent}};
    while (!todo.empty()) {
        Pending p = std::move(todo.back());
        todo.pop_back();
        ProcGuard g(u.es, "Add_Tree_Node");
        std::string key;
        g.step("Add_Tree_Node - Accessing EntryID");
        try {
            key = std::string(kKeySep) + p.folder->EntryID() + kKeySep + p.folder->StoreID();
        } catch (const AppError& e) {
            u.Err.Set(e);
            std::string name;
            try {
                name = p.folder->Name();
            } catch (const AppError&) {
            }
            reporter.DisplayProcessingError("Add_Tree_Node - Accessing EntryID", name);
            u.Err.Clear();
            continue;
        }
        g.pop(1);

        g.step("Add_Tree_Node - Creating Node");
        const int idx = u.trvFolders.Add(p.parent, key, p.folder->Name());
        ui::TreeNode& node = u.trvFolders.Nodes(idx);
        node.Sorted = true;
        node.Tag = std::to_string(node.Index());

        g.step("Add_Tree_Node - Adding Folder Data Element");
        u.cache.FolderData.ReDimPreserve(node.Index());
        u.cache.FolderData.Reset_Folder_Node(node.Index());
        FolderRecord& rec = u.cache.FolderData(node.Index());

        g.step("Add_Tree_Node - Saving Folder Pointer");
        rec.Folder = p.folder;

        g.step("Add_Tree_Node - Configuring Node");
        const int32_t count = p.folder->Items()->Count();
        if (count >= 1) {
            rec.Items.ReDim(count);
            node.setForeColor(u.cache.UnloadedFolderColour);
        } else {
            rec.Loaded = true;
            node.setForeColor(u.cache.LoadedFolderColour);
        }
        g.pop(4);

        std::shared_ptr<MailFolders> subs;
        g.step("Add_Tree_Node - Setting Folder Collection");
        try {
            subs = p.folder->Folders();
        } catch (const AppError& e) {
            u.Err.Set(e);
            reporter.DisplayProcessingError("Add_Tree_Node - Setting Folder Collection", p.folder->Name());
            u.Err.Clear();
            continue;
        }
        g.pop(1);

        g.step("Add_Tree_Node - Processing Children");
        std::vector<Pending> children;
        const int32_t m = subs->Count();
        for (int32_t j = 1; j <= m; ++j) {
            try {
                std::shared_ptr<MailFolder> sub = subs->Item(j);
                (void)sub->Items()->Count();
                children.push_back({sub, idx});
            } catch (const AppError&) {
                // a subfolder that cannot be read is left out silently
            }
        }
        // Reverse so that the first child is taken next.
        for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back(std::move(*it));
    }
}

void FolderTree::Set_Start_Folder() {
    ProcGuard g(u.es, "Set_Start_Folder");
    std::shared_ptr<MailFolder> inbox;
    std::string inboxId, inboxStore;
    try {
        inbox = u.OutlookNamespace->GetDefaultFolder(6);
        if (inbox) {
            inboxId = inbox->EntryID();
            inboxStore = inbox->StoreID();
        }
    } catch (const AppError&) {
        inbox.reset();
    }
    ui::TreeNode* chosen = nullptr;
    for (int i = 2; i <= u.trvFolders.Count() && !chosen; ++i) {
        ui::TreeNode& n = u.trvFolders.Nodes(i);
        const FolderRecord& r = u.cache.RecordOf(n);
        if (!r.Folder) continue;
        if (!inbox) {
            if (r.Folder->Name() == "Inbox") chosen = &n;
        } else if (r.Folder->EntryID() == inboxId && r.Folder->StoreID() == inboxStore) {
            chosen = &n;
        }
    }
    if (!chosen) {
        for (int i = 1; i <= u.trvFolders.Count() && !chosen; ++i)
            if (u.cache.RecordOf(u.trvFolders.Nodes(i)).Folder) chosen = &u.trvFolders.Nodes(i);
    }
    if (!chosen) {
        u.host.MsgBox("Error assigning startup folder", ui::vbOKOnly | ui::vbCritical);
        return;
    }
    u.trvFolders.setSelectedItem(chosen);
    Ensure_Node_Visible(*chosen);
    u.cache.CurrentNodeIndex = chosen->Index();
    const FolderRecord& rec = u.cache.RecordOf(*chosen);
    u.treeState.FolderKind = rec.Folder->DefaultItemType();
    u.grid.Reset_Sort_Order();
    u.lblCurrentFolder.setCaption(rec.Folder->Name());
    u.grid.Set_Folder_Label(FolderCache::TagIndex(*chosen));
}

void FolderTree::Ensure_Node_Visible(ui::TreeNode& node) {
    std::vector<ui::TreeNode*> opened;
    for (ui::TreeNode* p = node.Parent(); p; p = p->Parent())
        if (!p->Expanded()) opened.push_back(p);
    u.trvFolders.EnsureVisible(node);
    for (ui::TreeNode* p : opened) u.marking.trvFolders_Expand(*p);
}

bool FolderTree::Check_Default_Folder(const std::shared_ptr<MailFolder>& folder) {
    ProcGuard g(u.es, "Check_Default_Folder");
    if (!folder) return false;
    const std::string name = folder->Name();
    for (const char* d : kDefaultNames)
        if (name == d) return true;
    return false;
}

void FolderTree::Assigne_Deleted_Items_Folders() {
    ProcGuard g(u.es, "Assigne_Deleted_Items_Folders");
    if (u.trvFolders.Count() < 1) return;
    ui::TreeNode& root = u.trvFolders.Nodes(1);
    ui::TreeNode* store = u.treeState.MultipleStores ? root.Child() : &root;
    for (; store; store = store->Next()) Assign_Deleted_Items_Folder_Index(*store, Get_Deleted_Items_Folder(*store));
}

int32_t FolderTree::Get_Deleted_Items_Folder(ui::TreeNode& storeNode) {
    ProcGuard g(u.es, "Get_Deleted_Items_Folder");
    std::vector<ui::TreeNode*> named;
    for (ui::TreeNode* c = storeNode.Child(); c; c = c->Next()) {
        const FolderRecord& r = u.cache.RecordOf(*c);
        if (r.Folder && r.Folder->Name() == "Deleted Items") named.push_back(c);
    }
    if (named.empty()) return 0;
    if (named.size() > 1) {
        // Two folders by that name: the one the store moves deleted items
        // into is the bin, when the store says which it is.
        try {
            if (std::shared_ptr<MailFolder> bin = u.OutlookNamespace->GetDefaultFolder(3)) {
                const std::string id = bin->EntryID(), store = bin->StoreID();
                for (ui::TreeNode* c : named) {
                    const std::shared_ptr<MailFolder>& f = u.cache.RecordOf(*c).Folder;
                    if (f->EntryID() == id && f->StoreID() == store) return FolderCache::TagIndex(*c);
                }
            }
        } catch (const AppError&) {
            // the first one, as for any store that cannot tell
        }
    }
    return FolderCache::TagIndex(*named.front());
}

void FolderTree::Assign_Deleted_Items_Folder_Index(ui::TreeNode& node, int32_t d) {
    ProcGuard g(u.es, "Assign_Deleted_Items_Folder_Index");
    std::vector<ui::TreeNode*> todo{&node};
    while (!todo.empty()) {
        ui::TreeNode* n = todo.back();
        todo.pop_back();
        u.cache.RecordOf(*n).DeletedItemsIndex = d;
        for (ui::TreeNode* c = n->Child(); c; c = c->Next()) todo.push_back(c);
    }
}

void FolderTree::RemoveNode(ui::TreeNode& node) {
    ui::TreeNode* current = nullptr;
    if (u.cache.CurrentNodeIndex >= 1 && u.cache.CurrentNodeIndex <= u.trvFolders.Count())
        current = &u.trvFolders.Nodes(u.cache.CurrentNodeIndex);
    for (ui::TreeNode* p = current; p; p = p->Parent())
        if (p == &node) {
            current = nullptr;
            break;
        }
    u.trvFolders.Remove(node.Index());
    u.cache.CurrentNodeIndex = current ? current->Index() : 0;
}

int32_t FolderTree::LiveCount(ui::TreeNode& node) {
    const FolderRecord& r = u.cache.RecordOf(node);
    return r.Folder ? r.Folder->Items()->Count() : 0;
}

void FolderTree::ComposeText(ui::TreeNode& node, const std::string& name, int64_t shown, bool bold) {
    node.setBold(bold);
    // A folder that could not be read has no count to show.
    const FolderRecord& r = u.cache.RecordOf(node);
    const bool unknown = r.Folder && !r.Folder->ReadError().empty();
    node.setText(name + " - (" + (unknown ? std::string("?") : std::to_string(shown)) + ")");
}

void FolderTree::Set_Node_Text(ui::TreeNode& node) {
    ProcGuard g(u.es, "Set_Node_Text");
    const FolderRecord& r = u.cache.RecordOf(node);
    const std::string name = r.Folder ? r.Folder->Name() : "Outlook";
    const int64_t own = r.Folder ? r.Folder->Items()->Count() : 0;
    bool bold = node.Checked();
    int64_t shown;
    if (node.Expanded()) {
        shown = own;
    } else if (node.Checked()) {
        shown = Get_Folder_Item_Count(&node, true, true);
    } else {
        const int64_t c = Get_Folder_Item_Count(&node, true, false);
        if (c > 0) {
            shown = c;
            bold = true;
        } else {
            shown = Get_Folder_Item_Count(&node, false, true);
        }
    }
    ComposeText(node, name, shown, bold);
}

void FolderTree::SetAllNodeTexts() {
    // The same texts as Set_Node_Text for every node, with one count per
    // folder instead of one walk of the subtree per node.
    const int n = u.trvFolders.Count();
    std::vector<int64_t> own(static_cast<size_t>(n) + 1), all(static_cast<size_t>(n) + 1),
        checkedBelow(static_cast<size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) own[static_cast<size_t>(i)] = LiveCount(u.trvFolders.Nodes(i));
    // Children are created after their parents: walk backwards to sum up.
    for (int i = n; i >= 1; --i) {
        ui::TreeNode& node = u.trvFolders.Nodes(i);
        const size_t k = static_cast<size_t>(i);
        all[k] += own[k];
        if (ui::TreeNode* p = node.Parent()) {
            const size_t pk = static_cast<size_t>(p->Index());
            all[pk] += all[k];
            checkedBelow[pk] += checkedBelow[k] + (node.Checked() ? own[k] : 0);
        }
    }
    for (int i = 1; i <= n; ++i) {
        ui::TreeNode& node = u.trvFolders.Nodes(i);
        const size_t k = static_cast<size_t>(i);
        const FolderRecord& r = u.cache.RecordOf(node);
        const std::string name = r.Folder ? r.Folder->Name() : "Outlook";
        bool bold = node.Checked();
        int64_t shown;
        if (node.Expanded()) shown = own[k];
        else if (node.Checked()) shown = own[k] + checkedBelow[k];
        else if (checkedBelow[k] > 0) {
            shown = checkedBelow[k];
            bold = true;
        } else shown = all[k];
        ComposeText(node, name, shown, bold);
    }
}

int32_t FolderTree::Get_Node_Index(int32_t folderIndex) {
    ProcGuard g(u.es, "Get_Node_Index");
    for (int32_t i = std::min<int32_t>(folderIndex, u.trvFolders.Count()); i >= 1; --i)
        if (FolderCache::TagIndex(u.trvFolders.Nodes(i)) == folderIndex) return i;
    return 0;
}

ui::TreeNode* FolderTree::Get_Next_Unloaded_Checked_Node() {
    ProcGuard g(u.es, "Get_Next_Unloaded_Checked_Node");
    for (int i = 1; i <= u.trvFolders.Count(); ++i) {
        ui::TreeNode& n = u.trvFolders.Nodes(i);
        if (n.ForeColor() == u.cache.UnloadedFolderColour && n.Checked()) return &n;
    }
    return nullptr;
}

int32_t FolderTree::Get_Folder_Item_Count(ui::TreeNode* node, bool onlyChecked, bool includeSelf) {
    ProcGuard g(u.es, "Get_Folder_Item_Count");
    if (!node) return 0;
    // Iterative: folder trees can be deeper than the stack.
    int64_t total = 0;
    std::vector<std::pair<ui::TreeNode*, bool>> todo{{node, includeSelf}};
    while (!todo.empty()) {
        auto [n, self] = todo.back();
        todo.pop_back();
        const FolderRecord& r = u.cache.RecordOf(*n);
        if ((n->Checked() || !onlyChecked) && r.Folder && self) total += r.Folder->Items()->Count();
        for (ui::TreeNode* c = n->Child(); c; c = c->Next()) todo.push_back({c, true});
    }
    return static_cast<int32_t>(total);
}

}  // namespace quillon
