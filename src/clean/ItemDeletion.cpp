#include "clean/ItemDeletion.h"

#include <algorithm>
#include <cstdlib>

#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "filter/FilterPanel.h"
#include "grid/GridInteraction.h"
#include "grid/GridRows.h"
#include "grid/GridState.h"
#include "grid/RowMarking.h"
#include "store/MailStore.h"
#include "support/ErrorStack.h"
#include "support/ProcessError.h"
#include "support/RunHost.h"
#include "support/StatusDisplay.h"
#include "tree/FolderTree.h"
#include "tree/TreeState.h"

namespace quillon {

bool ItemDeletion::IsPermanent() const { return u.chkPermanentDelete.Value() == 1; }

std::string ItemDeletion::DeletedItemsStoreId(int32_t fi) {
    const int32_t d = u.cache.FolderData(fi).DeletedItemsIndex;
    if (d < 1 || d > u.cache.FolderData.UBound() || !u.cache.FolderData(d).Folder) return {};
    return u.cache.FolderData(d).Folder->StoreID();
}

bool ItemDeletion::StillInFolder(MailItem& item, int32_t fi) {
    try {
        std::shared_ptr<MailFolder> parent = item.Parent();
        const FolderRecord& rec = u.cache.FolderData(fi);
        return parent && rec.Folder && parent->EntryID() == rec.Folder->EntryID() &&
               parent->StoreID() == rec.Folder->StoreID();
    } catch (const AppError&) {
        return false;
    }
}

bool ItemDeletion::Delete_Current_Item(int32_t fi, std::shared_ptr<MailItem>& item, int32_t k,
                                       const std::string& deletedStore) {
    ProcGuard g(u.es, "Delete_Current_Item");
    std::shared_ptr<MailFolder> parent = item->Parent();
    // The store's own bin as the tree knows it; by name only when the store
    // has none among its top folders.
    const bool inBin = u.cleaning.IsDeletedItemsRecord(fi) ||
                       (u.cache.FolderData(fi).DeletedItemsIndex < 1 && parent && parent->Name() == "Deleted Items");
    // Delete destroys what is already in Deleted Items: a move never does.
    if (inBin && !IsPermanent()) return false;
    const int answer = u.cleaning.Confirm_Current_Item(*item);
    if (answer == ui::vbCancel) {
        u.plan.CleaningInProgress = false;
        return false;
    }
    if (answer != ui::vbYes) return false;
    bool ok = true;
    try {
        item->Delete();
    } catch (const AppError&) {
        ok = false;
    }
    if (ok && IsPermanent() && !inBin) {
        // The first Delete moved it into Deleted Items: destroy it there.
        try {
            std::shared_ptr<MailItem> moved =
                u.OutlookNamespace->GetItemFromID(u.cache.FolderData(fi).Items(k).EntryID, deletedStore);
            moved->Delete();
        } catch (const AppError&) {
            ok = false;
        }
    }
    if (!ok) {
        u.plan.DeleteFailed = true;
        return false;
    }
    u.cache.FolderData(fi).Items(k).ItemClass = -1;
    return true;
}

int32_t ItemDeletion::Delete_Filtered_Items_By_FolderData_Array(int32_t nodeIndex, int32_t& runCount, int32_t fi) {
    ProcGuard g(u.es, "Delete_Filtered_Items_By_FolderData_Array");
    FolderRecord& rec = u.cache.FolderData(fi);
    const std::string sourceStore = rec.Folder->StoreID();
    const std::string deletedStore = DeletedItemsStoreId(fi);
    const std::string name = rec.Folder->Name();
    u.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0, checked = 0;
    for (int32_t k = 1; k <= u.cache.FolderData(fi).ItemCount && u.plan.CleaningInProgress; ++k) {
        ++checked;
        if (u.filter.Check_Filtered_Record(nodeIndex, fi, k)) {
            std::shared_ptr<MailItem> item;
            try {
                item = u.OutlookNamespace->GetItemFromID(u.cache.FolderData(fi).Items(k).EntryID, sourceStore);
            } catch (const AppError&) {
                item.reset();
            }
            // Gone, or moved elsewhere by another client: not ours to touch.
            if (!item || !StillInFolder(*item, fi)) u.plan.DeleteFailed = true;
            else if (Delete_Current_Item(fi, item, k, deletedStore)) ++deleted;
            u.host.progress.Step();
        }
        u.host.DoEvents();
        if (checked % 100 == 0) u.status.Display_Cleaning_Status(name, deleted, runCount + deleted, checked);
    }
    runCount += deleted;
    u.sbStatusBar.setPanel(1, "");
    u.sbStatusBar.setPanel(2, "");
    return deleted;
}

int32_t ItemDeletion::Delete_Selected_Items_By_MAPIFolder(std::shared_ptr<MailFolder>& m, int32_t& runCount,
                                                          int32_t fi) {
    ProcGuard g(u.es, "Delete_Selected_Items_By_MAPIFolder");
    ProcessError reporter(u.host.box, u.Err);
    const bool permanent = IsPermanent();
    // Delete destroys what is already in Deleted Items: a move never does.
    if (!permanent && u.cleaning.IsDeletedItemsRecord(fi)) return 0;
    const std::string label = std::string("Filtered Delete - ") + (permanent ? "Delete" : "Move");
    const std::string name = m->Name();
    u.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0, checked = 0;
    std::shared_ptr<MailItems> items = m->Items();
    // Mail delivered since the run was confirmed is appended past the count
    // taken then, and is never touched.
    int32_t last = items->Count();
    if (auto it = u.plan.CountAtStart.find(fi); it != u.plan.CountAtStart.end()) last = std::min(last, it->second);
    for (int32_t i = last; i >= 1 && u.plan.CleaningInProgress; --i) {
        ++checked;
        std::shared_ptr<MailItem> item;
        try {
            item = items->Item(i);
        } catch (const AppError& e) {
            u.Err.Set(e);
            reporter.DisplayProcessingError("Filtered Delete - Set Object", "Folder - " + name);
            u.Err.Clear();
            u.plan.DeleteFailed = true;
        }
        bool passes = false;
        if (item) {
            // A message that vanished or cannot be read is a failed item, not
            // the end of the run.
            try {
                passes = u.filter.Check_Date(u.loader.Get_Item_Date(*item)) &&
                         u.filter.Check_Subject(item->Subject()) && u.filter.Check_Type(item->Class()) &&
                         (!u.loader.Check_Unread(*item) || u.chkSelectUnread.Value() == 1);
            } catch (const AppError& e) {
                u.Err.Set(e);
                reporter.DisplayProcessingError("Filtered Delete - Set Object", "Folder - " + name);
                u.Err.Clear();
                u.plan.DeleteFailed = true;
            }
            if (passes) {
                const int answer = u.cleaning.Confirm_Current_Item(*item);
                if (answer == ui::vbCancel) {
                    u.plan.CleaningInProgress = false;
                } else if (answer == ui::vbYes) {
                    std::string subject;
                    try { subject = item->Subject(); } catch (const AppError&) {}
                    try {
                        if (permanent) items->Remove(i);
                        else item->Delete();
                        u.cache.FolderData(fi).ReloadPending = true;
                        ++deleted;
                    } catch (const AppError& e) {
                        u.Err.Set(e);
                        reporter.DisplayProcessingError(label, subject);
                        u.Err.Clear();
                        u.plan.DeleteFailed = true;
                    }
                }
                u.host.progress.Step();
            }
        }
        u.host.DoEvents();
        if (checked % 100 == 0) u.status.Display_Cleaning_Status(name, deleted, runCount + deleted, checked);
    }
    runCount += deleted;
    u.sbStatusBar.setPanel(1, "");
    u.sbStatusBar.setPanel(2, "");
    return deleted;
}

bool ItemDeletion::RowFolderShown(int32_t fi) {
    if (fi < 1 || fi > u.cache.FolderData.UBound() || !u.cache.FolderData(fi).Folder) return false;
    const int32_t ni = u.tree.Get_Node_Index(fi);
    if (ni < 1) return false;
    const ui::TreeNode& node = u.trvFolders.Nodes(ni);
    if (node.Checked()) return true;
    // The one-folder view shows the selected folder, marked or not.
    return u.chkShowAllFolders.Value() == 0 && u.trvFolders.SelectedItem() == &node;
}

void ItemDeletion::FinishRowFolder(int32_t p) {
    const int32_t ni = u.tree.Get_Node_Index(p);
    if (ni > 0) u.tree.Set_Node_Text(u.trvFolders.Nodes(ni));
    if (!IsPermanent()) {
        const int32_t d = u.cache.FolderData(p).DeletedItemsIndex;
        if (d >= 1 && d <= u.cache.FolderData.UBound()) u.cache.FolderData(d).ReloadPending = true;
    }
}

void ItemDeletion::Delete_Filtered_Items_By_Row(int32_t& runCount) {
    ProcGuard g(u.es, "Delete_Filtered_Items_By_Row");
    runCount = 0;
    u.sbStatusBar.setPanel(1, "Cleaning Items");
    u.status.Display_Delete_By_Selected_Status(0, 0);
    ui::Grid& grid = u.grdItems;
    grid.setCol(0);
    grid.setSort(ui::flexSortStringAscending);
    grid.setRedraw(false);
    int32_t current = -1, previous = 0, processed = 0;
    std::string deletedStore;
    bool shown = false;
    for (int r = grid.Rows() - 1; r >= 1 && u.plan.CleaningInProgress; --r) {
        if (r >= grid.Rows()) continue;  // rows removed meanwhile
        if (grid.TextMatrix(r, 1) == "1") {
            ++processed;
            u.host.progress.Step();
            const int32_t fi = grid.RowData(r);
            if (fi != current) {
                current = fi;
                deletedStore = DeletedItemsStoreId(current);
                shown = RowFolderShown(current);
            }
            // A row left behind by a folder the grid no longer shows is
            // never cleaned, whatever its mark says.
            // The item index is all that follows the "-": folders of 100,000
            // items and more have keys longer than five digits.
            const std::string key = grid.TextMatrix(r, 0);
            const size_t dash = key.find('-');
            const int32_t k = static_cast<int32_t>(
                std::strtol(key.c_str() + (dash == std::string::npos ? 0 : dash + 1), nullptr, 10));
            std::shared_ptr<MailItem> item;
            if (shown) {
                try {
                    item = u.OutlookNamespace->GetItemFromID(u.cache.FolderData(current).Items(k).EntryID,
                                                             u.cache.FolderData(current).Folder->StoreID());
                } catch (const AppError&) {
                    item.reset();
                }
            }
            if (!item || !StillInFolder(*item, current)) {
                u.plan.DeleteFailed = true;
            } else if (Delete_Current_Item(current, item, k, deletedStore)) {
                ++runCount;
                u.gridRows.Remove_Grid_Row(r);
                u.gridState.StopAddingRows = false;
                if (current != previous) {
                    if (previous > 0) FinishRowFolder(previous);
                    previous = current;
                }
            }
        }
        if (r % 100 == 0) u.status.Display_Delete_By_Selected_Status(processed, runCount);
    }
    if (previous > 0) FinishRowFolder(previous);
    grid.setRedraw(true);
    u.sbStatusBar.setPanel(1, "");
    u.sbStatusBar.setPanel(2, "");
    u.gridUi.Set_Grid_Order();
}

int32_t ItemDeletion::Delete_All_Items(std::shared_ptr<MailFolder>& m, int32_t& runCount, int32_t fi) {
    ProcGuard g(u.es, "Delete_All_Items");
    ProcessError reporter(u.host.box, u.Err);
    const std::string name = m->Name();
    u.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0;
    std::shared_ptr<MailItems> items = m->Items();
    FolderRecord& rec = u.cache.FolderData(fi);
    for (int32_t i = items->Count(); i >= 1 && u.plan.CleaningInProgress; --i) {
        try {
            items->Remove(i);
        } catch (const AppError& e) {
            u.Err.Set(e);
            reporter.DisplayProcessingError("Turbo Delete - Unable to delete item", "Folder - " + name);
            u.Err.Clear();
            u.plan.DeleteFailed = true;
            continue;
        }
        // A folder that grew since loading has more items than slots.
        if (i <= u.cache.FolderData(fi).Items.UBound()) u.cache.FolderData(fi).Items(i).ItemClass = -1;
        ++deleted;
        u.host.progress.Step();
        if (deleted % 100 == 0) {
            u.status.Display_Cleaning_Status(name, deleted, runCount + deleted, deleted);
            u.host.DoEvents();
        }
    }
    const int32_t left = items->Count();
    if (left > rec.ItemCount) u.cache.FolderData(fi).ItemCount = left;
    runCount += deleted;
    return deleted;
}

void ItemDeletion::Delete_Selected_Folder(std::shared_ptr<MailFolder>& m, ui::TreeNode& node, int32_t& runCount) {
    ProcGuard g(u.es, "Delete_Selected_Folder");
    ProcessError reporter(u.host.box, u.Err);
    auto fail = [&](const char* label, const AppError& e) {
        u.Err.Set(e);
        reporter.DisplayProcessingError(label, m->Name());
        u.Err.Clear();
        node.setChecked(false);
        u.tree.Set_Node_Text(node);
        u.plan.DeleteFailed = true;
    };
    std::shared_ptr<MailFolder> parent;
    try {
        parent = m->Parent();
        if (!parent) throw AppError(ErrNo::NotFound, "Quillon", "The folder has no parent folder");
    } catch (const AppError& e) {
        fail("Delete Folder - Set Parent", e);
        return;
    }
    std::shared_ptr<MailFolders> list;
    try {
        list = parent->Folders();
    } catch (const AppError& e) {
        fail("Delete Folder - Set Collection", e);
        return;
    }
    const std::string id = m->EntryID(), store = m->StoreID();
    int32_t found = 0;
    for (int32_t j = 1; j <= list->Count() && !found; ++j) {
        std::shared_ptr<MailFolder> f = list->Item(j);
        if (f->EntryID() == id && f->StoreID() == store) found = j;
    }
    if (!found) return;
    try {
        list->Remove(found);
    } catch (const AppError& e) {
        if (e.Number == ErrNo::Incomplete) u.plan.PartlyRemoved.push_back(m->Name());
        fail("Delete Folder - Remove", e);
        return;
    }
    u.tree.RemoveNode(node);
    ++runCount;
    u.host.progress.Step();
}

std::string ItemDeletion::OverflowText(int64_t current, int64_t selected) {
    const std::string nl = ui::CRLF;
    return "Deleted Items Folder Overflow: " + nl + nl + "     Deleted Items Folder:\t" + std::to_string(current) +
           nl + "     Selected total:\t\t" + std::to_string(selected) + nl + "     Combined:\t\t" +
           std::to_string(selected + current) + nl + "     Total Allowed:\t\t 16383" + nl + nl +
           "You must either: " + nl + "   - Delete items from the Deleted Items Folder OR " + nl +
           "   - Select fewer items to delete OR " + nl + "   - Check the Permanent Delete box";
}

bool ItemDeletion::Check_Deleted_Items_Folder() {
    ProcGuard g(u.es, "Check_Deleted_Items_Folder");
    if (IsPermanent()) return true;
    if (u.trvFolders.Count() < 1) return true;
    ui::TreeNode& root = u.trvFolders.Nodes(1);
    bool ok = true;
    for (ui::TreeNode* s = u.treeState.MultipleStores ? root.Child() : &root; s; s = s->Next()) {
        const int32_t b = u.cache.RecordOf(*s).DeletedItemsIndex;
        // A store without a Deleted Items folder gets one on the first move:
        // it starts empty and is held to the same limit.
        int64_t selected = 0;
        if (u.chkSelectByRow.Value() == 0) selected = u.tree.Get_Folder_Item_Count(s, true, true);
        else if (b > 0) selected = u.rowMarking.Get_Rows_Selected_Count(b);
        else
            for (int r = 1; r < u.grdItems.Rows(); ++r) {
                const int32_t fi = u.grdItems.RowData(r);
                if (u.grdItems.CellText(r, 1) == "1" && fi >= 1 && fi <= u.cache.FolderData.UBound() &&
                    u.cache.FolderData(fi).DeletedItemsIndex == 0)
                    ++selected;
            }
        const int64_t current = b > 0 && u.cache.FolderData(b).Folder ? u.cache.FolderData(b).Folder->Items()->Count() : 0;
        if (selected + current > kDeletedItemsLimit) {
            ok = false;
            u.host.MsgBox(OverflowText(current, selected), ui::vbOKOnly | ui::vbCritical);
        }
    }
    return ok;
}

}  // namespace quillon
