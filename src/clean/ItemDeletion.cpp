#include "clean/ItemDeletion.h"

#include <algorithm>
#include <cstdlib>

#include "cache/FolderCache.h"
#include "cache/ItemLoader.h"
#include "clean/CleanJournal.h"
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

bool ItemDeletion::InBin(int32_t fi) {
    return u.cleaning.IsDeletedItemsRecord(fi) ||
           (u.cache.FolderData(fi).DeletedItemsIndex < 1 && u.cache.FolderData(fi).Folder->Name() == "Deleted Items");
}

// --- batches -------------------------------------------------------------------

bool ItemDeletion::ChangeBatch::Cancelled() { return !u.Loaded; }

void ItemDeletion::ChangeBatch::Bind(std::shared_ptr<MailFolder> folder, ChangeKind kind, int32_t fi, bool twoStep) {
    Flush();
    ahead_ = nullptr;
    folder_ = std::move(folder);
    kind_ = kind;
    fi_ = fi;
    twoStep_ = twoStep;
}

void ItemDeletion::ChangeBatch::Add(std::string entryId, Outcome outcome, std::optional<ListedItem> known) {
    ItemChange c;
    c.EntryID = std::move(entryId);
    // Only a move that stays in Deleted Items is listed there again.
    if (kind_ == ChangeKind::MoveToDeletedItems && !twoStep_) c.Known = std::move(known);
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
    const int32_t d = u.cache.FolderData(fi_).DeletedItemsIndex;
    if (d >= 1 && d <= u.cache.FolderData.UBound() && u.cache.FolderData(d).Folder) return u.cache.FolderData(d).Folder;
    // The store had no Deleted Items folder before this run: the move made it.
    try {
        return u.OutlookNamespace->GetItemFromID(entryId, folder_->StoreID())->Parent();
    } catch (const AppError&) {
        return {};
    }
}

void ItemDeletion::ChangeBatch::Flush() {
    if (changes_.empty()) {
        // Not straight on to the next batch (a question, another folder, the
        // walk's end): the last outcome goes to disk now.
        if (u.plan.journal) {
            try {
                u.plan.journal->Settle();
            } catch (const AppError&) {
                // The intents stand for what may have moved: Undo looks for them.
            }
        }
        return;
    }
    std::vector<ItemChange> batch = std::move(changes_);
    std::vector<Outcome> outcomes = std::move(outcomes_);
    changes_.clear();
    outcomes_.clear();
    // A walk's batches are all about this size: no regrowing the next.
    changes_.reserve(batch.size());
    outcomes_.reserve(batch.size());
    // A move that can be taken back: its intent is on disk before the store
    // is asked, its outcome with the next intent or sooner (CleanJournal).
    std::shared_ptr<CleanJournal> journal = kind_ == ChangeKind::MoveToDeletedItems && !twoStep_ ? u.plan.journal
                                                                                                 : nullptr;
    auto report = [&] {
        for (size_t i = 0; i < batch.size(); ++i) outcomes[i](batch[i]);
    };
    std::string store, folder;
    if (journal) {
        try {
            store = folder_->StoreID();
            folder = folder_->EntryID();
            journal->Intent(store, folder, batch,
                            ahead_ ? [this] { return ahead_(0); } : std::function<std::vector<std::string>()>());
        } catch (const AppError& e) {
            // Nothing moves without its record.
            for (ItemChange& c : batch) c.Error = e;
            report();
            return;
        }
    }
    Run(*folder_, kind_, batch);
    if (journal) {
        report();
        const size_t n = batch.size();
        try {
            journal->Outcome(store, folder, std::move(batch));
            // The batch after the next would need intents not written yet:
            // the ones it would write go now, and are on disk (their sync
            // beside the next batch's moves) by the time it comes.
            if (ahead_ && journal->OpenAhead(store, folder) < 2 * n) {
                const auto skip = int32_t(2 * n);
                journal->WriteAhead(store, folder, [this, skip] { return ahead_(skip); });
            }
        } catch (const AppError&) {
            // The intents stand for what may have moved: Undo looks for them.
        }
        return;
    }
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
    report();
}

void ItemDeletion::Queue_Current_Item(int32_t fi, int32_t k, ChangeBatch& batch, std::function<void()> deleted) {
    const bool inBin = InBin(fi);
    // Delete destroys what is already in Deleted Items: a move never does.
    if (inBin && !IsPermanent()) return;
    if (u.chkConfirmItems.Value() == 1) {
        // The question names the item as it is now.
        batch.Flush();
        std::shared_ptr<MailItem> item;
        try {
            item = u.OutlookNamespace->GetItemFromID(u.cache.FolderData(fi).Items(k).EntryID,
                                                     u.cache.FolderData(fi).Folder->StoreID());
        } catch (const AppError&) {
            item.reset();
        }
        // Gone, or moved elsewhere by another client: not ours to touch.
        if (!item || !StillInFolder(*item, fi)) {
            u.plan.DeleteFailed = true;
            return;
        }
        const int answer = u.cleaning.Confirm_Current_Item(*item);
        if (answer == ui::vbCancel) {
            u.plan.CleaningInProgress = false;
            return;
        }
        if (answer != ui::vbYes) return;
    }
    const ItemData& slot = u.cache.FolderData(fi).Items(k);
    batch.Add(
        slot.EntryID,
        [this, fi, k, deleted = std::move(deleted)](const ItemChange& c) {
            if (!c.Done) {
                // Stopped before it got there: nothing failed.
                if (!c.Error || c.Error->Scope != ErrorScope::Cancelled) u.plan.DeleteFailed = true;
                return;
            }
            u.cache.FolderData(fi).Items(k).ItemClass = -1;
            deleted();
        },
        inBin ? std::nullopt : ItemLoader::ListedOfSlot(slot));
}

bool ItemDeletion::Delete_Current_Item(int32_t fi, std::shared_ptr<MailItem>& item, int32_t k,
                                       const std::string& deletedStore) {
    ProcGuard g(u.es, "Delete_Current_Item");
    std::shared_ptr<MailFolder> parent = item->Parent();
    const bool inBin = u.cleaning.IsDeletedItemsRecord(fi) ||
                       (u.cache.FolderData(fi).DeletedItemsIndex < 1 && parent && parent->Name() == "Deleted Items");
    if (inBin && !IsPermanent()) return false;
    const int answer = u.cleaning.Confirm_Current_Item(*item);
    if (answer == ui::vbCancel) {
        u.plan.CleaningInProgress = false;
        return false;
    }
    if (answer != ui::vbYes) return false;
    if (!parent) {
        u.plan.DeleteFailed = true;
        return false;
    }
    bool ok = false;
    ChangeBatch batch(u);
    batch.Bind(parent, ChangeKind::MoveToDeletedItems, fi, IsPermanent() && !inBin);
    batch.Add(item->EntryID(), [&](const ItemChange& c) { ok = c.Done; });
    batch.Flush();
    if (!ok) {
        u.plan.DeleteFailed = true;
        return false;
    }
    u.cache.FolderData(fi).Items(k).ItemClass = -1;
    return true;
}

void ItemDeletion::AfterWalkStep(ChangeBatch& batch, const std::string& name, int32_t checked, const int32_t& deleted,
                                 int32_t runCount) {
    u.host.DoEvents();
    if (checked % 100 == 0) {
        batch.Flush();
        u.status.Display_Cleaning_Status(name, deleted, runCount + deleted, checked);
    }
}

int32_t ItemDeletion::EndWalk(ChangeBatch& batch, const int32_t& deleted, int32_t& runCount) {
    batch.Flush();
    runCount += deleted;
    u.sbStatusBar.setPanel(1, "");
    u.sbStatusBar.setPanel(2, "");
    return deleted;
}

int32_t ItemDeletion::Delete_Filtered_Items_By_FolderData_Array(int32_t nodeIndex, int32_t& runCount, int32_t fi) {
    ProcGuard g(u.es, "Delete_Filtered_Items_By_FolderData_Array");
    FolderRecord& rec = u.cache.FolderData(fi);
    // Read before the walk as ever (an error here ends the run), though
    // only a question needs the store identifiers now.
    (void)rec.Folder->StoreID();
    (void)DeletedItemsStoreId(fi);
    const std::string name = rec.Folder->Name();
    u.status.Display_Cleaning_Status(name, 0, runCount, 0);
    int32_t deleted = 0, checked = 0;
    ChangeBatch batch(u);
    batch.Bind(rec.Folder, ChangeKind::MoveToDeletedItems, fi, IsPermanent() && !InBin(fi));
    int32_t k = 1;
    // The next few batches' items as the filter sees them now: their intents
    // are written with this batch's, one sync for several batches. One the
    // walk then leaves out (the filter changed, Cancel) is marked as not
    // moved when the run ends.
    if (u.chkConfirmItems.Value() != 1 && !(InBin(fi) && !IsPermanent()))
        batch.Ahead([this, &k, first = k, nodeIndex, fi, listedTo = int32_t(0)](int32_t skip) mutable {
            std::vector<std::string> ids;
            const FolderRecord& r = u.cache.FolderData(fi);
            // As far ahead as the walk will have walked once past `skip` more;
            // from where the last call stopped (those before are written).
            const int32_t at = k + skip;
            const int32_t reach = std::clamp(at - first, kIntentsAhead, kIntentsAheadMost);
            int32_t j = std::max(k, listedTo) + 1;
            try {
                for (; j <= r.ItemCount && j <= at + reach; ++j)
                    if (u.filter.Check_Filtered_Record(nodeIndex, fi, j)) ids.push_back(r.Items(j).EntryID);
            } catch (const std::exception&) {
                // A guess only: the walk asks the filter again and reports.
            }
            listedTo = j - 1;
            return ids;
        });
    for (; k <= u.cache.FolderData(fi).ItemCount && u.plan.CleaningInProgress; ++k) {
        ++checked;
        if (u.filter.Check_Filtered_Record(nodeIndex, fi, k)) {
            Queue_Current_Item(fi, k, batch, [&] { ++deleted; });
            u.host.progress.Step();
        }
        AfterWalkStep(batch, name, checked, deleted, runCount);
    }
    return EndWalk(batch, deleted, runCount);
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
    ChangeBatch batch(u);
    batch.Bind(m, permanent ? ChangeKind::Destroy : ChangeKind::MoveToDeletedItems, fi, false);
    auto report = [&](const AppError& e, const std::string& process, const std::string& item) {
        u.Err.Set(e);
        reporter.DisplayProcessingError(process, item);
        u.Err.Clear();
        u.plan.DeleteFailed = true;
    };
    // The live items' summaries, read a hundred at a time from the top down.
    std::vector<ListedItem> listed;
    int32_t listedFrom = last + 1;
    std::optional<AppError> listError;
    for (int32_t i = last; i >= 1 && u.plan.CleaningInProgress; --i) {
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
            report(x           ? *x->Error
                   : listError ? *listError
                               : AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range"),
                   "Filtered Delete - Set Object", "Folder - " + name);
        } else if (u.filter.Check_Date(u.loader.ItemDateFor(*x)) && u.filter.Check_Subject(x->Subject) &&
                   u.filter.Check_Type(x->Class) && (!x->Unread || u.chkSelectUnread.Value() == 1)) {
            int answer = ui::vbYes;
            if (u.chkConfirmItems.Value() == 1) {
                batch.Flush();
                answer = u.cleaning.Confirm_Current_Item(x->Subject);
            }
            if (answer == ui::vbCancel) {
                u.plan.CleaningInProgress = false;
            } else if (answer == ui::vbYes) {
                batch.Add(
                    x->EntryID,
                    [&, subject = x->Subject](const ItemChange& c) {
                        if (c.Done) {
                            u.cache.FolderData(fi).ReloadPending = true;
                            ++deleted;
                        } else if (c.Error && c.Error->Scope != ErrorScope::Cancelled) {
                            report(*c.Error, label, subject);
                        }
                    },
                    *x);
            }
            u.host.progress.Step();
        }
        AfterWalkStep(batch, name, checked, deleted, runCount);
    }
    return EndWalk(batch, deleted, runCount);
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
    bool shown = false;
    ChangeBatch batch(u);
    for (int r = grid.Rows() - 1; r >= 1 && u.plan.CleaningInProgress; --r) {
        if (r >= grid.Rows()) continue;  // rows removed meanwhile
        if (grid.RowMark(r)) {
            ++processed;
            u.host.progress.Step();
            const int32_t fi = grid.RowData(r);
            if (fi != current) {
                batch.Flush();
                current = fi;
                (void)DeletedItemsStoreId(current);
                shown = RowFolderShown(current);
                if (shown)
                    batch.Bind(u.cache.FolderData(current).Folder, ChangeKind::MoveToDeletedItems, current,
                               IsPermanent() && !InBin(current));
            }
            // A row left behind by a folder the grid no longer shows is
            // never cleaned, whatever its mark says.
            const int32_t k = grid.RowItem(r);
            if (!shown) {
                u.plan.DeleteFailed = true;
            } else {
                // Pending rows lie below this one and are removed bottom first:
                // the rows above keep their numbers.
                Queue_Current_Item(current, k, batch, [this, &runCount, &previous, r, fi] {
                    ++runCount;
                    u.gridRows.Remove_Grid_Row(r);
                    u.gridState.StopAddingRows = false;
                    if (fi != previous) {
                        if (previous > 0) FinishRowFolder(previous);
                        previous = fi;
                    }
                });
            }
        }
        if (r % 100 == 0) {
            batch.Flush();
            u.status.Display_Delete_By_Selected_Status(processed, runCount);
        }
    }
    batch.Flush();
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
    const std::vector<std::string> ids = items->EntryIDs(1, items->Count());
    ChangeBatch batch(u);
    batch.Bind(m, ChangeKind::Destroy, fi, false);
    for (int32_t i = static_cast<int32_t>(ids.size()); i >= 1 && u.plan.CleaningInProgress; --i) {
        batch.Add(ids[size_t(i) - 1], [&, i](const ItemChange& c) {
            if (!c.Done) {
                if (c.Error && c.Error->Scope == ErrorScope::Cancelled) return;
                u.Err.Set(c.Error ? *c.Error : AppError(ErrNo::IoFailure, "Quillon", "not deleted"));
                reporter.DisplayProcessingError("Turbo Delete - Unable to delete item", "Folder - " + name);
                u.Err.Clear();
                u.plan.DeleteFailed = true;
                return;
            }
            // A folder that grew since loading has more items than slots.
            if (i <= u.cache.FolderData(fi).Items.UBound()) u.cache.FolderData(fi).Items(i).ItemClass = -1;
            ++deleted;
            u.host.progress.Step();
            if (deleted % 100 == 0) {
                u.status.Display_Cleaning_Status(name, deleted, runCount + deleted, deleted);
                u.host.DoEvents();
            }
        });
        // A batch ends where its last deletion would be a hundredth one,
        // where the status is shown and events run.
        if (batch.Pending() >= size_t(100 - deleted % 100)) batch.Flush();
    }
    batch.Flush();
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
    return "Deleted Items Folder Overflow: " + nl + nl + "     Deleted Items Folder:\t" + std::to_string(current) + nl +
           "     Selected total:\t\t" + std::to_string(selected) + nl + "     Combined:\t\t" +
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
                if (u.grdItems.RowMark(r) && fi >= 1 && fi <= u.cache.FolderData.UBound() &&
                    u.cache.FolderData(fi).DeletedItemsIndex == 0)
                    ++selected;
            }
        const int64_t current = b > 0 && u.cache.FolderData(b).Folder ? u.cache.FolderData(b).Folder->Items()->Count()
                                                                      : 0;
        if (selected + current > kDeletedItemsLimit) {
            ok = false;
            u.host.MsgBox(OverflowText(current, selected), ui::vbOKOnly | ui::vbCritical);
        }
    }
    return ok;
}

}  // namespace quillon
