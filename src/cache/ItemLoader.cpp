#include "cache/ItemLoader.h"
#include "base/Text.h"

#include <malloc.h>

#include <algorithm>

#include "cache/FolderCache.h"
#include "cache/LoadingView.h"
#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "support/StatusDisplay.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {
namespace {
// Names kept as strings so that the per-item trail entries cost no allocation.
const std::string kCacheFolderItems = "Cache_Folder_Items";
const std::string kCheckCacheStatus = "Check_Cache_Status";
const std::string kCacheSelectedFolder = "Cache_Selected_Folder";
const std::string kCacheCurrentItem = "Cache_Current_Item";
const std::string kAllFoldersCached = "All_Folders_Cached";
const std::string kAdd100NewRows = "Add_100_New_Rows";
const std::string kGetItemDate = "Get_Item_Date";
const std::string kGetLaterDate = "Get_Later_Date";
const std::string kCheckUnread = "Check_Unread";
constexpr size_t kExcerptChars = 20;
constexpr int32_t kBatch = 100;
}  // namespace

void ItemLoader::Cache_Folder_Items() {
    ProcGuard g(u.es, kCacheFolderItems);
    // The utility object lives for this run only, however it ends.
    struct Release {
        ItemLoader& l;
        explicit Release(ItemLoader& l) : l(l) { ++l.runs_; }
        ~Release() {
            l.MAPIUtils.reset();
            l.ForgetBatch();
            l.batch_ = {};
            l.items_.reset();
            l.previousItems_.reset();
            l.itemsFolder_.reset();
            --l.runs_;
            // The read-ahead's workers parsed every message in arenas of
            // their own: with the collections gone they have ended, and
            // what they freed is given back.
            if (l.runs_ == 0) malloc_trim(0);
        }
    } release{*this};
    try {
        u.cache.RefreshPending = false;
        u.cache.StopLoading = false;
        u.cache.InterruptLoading = false;
        u.cache.AllFoldersLoaded = false;
        u.cache.ItemsNotLoaded = false;
        MAPIUtils = std::make_unique<MapiUtils>();
        Show_Load_Progress(true);

        while (!u.cache.InterruptLoading && !u.cache.AllFoldersLoaded) {
            ui::TreeNode* s = u.trvFolders.SelectedItem();
            if (s && !Check_Cache_Status(FolderCache::TagIndex(*s), s->Index())) {
                Cache_Selected_Folder(FolderCache::TagIndex(*s), s->Index());
            } else if (ui::TreeNode* n = u.view.Get_Next_Unloaded_Checked_Node()) {
                Cache_Selected_Folder(FolderCache::TagIndex(*n), n->Index());
            } else {
                // Handlers may remove nodes while events run: re-read the count.
                for (int i = 1; i <= u.trvFolders.Count(); ++i) {
                    ui::TreeNode& node = u.trvFolders.Nodes(i);
                    const int32_t fi = FolderCache::TagIndex(node);
                    if (Check_Cache_Status(fi, node.Index())) continue;
                    if (!Cache_Selected_Folder(fi, node.Index())) break;
                    u.host.DoEvents();
                }
            }
            if (u.cache.StopLoading) return;
            u.cache.InterruptLoading = false;
            u.cache.AllFoldersLoaded = All_Folders_Cached();
        }
        u.host.progress.End();
        if (u.cache.ItemsNotLoaded) u.host.MsgBox("Not all items could be loaded.", ui::vbOKOnly | ui::vbCritical);
        u.sbStatusBar.setPanel(1, "");
        u.sbStatusBar.setPanel(2, "");
    } catch (const std::exception& e) {
        g.Trap(e, kCacheFolderItems);
        u.grdItems.setRedraw(true);
        u.host.progress.End();
    }
}

void ItemLoader::Show_Load_Progress(bool recount) {
    int64_t done = 0, total = 0;
    for (int32_t fi = 1; fi <= u.cache.FolderData.UBound(); ++fi) {
        const FolderRecord& r = u.cache.FolderData(fi);
        if (!r.Folder) continue;
        done += r.ItemCount;
        if (!recount) continue;
        int64_t count = r.ItemCount;
        if (!r.Loaded) {
            // A folder that cannot be counted now is counted by what it has loaded.
            try {
                count = std::max<int64_t>(r.Folder->Items()->Count(), r.ItemCount);
            } catch (const std::exception&) {
            }
        }
        total += count;
    }
    if (recount) loadTotal_ = total;
    loadTotal_ = std::max(loadTotal_, done);
    u.host.progress.Set(done, loadTotal_);
}

bool ItemLoader::Check_Cache_Status(int32_t fi, int32_t ni) {
    ProcGuard g(u.es, kCheckCacheStatus);
    FolderRecord& r = u.cache.FolderData(fi);
    if (r.Loaded) return true;
    bool done;
    if (!r.Folder) {
        done = true;
    } else {
        const int32_t c = r.Folder->Items()->Count();
        if (c == 0) {
            done = true;
        } else if (r.ItemCount != 0) {
            done = r.ItemCount == c;
            // A pass stopped at the folder's last item never offered its last
            // batch of rows. Offering them lets events in: a record reset
            // meanwhile (a cleaning run) is looked at afresh.
            if (done && r.LastGridItem < r.ItemCount) {
                const uint32_t resets = r.Resets;
                OfferRows(fi, ni);
                if (u.cache.FolderData(fi).Resets != resets) return Check_Cache_Status(fi, ni);
            }
        } else {
            r.Items.ReDim(c);
            return false;
        }
    }
    if (done) MarkLoaded(fi, ni);
    return done;
}

MailItems& ItemLoader::ItemsOf(const std::shared_ptr<MailFolder>& folder) {
    if (!items_ || itemsFolder_ != folder) {
        items_ = folder->Items();
        itemsFolder_ = folder;
    }
    return *items_;
}

void ItemLoader::MarkLoaded(int32_t fi, int32_t ni) {
    u.cache.FolderData(fi).Loaded = true;
    u.trvFolders.Nodes(ni).setForeColor(u.cache.LoadedFolderColour);
}

void ItemLoader::OfferRows(int32_t fi, int32_t ni) {
    u.grdItems.setRedraw(false);
    Add_100_New_Rows(fi, ni);
    u.grdItems.setRedraw(true);
}

bool ItemLoader::Cache_Selected_Folder(int32_t fi, int32_t ni) {
    ProcGuard g(u.es, kCacheSelectedFolder);
    // Handlers that run inside the loop may touch the records: re-read after events.
    auto rec = [&]() -> FolderRecord& { return u.cache.FolderData(fi); };
    const std::shared_ptr<MailFolder> folder = rec().Folder;
    const std::string name = folder->Name();
    u.status.Display_Cache_Status(name, rec().ItemCount);

    const int32_t first = rec().ItemCount + 1;
    // Fresh collection per pass: the count is read once, here. The last
    // one goes once this one has read its first batch: a binding may share
    // its readers between collections, and they need not start again.
    previousItems_ = std::move(items_);
    ForgetBatch();
    MailItems& items = ItemsOf(folder);
    const int32_t c = items.Count();
    batchLast_ = c;
    // What this pass last wrote into ItemCount: anything else, or another
    // reset count, means a handler reset the record meanwhile (Refresh
    // Current Folder, the end of a cleaning run), and the slots loaded so far
    // are stale.
    int32_t written = first - 1;
    const uint32_t resets = rec().Resets;
    auto startedOver = [&] { return rec().ItemCount != written || rec().Resets != resets; };
    for (int32_t i = first; i <= c; ++i) {
        if (i > rec().Items.UBound()) {
            rec().Items.ReDimPreserve(i);
            u.view.Set_Node_Text(u.trvFolders.Nodes(ni));
        }
        if (!Cache_Current_Item(i, fi)) {
            // Tell the user at the end of the run rather than drop the item silently.
            u.cache.ItemsNotLoaded = true;
            if (onItemTaken) onItemTaken(fi, i);
            continue;
        }
        if (onItemTaken) onItemTaken(fi, i);
        u.host.DoEvents();
        bool stop = u.cache.InterruptLoading;
        if (!stop) {
            ui::TreeNode* s = u.trvFolders.SelectedItem();
            if (s && s->Index() != u.cache.CurrentNodeIndex) {
                u.cache.CurrentNodeIndex = s->Index();
                stop = !u.cache.RecordOf(*s).Loaded;
            }
        }
        if (startedOver()) return false;
        if (!stop && i % kBatch == 0) {
            rec().ItemCount = i;
            written = i;
            OfferRows(fi, ni);
            Show_Load_Progress(false);
            u.status.Display_Cache_Status(name, i);
            // Both let events in: a cleaning run started there may have
            // reset the record, which must then stay reset.
            if (startedOver()) return false;
            stop = u.cache.InterruptLoading;
        }
        if (stop) {
            rec().ItemCount = i;  // item i is in; the next pass starts at i + 1
            return false;
        }
    }
    if (startedOver()) return false;
    // Slots above the store's count were never filled when the folder shrank
    // between passes: they are not counted as loaded.
    const int32_t ub = rec().Items.UBound();
    rec().ItemCount = c >= ub ? ub : std::max(rec().ItemCount, c);
    written = rec().ItemCount;
    OfferRows(fi, ni);
    // Not loaded after all when the record was reset while its last rows
    // were offered: the next pass loads it again.
    if (startedOver()) return false;
    MarkLoaded(fi, ni);
    Show_Load_Progress(false);
    return true;
}

void ItemLoader::ForgetBatch() {
    batchFirst_ = batchEnd_ = 0;
    batchCount_ = 0;
}

const ListedItem* ItemLoader::SummaryOf(int32_t i, const std::shared_ptr<MailFolder>& folder) {
    if (i < batchFirst_ || i >= batchEnd_) {
        // Batches end at the hundreds, where rows are offered.
        const int32_t n = std::max(1, std::min(kBatch - (i - 1) % kBatch, batchLast_ - i + 1));
        batchFirst_ = i;
        batchEnd_ = i + n;
        // A listing that cannot be read fails the batch's items one by one,
        // as reading each of them would. The vector is filled over the last
        // batch, its texts' room kept.
        batchCount_ = 0;
        ItemsOf(folder).SummariesInto(i, n, batch_);
        batchCount_ = batch_.size();
        previousItems_.reset();
    }
    const size_t at = size_t(i - batchFirst_);
    if (at >= batchCount_ || batch_[at].Index != i) return nullptr;
    return &batch_[at];
}

bool ItemLoader::Cache_Current_Item(int32_t i, int32_t fi) {
    ErrorStack& es = u.es;
    const int32_t depth = es.depth();
    ProcGuard g(es, kCacheCurrentItem);
    FolderRecord* r = nullptr;
    try {
        r = &u.cache.FolderData(fi);
        const ListedItem* x = SummaryOf(i, r->Folder);
        if (!x) throw AppError(ErrNo::OutOfRange, "Quillon", "Subscript out of range");
        ItemData& s = r->Items(i);
        if (x->Error) {
            // What could be read stays in the slot, which is empty all the same.
            s.Subject = x->Subject;
            s.Unread = x->Unread;
            s.EntryID = x->EntryID;
            throw *x->Error;
        }
        s.ItemClass = x->Class;
        s.Subject = x->Subject;
        s.ItemDate = ItemDateFor(*x);
        s.Unread = x->Unread;
        s.EntryID = x->EntryID;
        if (s.ItemClass != ItemClassNo::Mail) {
            s.Excerpt = text::FirstChars(x->BodyStart, kExcerptChars);
        } else {
            if (!MAPIUtils) throw AppError(91, "Quillon", "Object variable not set");
            s.Excerpt = x->SenderName;
        }
        return true;
    } catch (const std::exception&) {
        if (r && i >= 1 && i <= r->Items.UBound()) (*r).Items(i).ItemClass = -1;
        // Procedures that failed below us left their names; keep only our own.
        if (es.depth() > depth + 1) es.POP(es.depth() - depth - 1);
        return false;
    }
}

std::optional<ListedItem> ItemLoader::ListedOfSlot(const ItemData& s) {
    // The inverse of Cache_Current_Item: every date the class may take its
    // date from is the slot's (already a date only), the excerpt is the
    // sender or the body's first characters, which stay as they are.
    if (s.ItemClass < 0) return std::nullopt;
    ListedItem l;
    l.Class = s.ItemClass;
    l.Subject = s.Subject.str();
    l.EntryID = s.EntryID.str();
    l.Unread = s.Unread;
    l.ReceivedTime = l.End = l.DueDate = l.DateCompleted = l.LastModificationTime = s.ItemDate;
    if (s.ItemClass == ItemClassNo::Mail) l.SenderName = s.Excerpt.str();
    else l.BodyStart = s.Excerpt.str();
    return l;
}

bool ItemLoader::All_Folders_Cached() {
    ProcGuard g(u.es, kAllFoldersCached);
    for (int i = 1; i <= u.trvFolders.Count(); ++i)
        if (!u.cache.RecordOf(u.trvFolders.Nodes(i)).Loaded) return false;
    return true;
}

bool ItemLoader::Add_100_New_Rows(int32_t fi, int32_t ni) {
    ProcGuard g(u.es, kAdd100NewRows);
    ui::TreeNode* s = u.trvFolders.SelectedItem();
    bool offer;
    if (s && fi == FolderCache::TagIndex(*s)) offer = s->Checked() || u.chkShowAllFolders.Value() == 0;
    else offer = u.chkShowAllFolders.Value() == 1 && u.trvFolders.Nodes(ni).Checked();
    if (offer) u.view.Add_Folder_Rows(fi, "NONE");
    return offer;
}

VbDate ItemLoader::Get_Item_Date(MailItem& item) { return ItemDateFor(item, item.Class()); }

VbDate ItemLoader::ItemDateFor(const ListedItem& item) {
    ProcGuard g(u.es, kGetItemDate);
    const int32_t cls = item.Class;
    VbDate d;
    if (cls == ItemClassNo::Mail ||
        (cls >= ItemClassNo::MeetingRequest && cls <= ItemClassNo::MeetingResponseTentative))
        d = item.ReceivedTime;
    else if (cls == ItemClassNo::Appointment || cls == ItemClassNo::Journal) d = item.End;
    else if (cls == ItemClassNo::Task)
        d = Get_Later_Date(item.LastModificationTime, Get_Later_Date(item.DateCompleted, item.DueDate));
    else d = item.LastModificationTime;
    return DateOnly(d);
}

VbDate ItemLoader::ItemDateFor(MailItem& item, int32_t cls) {
    ProcGuard g(u.es, kGetItemDate);
    VbDate d;
    if (cls == ItemClassNo::Mail ||
        (cls >= ItemClassNo::MeetingRequest && cls <= ItemClassNo::MeetingResponseTentative))
        d = item.ReceivedTime();
    else if (cls == ItemClassNo::Appointment || cls == ItemClassNo::Journal) d = item.End();
    else if (cls == ItemClassNo::Task)
        d = Get_Later_Date(item.LastModificationTime(), Get_Later_Date(item.DateCompleted(), item.DueDate()));
    else d = item.LastModificationTime();
    return DateOnly(d);
}

VbDate ItemLoader::Get_Later_Date(VbDate a, VbDate b) {
    ProcGuard g(u.es, kGetLaterDate);
    if (DateOnly(a) == kNoDate) return b;
    if (DateOnly(b) == kNoDate) return a;
    return a > b ? a : b;
}

bool ItemLoader::Check_Unread(MailItem& item) {
    ProcGuard g(u.es, kCheckUnread);
    try {
        return item.Unread();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quillon
