#include "tree/FolderTree.h"

#include <set>
#include <vector>

#include "app/frmRemoveItems.h"
#include "support/ProcessError.h"

namespace quillon {
namespace {
constexpr const char* kDefaultNames[] = {"Calendar", "Contacts", "Deleted Items", "Drafts", "Inbox",
                                         "Journal", "Notes", "Outbox", "Sent Items", "Tasks"};
constexpr const char* kKeySep = "-:::-";
}  // namespace

void FolderTree::Build_Folder_Tree() {
    ProcGuard g(w.es(), "Build_Folder_Tree");
    ProcessError reporter(w.box, w.Err);

    w.waitWindow.SetText(frmMessageBox::kBuilding);
    w.waitWindow.Show();
    w.trvFolders.setVisible(false);

    w.treeState.NodeClickPending = false;
    w.treeState.NodeCheckPending = false;
    w.DoEvents();

    w.cache.FolderData.ReDimOne();
    while (w.trvFolders.Count() > 0) w.trvFolders.Remove(w.trvFolders.Count());
    w.grdItems.setRows(1);

    g.step("Build_Folder_Tree - Get Namespace Folders");
    std::shared_ptr<MailFolders> stores = w.OutlookNamespace->Folders();

    g.step("Build_Folder_Tree - Create Root Node");
    const int root = w.trvFolders.Add(0, "OUTLOOK", "Outlook");
    ui::TreeNode& rootNode = w.trvFolders.Nodes(root);
    rootNode.Tag = "1";
    w.cache.FolderData.Reset_Folder_Node(1);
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
        w.cache.FolderData(1).Folder = top;
        g.step("Build_Folder_Tree - Configure Root Node");
        rootNode.setText(top->Name());
        if (top->Items()->Count() >= 1) {
            rootNode.setForeColor(w.cache.UnloadedFolderColour);
        } else {
            w.cache.FolderData(1).Loaded = true;
            rootNode.setForeColor(w.cache.LoadedFolderColour);
        }
        g.step("Build_Folder_Tree - Get Root Folder's Folders");
        toProcess = top->Folders();
        g.pop(3);
        w.treeState.MultipleStores = false;
    } else {
        w.cache.FolderData(1).Loaded = true;
        w.treeState.MultipleStores = true;
        rootNode.setForeColor(w.cache.LoadedFolderColour);
        toProcess = stores;
    }

    g.step("Build_Folder_Tree - Process all sub-Folders");
    std::vector<int16_t> members;
    if (w.treeState.MultipleStores) {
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
        w.MsgBox("The mail store \"" + name + "\" was given more than once. It is shown once.",
                 ui::vbOKOnly | ui::vbCritical);
    ReportUnreadableFolders();
}

void FolderTree::ReportUnreadableFolders() {
    // Once per folder and session: a refresh does not ask again.
    std::vector<std::string> lines;
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        const FolderRecord& r = w.cache.RecordOf(w.trvFolders.Nodes(i));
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
    w.MsgBox(text, ui::vbOKOnly | ui::vbCritical);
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
        ProcGuard g(w.es(), "Add_Tree_Node");
        std::string key;
        g.step("Add_Tree_Node - Accessing EntryID");
        try {
            key = std::string(kKeySep) + p.folder->EntryID() + kKeySep + p.folder->StoreID();
        } catch (const AppError& e) {
            w.Err.Set(e);
            std::string name;
            try { name = p.folder->Name(); } catch (const AppError&) {}
            reporter.DisplayProcessingError("Add_Tree_Node - Accessing EntryID", name);
            w.Err.Clear();
            continue;
        }
        g.pop(1);

        g.step("Add_Tree_Node - Creating Node");
        const int idx = w.trvFolders.Add(p.parent, key, p.folder->Name());
        ui::TreeNode& node = w.trvFolders.Nodes(idx);
        node.Sorted = true;
        node.Tag = std::to_string(node.Index());

        g.step("Add_Tree_Node - Adding Folder Data Element");
        w.cache.FolderData.ReDimPreserve(node.Index());
        w.cache.FolderData.Reset_Folder_Node(node.Index());
        FolderRecord& rec = w.cache.FolderData(node.Index());

        g.step("Add_Tree_Node - Saving Folder Pointer");
        rec.Folder = p.folder;

        g.step("Add_Tree_Node - Configuring Node");
        const int32_t count = p.folder->Items()->Count();
        if (count >= 1) {
            rec.Items.ReDim(count);
            node.setForeColor(w.cache.UnloadedFolderColour);
        } else {
            rec.Loaded = true;
            node.setForeColor(w.cache.LoadedFolderColour);
        }
        g.pop(4);

        std::shared_ptr<MailFolders> subs;
        g.step("Add_Tree_Node - Setting Folder Collection");
        try {
            subs = p.folder->Folders();
        } catch (const AppError& e) {
            w.Err.Set(e);
            reporter.DisplayProcessingError("Add_Tree_Node - Setting Folder Collection", p.folder->Name());
            w.Err.Clear();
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
    ProcGuard g(w.es(), "Set_Start_Folder");
    std::shared_ptr<MailFolder> inbox;
    std::string inboxId, inboxStore;
    try {
        inbox = w.OutlookNamespace->GetDefaultFolder(6);
        if (inbox) {
            inboxId = inbox->EntryID();
            inboxStore = inbox->StoreID();
        }
    } catch (const AppError&) {
        inbox.reset();
    }
    ui::TreeNode* chosen = nullptr;
    for (int i = 2; i <= w.trvFolders.Count() && !chosen; ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        const FolderRecord& r = w.cache.RecordOf(n);
        if (!r.Folder) continue;
        if (!inbox) {
            if (r.Folder->Name() == "Inbox") chosen = &n;
        } else if (r.Folder->EntryID() == inboxId && r.Folder->StoreID() == inboxStore) {
            chosen = &n;
        }
    }
    if (!chosen) {
        for (int i = 1; i <= w.trvFolders.Count() && !chosen; ++i)
            if (w.cache.RecordOf(w.trvFolders.Nodes(i)).Folder) chosen = &w.trvFolders.Nodes(i);
    }
    if (!chosen) {
        w.MsgBox("Error assigning startup folder", ui::vbOKOnly | ui::vbCritical);
        return;
    }
    w.trvFolders.setSelectedItem(chosen);
    Ensure_Node_Visible(*chosen);
    w.cache.CurrentNodeIndex = chosen->Index();
    const FolderRecord& rec = w.cache.RecordOf(*chosen);
    w.treeState.FolderKind = rec.Folder->DefaultItemType();
    w.gridState.SortAscending = true;
    w.gridState.SortField = 5;
    w.lblCurrentFolder.setCaption(rec.Folder->Name());
    w.gridUi.Set_Folder_Label(FolderCache::TagIndex(*chosen));
}

void FolderTree::Ensure_Node_Visible(ui::TreeNode& node) {
    std::vector<ui::TreeNode*> opened;
    for (ui::TreeNode* p = node.Parent(); p; p = p->Parent())
        if (!p->Expanded()) opened.push_back(p);
    w.trvFolders.EnsureVisible(node);
    for (ui::TreeNode* p : opened) w.marking.trvFolders_Expand(*p);
}

bool FolderTree::Check_Default_Folder(const std::shared_ptr<MailFolder>& folder) {
    ProcGuard g(w.es(), "Check_Default_Folder");
    if (!folder) return false;
    const std::string name = folder->Name();
    for (const char* d : kDefaultNames)
        if (name == d) return true;
    return false;
}

void FolderTree::Assigne_Deleted_Items_Folders() {
    ProcGuard g(w.es(), "Assigne_Deleted_Items_Folders");
    if (w.trvFolders.Count() < 1) return;
    ui::TreeNode& root = w.trvFolders.Nodes(1);
    ui::TreeNode* store = w.treeState.MultipleStores ? root.Child() : &root;
    for (; store; store = store->Next()) Assign_Deleted_Items_Folder_Index(*store, Get_Deleted_Items_Folder(*store));
}

int32_t FolderTree::Get_Deleted_Items_Folder(ui::TreeNode& storeNode) {
    ProcGuard g(w.es(), "Get_Deleted_Items_Folder");
    std::vector<ui::TreeNode*> named;
    for (ui::TreeNode* c = storeNode.Child(); c; c = c->Next()) {
        const FolderRecord& r = w.cache.RecordOf(*c);
        if (r.Folder && r.Folder->Name() == "Deleted Items") named.push_back(c);
    }
    if (named.empty()) return 0;
    if (named.size() > 1) {
        // Two folders by that name: the one the store moves deleted items
        // into is the bin, when the store says which it is.
        try {
            if (std::shared_ptr<MailFolder> bin = w.OutlookNamespace->GetDefaultFolder(3)) {
                const std::string id = bin->EntryID(), store = bin->StoreID();
                for (ui::TreeNode* c : named) {
                    const std::shared_ptr<MailFolder>& f = w.cache.RecordOf(*c).Folder;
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
    ProcGuard g(w.es(), "Assign_Deleted_Items_Folder_Index");
    std::vector<ui::TreeNode*> todo{&node};
    while (!todo.empty()) {
        ui::TreeNode* n = todo.back();
        todo.pop_back();
        w.cache.RecordOf(*n).DeletedItemsIndex = d;
        for (ui::TreeNode* c = n->Child(); c; c = c->Next()) todo.push_back(c);
    }
}

void FolderTree::RemoveNode(ui::TreeNode& node) {
    ui::TreeNode* current = nullptr;
    if (w.cache.CurrentNodeIndex >= 1 && w.cache.CurrentNodeIndex <= w.trvFolders.Count())
        current = &w.trvFolders.Nodes(w.cache.CurrentNodeIndex);
    for (ui::TreeNode* p = current; p; p = p->Parent())
        if (p == &node) {
            current = nullptr;
            break;
        }
    w.trvFolders.Remove(node.Index());
    w.cache.CurrentNodeIndex = current ? current->Index() : 0;
}

int32_t FolderTree::LiveCount(ui::TreeNode& node) {
    const FolderRecord& r = w.cache.RecordOf(node);
    return r.Folder ? r.Folder->Items()->Count() : 0;
}

void FolderTree::ComposeText(ui::TreeNode& node, const std::string& name, int64_t shown, bool bold) {
    node.setBold(bold);
    // A folder that could not be read has no count to show.
    const FolderRecord& r = w.cache.RecordOf(node);
    const bool unknown = r.Folder && !r.Folder->ReadError().empty();
    node.setText(name + " - (" + (unknown ? std::string("?") : std::to_string(shown)) + ")");
}

void FolderTree::Set_Node_Text(ui::TreeNode& node) {
    ProcGuard g(w.es(), "Set_Node_Text");
    const FolderRecord& r = w.cache.RecordOf(node);
    const std::string name = r.Folder ? r.Folder->Name() : "Outlook";
    const int64_t own = r.Folder ? r.Folder->Items()->Count() : 0;
    bool bold = node.Checked();
    int64_t shown;
    if (node.Expanded()) {
        shown = own;
    } else if (node.Checked()) {
        shown = w.cleaning.Get_Folder_Item_Count(&node, true, true);
    } else {
        const int64_t c = w.cleaning.Get_Folder_Item_Count(&node, true, false);
        if (c > 0) {
            shown = c;
            bold = true;
        } else {
            shown = w.cleaning.Get_Folder_Item_Count(&node, false, true);
        }
    }
    ComposeText(node, name, shown, bold);
}

void FolderTree::SetAllNodeTexts() {
    // The same texts as Set_Node_Text for every node, with one count per
    // folder instead of one walk of the subtree per node.
    const int n = w.trvFolders.Count();
    std::vector<int64_t> own(static_cast<size_t>(n) + 1), all(static_cast<size_t>(n) + 1),
        checkedBelow(static_cast<size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) own[static_cast<size_t>(i)] = LiveCount(w.trvFolders.Nodes(i));
    // Children are created after their parents: walk backwards to sum up.
    for (int i = n; i >= 1; --i) {
        ui::TreeNode& node = w.trvFolders.Nodes(i);
        const size_t k = static_cast<size_t>(i);
        all[k] += own[k];
        if (ui::TreeNode* p = node.Parent()) {
            const size_t pk = static_cast<size_t>(p->Index());
            all[pk] += all[k];
            checkedBelow[pk] += checkedBelow[k] + (node.Checked() ? own[k] : 0);
        }
    }
    for (int i = 1; i <= n; ++i) {
        ui::TreeNode& node = w.trvFolders.Nodes(i);
        const size_t k = static_cast<size_t>(i);
        const FolderRecord& r = w.cache.RecordOf(node);
        const std::string name = r.Folder ? r.Folder->Name() : "Outlook";
        bool bold = node.Checked();
        int64_t shown;
        if (node.Expanded()) shown = own[k];
        else if (node.Checked()) shown = own[k] + checkedBelow[k];
        else if (checkedBelow[k] > 0) { shown = checkedBelow[k]; bold = true; }
        else shown = all[k];
        ComposeText(node, name, shown, bold);
    }
}

int32_t FolderTree::Get_Node_Index(int32_t folderIndex) {
    ProcGuard g(w.es(), "Get_Node_Index");
    for (int32_t i = std::min<int32_t>(folderIndex, w.trvFolders.Count()); i >= 1; --i)
        if (FolderCache::TagIndex(w.trvFolders.Nodes(i)) == folderIndex) return i;
    return 0;
}

ui::TreeNode* FolderTree::Get_Next_Unloaded_Checked_Node() {
    ProcGuard g(w.es(), "Get_Next_Unloaded_Checked_Node");
    for (int i = 1; i <= w.trvFolders.Count(); ++i) {
        ui::TreeNode& n = w.trvFolders.Nodes(i);
        if (n.ForeColor() == w.cache.UnloadedFolderColour && n.Checked()) return &n;
    }
    return nullptr;
}

}  // namespace quillon
