#include "clean/ItemDeletion.h"

#include <algorithm>
#include <cstdlib>

#include "app/frmRemoveItems.h"
#include "support/ProcessError.h"

namespace quillon {

bool ItemDeletion::IsPermanent() const { return w.chkPermanentDelete.Value() == 1; }

std::string ItemDeletion::DeletedItemsStoreId(int32_t fi) {
    const int32_t d = w.FolderData(fi).DeletedItemsIndex;
    if (d < 1 || d > w.FolderData.UBound() || !w.FolderData(d).Folder) return {};
    return w.FolderData(d).Folder->StoreID();
}

bool ItemDeletion::StillInFolder(MailItem& item, int32_t fi) {
    try {
        std::shared_ptr<MailFolder> parent = item.Parent();
        const FolderRecord& rec = w.FolderData(fi);
        return parent && rec.Folder && parent->EntryID() == rec.Folder->EntryID() &&
               parent->StoreID() == rec.Folder->StoreID();
    } catch (const AppError&) {
        return false;
    }
}

bool ItemDeletion::InBin(int32_t fi) {
    return w.cleaning.IsDeletedItemsRecord(fi) ||
           (w.FolderData(fi).DeletedItemsIndex < 1 && w.FolderData(fi).Folder->Name() == "Deleted Items");
}

// --- batches -------------------------------------------------------------------

bool ItemDeletion::ChangeBatch::Cancelled() { return !w.Loaded; }

void ItemDeletion::ChangeBatch::Bind(std::shared_ptr<MailFolder> folder, ChangeKind kind, int32_t fi, bool twoStep) {
    Flush();
    folder_ = std::move(folder);
    kind_ = kind;
    fi_ = fi;
    twoStep_ = twoStep;
}

void ItemDeletion::ChangeBatch::Add(std::string entryId, Outcome outcome) {
    ItemChange c;
    c.EntryID = std::move(entryId);
    changes_.push_back(std::move(c));
    outcomes_.push_back(std::move(outcome));
}

void ItemDeletion::ChangeBatch::Run(MailFolder& folder, ChangeKind kind, std::vector<ItemChange>& batch) {
    auto unanswered = [&](const AppError& e) {
        for (ItemChange& c : batch)
            if (!c.Done && !c.Error) c.Error = e;
    };
    try {
        folder.ChangeItems(kind, batch, *this);
    } catch (const AppError& e) {
        unanswered(e);
    } catch (const std::exception& e) {
        unanswered(AppError(ErrNo::IoFailure, "Quillon", e.what()));
    }
    // A binding that left an item without an answer did not change it.
    unanswered(AppError(ErrNo::IoFailure, "Quillon", "The store gave no result for this item"));
}

std::shared_ptr<MailFolder> ItemDeletion::ChangeBatch::BinHolding(const std::string& entryId) {
    const int32_t d = w.FolderData(fi_).DeletedItemsIndex;
    if (d >= 1 && d <= w.FolderData.UBound() && w.FolderData(d).Folder) return w.FolderData(d).Folder;
    // The store had no Deleted Items folder before this run: the move made it.
    try {
        return w.OutlookNamespace->GetItemFromID(entryId, folder_->StoreID())->Parent();
    } catch (const AppError&) {
        return {};
    }
}

void ItemDeletion::ChangeBatch::Flush() {
    if (changes_.empty()) return;
    std::vector<ItemChange> batch = std::move(changes_);
    std::vector<Outcome> outcomes = std::move(outcomes_);
    changes_.clear();
    outcomes_.clear();
    Run(*folder_, kind_, batch);
    if (twoStep_) {
        std::vector<ItemChange> second;
        std::vector<size_t> at;
        for (size_t i = 0; i < batch.size(); ++i)
            if (batch[i].Done && !batch[i].NewEntryID.empty()) {
                ItemChange c;
                c.EntryID = batch[i].NewEntryID;
                second.push_back(std::move(c));
                at.push_back(i);
            }
        if (!second.empty()) {
            // What is in Deleted Items already is destroyed by the same change.
            if (std::shared_ptr<MailFolder> bin = BinHolding(second.front().EntryID))
                Run(*bin, ChangeKind::MoveToDeletedItems, second);
            else
                for (ItemChange& c : second) c.Error = AppError(ErrNo::NotFound, "Quillon", "Deleted Items not found");
            for (size_t j = 0; j < second.size(); ++j) {
                ItemChange& c = batch[at[j]];
                c.Done = second[j].Done;
                c.Error = second[j].Error;
                c.NewEntryID = second[j].Done ? std::string() : second[j].EntryID;
            }
        }
    }
    for (size_t i = 0; i < batch.size(); ++i) outcomes[i](batch[i]);
}

void ItemDeletion::Queue_Current_Item(int32_t fi, int32_t k, ChangeBatch& batch, std::function<void()> deleted) {
    const bool inBin = InBin(fi);
    // Delete destroys what is already in Deleted Items: a move never does.
    if (inBin && !IsPermanent()) return;
    if (w.chkConfirmItems.Value() == 1) {
        // The question names the item as it is now.
        batch.Flush();
        std::shared_ptr<MailItem> item;
        try {
            item = w.OutlookNamespace->GetItemFromID(w.FolderData(fi).Items(k).EntryID, w.FolderData(fi).Folder->StoreID());
        } catch (const AppError&) {
            item.reset();
        }
        // Gone, or moved elsewhere by another client: not ours to touch.
        if (!item || !StillInFolder(*item, fi)) {
            w.DeleteFailed = true;
            return;
        }
        const int answer = w.cleaning.Confirm_Current_Item(*item);
        if (answer == ui::vbCancel) {
            w.CleaningInProgress = false;
            return;
        }
        if (answer != ui::vbYes) return;
    }
    batch.Add(w.FolderData(fi).Items(k).EntryID, [this, fi, k, deleted = std::move(deleted)](const ItemChange& c) {
        if (!c.Done) {
            // Stopped before it got there: nothing failed.
            if (!c.Error || c.Error->Scope != ErrorScope::Cancelled) w.DeleteFailed = true;
            return;
        }
        w.FolderData(fi).Items(k).ItemClass = -1;
        deleted();
    });
}

bool ItemDeletion::Delete_Current_Item(int32_t fi, std::shared_ptr<MailItem>& item, int32_t k,
                                       const std::string& deletedStore) {
    ProcGuard g(w.es(), "Delete_Current_Item");
    std::shared_ptr<MailFolder> parent = item->Parent();
    const bool inBin = w.cleaning.IsDeletedItemsRecord(fi) ||
                       (w.FolderData(fi).DeletedItemsIndex < 1 && parent && parent->Name() == "Deleted Items");
    if (inBin && !IsPermanent()) return false;
    const int answer = w.cleaning.Confirm_Current_Item(*item);
    if (answer == ui::vbCancel) {
        w.CleaningInProgress = false;
        return false;
    }
    if (answer != ui::vbYes) return false;
    if (!parent) {
        w.DeleteFailed = true;
        return false;
    }
    bool ok = false;
    ChangeBatch batch(w);
    batch.Bind(parent, ChangeKind::MoveToDeletedItems, fi, IsPermanent() && !inBin);
    batch.Add(item->EntryID(), [&](const ItemChange& c) { ok = c.Done; });
    batch.Flush();
    if (!ok) {
        w.DeleteFailed = true;
        return false;
    }
    w.FolderData(fi).Items(k).ItemClass = -1;
    return true;
}

int32_t ItemDeletion::Delete_Filtered_Items_By_FolderData_Array(int32_t nodeIndex, int32_t& runCount, int32_t fi) {
    ProcGuard g(w.es(), "Delete_Filtered_Items_By_FolderData_Array");
    FolderRecord& rec = w.FolderData(fi);
    // Read before the walk as ever (an error here ends the run), though
    // only a question needs the store identifiers now.
    (void)rec.Folder->StoreID();
    (void)DeletedItemsStoreId(fi);
    const std::string name = rec.Folder->Name();
    w.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0, checked = 0;
    ChangeBatch batch(w);
    batch.Bind(rec.Folder, ChangeKind::MoveToDeletedItems, fi, IsPermanent() && !InBin(fi));
    for (int32_t k = 1; k <= w.FolderData(fi).ItemCount && w.CleaningInProgress; ++k) {
        ++checked;
        if (w.filter.Check_Filtered_Record(nodeIndex, fi, k)) {
            Queue_Current_Item(fi, k, batch, [&] { ++deleted; });
            w.progress.Step();
        }
        w.DoEvents();
        if (checked % 100 == 0) {
            batch.Flush();
            w.status.Display_Cleaning_Status(name, deleted, runCount + deleted, checked);
        }
    }
    batch.Flush();
    runCount += deleted;
    w.sbStatusBar.setPanel(1, "");
    w.sbStatusBar.setPanel(2, "");
    return deleted;
}

int32_t ItemDeletion::Delete_Selected_Items_By_MAPIFolder(std::shared_ptr<MailFolder>& m, int32_t& runCount,
                                                          int32_t fi) {
    ProcGuard g(w.es(), "Delete_Selected_Items_By_MAPIFolder");
    ProcessError reporter(w.box, w.Err);
    const bool permanent = IsPermanent();
    // Delete destroys what is already in Deleted Items: a move never does.
    if (!permanent && w.cleaning.IsDeletedItemsRecord(fi)) return 0;
    const std::string label = std::string("Filtered Delete - ") + (permanent ? "Delete" : "Move");
    const std::string name = m->Name();
    w.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0, checked = 0;
    std::shared_ptr<MailItems> items = m->Items();
    // Mail delivered since the run was confirmed is appended past the count
    // taken then, and is never touched.
    int32_t last = items->Count();
    if (auto it = CountAtStart.find(fi); it != CountAtStart.end()) last = std::min(last, it->second);
    ChangeBatch batch(w);
    batch.Bind(m, permanent ? ChangeKind::Destroy : ChangeKind::MoveToDeletedItems, fi, false);
    auto report = [&](const AppError& e, const std::string& process, const std::string& item) {
        w.Err.Set(e);
        reporter.DisplayProcessingError(process, item);
        w.Err.Clear();
        w.DeleteFailed = true;
    };
    // The live items' summaries, read a hundred at a time from the top down.
    std::vector<ListedItem> listed;
    int32_t listedFrom = last + 1;
    std::optional<AppError> listError;
    for (int32_t i = last; i >= 1 && w.CleaningInProgress; --i) {
        ++checked;
        if (i < listedFrom) {
            listedFrom = std::max(1, i - 99);
            listError.reset();
            try {
                listed = items->Summaries(listedFrom, i - listedFrom + 1);
            } catch (const AppError& e) {
                listed.clear();
                listError = e;
            }
        }
        const size_t at = size_t(i - listedFrom);
        const ListedItem* x = at < listed.size() && listed[at].Index == i ? &listed[at] : nullptr;
        if (!x || x->Error) {
            // A message that vanished or cannot be read is a failed item, not
            // the end of the run.
            batch.Flush();
            report(x ? *x->Error
                     : listError ? *listError : AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range"),
                   "Filtered Delete - Set Object", "Folder - " + name);
        } else if (w.filter.Check_Date(w.loader.ItemDateFor(*x)) && w.filter.Check_Subject(x->Subject) &&
                   w.filter.Check_Type(x->Class) && (!x->Unread || w.chkSelectUnread.Value() == 1)) {
            int answer = ui::vbYes;
            if (w.chkConfirmItems.Value() == 1) {
                batch.Flush();
                answer = w.cleaning.Confirm_Current_Item(x->Subject);
            }
            if (answer == ui::vbCancel) {
                w.CleaningInProgress = false;
            } else if (answer == ui::vbYes) {
                batch.Add(x->EntryID, [&, subject = x->Subject](const ItemChange& c) {
                    if (c.Done) {
                        w.FolderData(fi).ReloadPending = true;
                        ++deleted;
                    } else if (c.Error && c.Error->Scope != ErrorScope::Cancelled) {
                        report(*c.Error, label, subject);
                    }
                });
            }
            w.progress.Step();
        }
        w.DoEvents();
        if (checked % 100 == 0) {
            batch.Flush();
            w.status.Display_Cleaning_Status(name, deleted, runCount + deleted, checked);
        }
    }
    batch.Flush();
    runCount += deleted;
    w.sbStatusBar.setPanel(1, "");
    w.sbStatusBar.setPanel(2, "");
    return deleted;
}

bool ItemDeletion::RowFolderShown(int32_t fi) {
    if (fi < 1 || fi > w.FolderData.UBound() || !w.FolderData(fi).Folder) return false;
    const int32_t ni = w.tree.Get_Node_Index(fi);
    if (ni < 1) return false;
    const ui::TreeNode& node = w.trvFolders.Nodes(ni);
    if (node.Checked()) return true;
    // The one-folder view shows the selected folder, marked or not.
    return w.chkShowAllFolders.Value() == 0 && w.trvFolders.SelectedItem() == &node;
}

void ItemDeletion::FinishRowFolder(int32_t p) {
    const int32_t ni = w.tree.Get_Node_Index(p);
    if (ni > 0) w.tree.Set_Node_Text(w.trvFolders.Nodes(ni));
    if (!IsPermanent()) {
        const int32_t d = w.FolderData(p).DeletedItemsIndex;
        if (d >= 1 && d <= w.FolderData.UBound()) w.FolderData(d).ReloadPending = true;
    }
}

void ItemDeletion::Delete_Filtered_Items_By_Row(int32_t& runCount) {
    ProcGuard g(w.es(), "Delete_Filtered_Items_By_Row");
    runCount = 0;
    w.sbStatusBar.setPanel(1, "Cleaning Items");
    w.status.Display_Delete_By_Selected_Status(0, 0);
    ui::Grid& grid = w.grdItems;
    grid.setCol(0);
    grid.setSort(ui::flexSortStringAscending);
    grid.setRedraw(false);
    int32_t current = -1, previous = 0, processed = 0;
    bool shown = false;
    ChangeBatch batch(w);
    for (int r = grid.Rows() - 1; r >= 1 && w.CleaningInProgress; --r) {
        if (r >= grid.Rows()) continue;  // rows removed meanwhile
        if (grid.TextMatrix(r, 1) == "1") {
            ++processed;
            w.progress.Step();
            const int32_t fi = grid.RowData(r);
            if (fi != current) {
                batch.Flush();
                current = fi;
                (void)DeletedItemsStoreId(current);
                shown = RowFolderShown(current);
                if (shown)
                    batch.Bind(w.FolderData(current).Folder, ChangeKind::MoveToDeletedItems, current,
                               IsPermanent() && !InBin(current));
            }
            // A row left behind by a folder the grid no longer shows is
            // never cleaned, whatever its mark says.
            // The item index is all that follows the "-": folders of 100,000
            // items and more have keys longer than five digits.
            const std::string key = grid.TextMatrix(r, 0);
            const size_t dash = key.find('-');
            const int32_t k = static_cast<int32_t>(
                std::strtol(key.c_str() + (dash == std::string::npos ? 0 : dash + 1), nullptr, 10));
            if (!shown) {
                w.DeleteFailed = true;
            } else {
                // Pending rows lie below this one and are removed bottom first:
                // the rows above keep their numbers.
                Queue_Current_Item(current, k, batch, [this, &runCount, &previous, r, fi] {
                    ++runCount;
                    w.gridRows.Remove_Grid_Row(r);
                    w.StopAddingRows = false;
                    if (fi != previous) {
                        if (previous > 0) FinishRowFolder(previous);
                        previous = fi;
                    }
                });
            }
        }
        if (r % 100 == 0) {
            batch.Flush();
            w.status.Display_Delete_By_Selected_Status(processed, runCount);
        }
    }
    batch.Flush();
    if (previous > 0) FinishRowFolder(previous);
    grid.setRedraw(true);
    w.sbStatusBar.setPanel(1, "");
    w.sbStatusBar.setPanel(2, "");
    w.gridUi.Set_Grid_Order();
}

int32_t ItemDeletion::Delete_All_Items(std::shared_ptr<MailFolder>& m, int32_t& runCount, int32_t fi) {
    ProcGuard g(w.es(), "Delete_All_Items");
    ProcessError reporter(w.box, w.Err);
    const std::string name = m->Name();
    w.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0;
    std::shared_ptr<MailItems> items = m->Items();
    FolderRecord& rec = w.FolderData(fi);
    const std::vector<std::string> ids = items->EntryIDs(1, items->Count());
    ChangeBatch batch(w);
    batch.Bind(m, ChangeKind::Destroy, fi, false);
    for (int32_t i = static_cast<int32_t>(ids.size()); i >= 1 && w.CleaningInProgress; --i) {
        batch.Add(ids[size_t(i) - 1], [&, i](const ItemChange& c) {
            if (!c.Done) {
                if (c.Error && c.Error->Scope == ErrorScope::Cancelled) return;
                w.Err.Set(c.Error ? *c.Error : AppError(ErrNo::IoFailure, "Quillon", "not deleted"));
                reporter.DisplayProcessingError("Turbo Delete - Unable to delete item", "Folder - " + name);
                w.Err.Clear();
                w.DeleteFailed = true;
                return;
            }
            // A folder that grew since loading has more items than slots.
            if (i <= w.FolderData(fi).Items.UBound()) w.FolderData(fi).Items(i).ItemClass = -1;
            ++deleted;
            w.progress.Step();
            if (deleted % 100 == 0) {
                w.status.Display_Cleaning_Status(name, deleted, runCount + deleted, deleted);
                w.DoEvents();
            }
        });
        // A batch ends where its last deletion would be a hundredth one,
        // where the status is shown and events run.
        if (batch.Pending() >= size_t(100 - deleted % 100)) batch.Flush();
    }
    batch.Flush();
    const int32_t left = items->Count();
    if (left > rec.ItemCount) w.FolderData(fi).ItemCount = left;
    runCount += deleted;
    return deleted;
}

void ItemDeletion::Delete_Selected_Folder(std::shared_ptr<MailFolder>& m, ui::TreeNode& node, int32_t& runCount) {
    ProcGuard g(w.es(), "Delete_Selected_Folder");
    ProcessError reporter(w.box, w.Err);
    auto fail = [&](const char* label, const AppError& e) {
        w.Err.Set(e);
        reporter.DisplayProcessingError(label, m->Name());
        w.Err.Clear();
        node.setChecked(false);
        w.tree.Set_Node_Text(node);
        w.DeleteFailed = true;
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
        if (e.Number == ErrNo::Incomplete) PartlyRemoved.push_back(m->Name());
        fail("Delete Folder - Remove", e);
        return;
    }
    w.tree.RemoveNode(node);
    ++runCount;
    w.progress.Step();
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
    ProcGuard g(w.es(), "Check_Deleted_Items_Folder");
    if (IsPermanent()) return true;
    if (w.trvFolders.Count() < 1) return true;
    ui::TreeNode& root = w.trvFolders.Nodes(1);
    bool ok = true;
    for (ui::TreeNode* s = w.MultipleStores ? root.Child() : &root; s; s = s->Next()) {
        const int32_t b = w.RecordOf(*s).DeletedItemsIndex;
        // A store without a Deleted Items folder gets one on the first move:
        // it starts empty and is held to the same limit.
        int64_t selected = 0;
        if (w.chkSelectByRow.Value() == 0) selected = w.cleaning.Get_Folder_Item_Count(s, true, true);
        else if (b > 0) selected = w.rowMarking.Get_Rows_Selected_Count(b);
        else
            for (int r = 1; r < w.grdItems.Rows(); ++r) {
                const int32_t fi = w.grdItems.RowData(r);
                if (w.grdItems.CellText(r, 1) == "1" && fi >= 1 && fi <= w.FolderData.UBound() &&
                    w.FolderData(fi).DeletedItemsIndex == 0)
                    ++selected;
            }
        const int64_t current = b > 0 && w.FolderData(b).Folder ? w.FolderData(b).Folder->Items()->Count() : 0;
        if (selected + current > kDeletedItemsLimit) {
            ok = false;
            w.MsgBox(OverflowText(current, selected), ui::vbOKOnly | ui::vbCritical);
        }
    }
    return ok;
}

}  // namespace quillon
