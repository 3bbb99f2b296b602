#include "cache/ItemLoader.h"

#include <algorithm>

#include "app/frmRemoveItems.h"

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

void ItemLoader::Bind() {}

std::string_view ItemLoader::FirstChars(std::string_view s, size_t n) {
    size_t pos = 0;
    for (size_t count = 0; pos < s.size() && count < n; ++count) {
        ++pos;
        // Continuation bytes belong to the character just started.
        for (int k = 0; k < 3 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80; ++k) ++pos;
    }
    return s.substr(0, pos);
}

void ItemLoader::Cache_Folder_Items() {
    ProcGuard g(w.es(), kCacheFolderItems);
    // The utility object lives for this run only, however it ends.
    struct Release {
        ItemLoader& l;
        explicit Release(ItemLoader& l) : l(l) { ++l.runs_; }
        ~Release() {
            l.MAPIUtils.reset();
            l.ForgetBatch();
            l.items_.reset();
            l.itemsFolder_.reset();
            --l.runs_;
        }
    } release{*this};
    try {
        w.RefreshPending = false;
        w.StopLoading = false;
        w.InterruptLoading = false;
        w.AllFoldersLoaded = false;
        w.ItemsNotLoaded = false;
        MAPIUtils = std::make_unique<MapiUtils>();
        Show_Load_Progress(true);

        while (!w.InterruptLoading && !w.AllFoldersLoaded) {
            ui::TreeNode* s = w.trvFolders.SelectedItem();
            if (s && !Check_Cache_Status(frmRemoveItems::TagIndex(*s), s->Index())) {
                Cache_Selected_Folder(frmRemoveItems::TagIndex(*s), s->Index());
            } else if (ui::TreeNode* n = w.tree.Get_Next_Unloaded_Checked_Node()) {
                Cache_Selected_Folder(frmRemoveItems::TagIndex(*n), n->Index());
            } else {
                // Handlers may remove nodes while events run: re-read the count.
                for (int i = 1; i <= w.trvFolders.Count(); ++i) {
                    ui::TreeNode& node = w.trvFolders.Nodes(i);
                    const int32_t fi = frmRemoveItems::TagIndex(node);
                    if (Check_Cache_Status(fi, node.Index())) continue;
                    if (!Cache_Selected_Folder(fi, node.Index())) break;
                    w.DoEvents();
                }
            }
            if (w.StopLoading) return;
            w.InterruptLoading = false;
            w.AllFoldersLoaded = All_Folders_Cached();
        }
        w.progress.End();
        if (w.ItemsNotLoaded) w.MsgBox("Not all items could be loaded.", ui::vbOKOnly | ui::vbCritical);
        w.sbStatusBar.setPanel(1, "");
        w.sbStatusBar.setPanel(2, "");
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display(kCacheFolderItems);
        w.es().Clear();
        w.grdItems.setRedraw(true);
        w.progress.End();
        g.release();
    }
}

void ItemLoader::Show_Load_Progress(bool recount) {
    int64_t done = 0, total = 0;
    for (int32_t fi = 1; fi <= w.FolderData.UBound(); ++fi) {
        const FolderRecord& r = w.FolderData(fi);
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
    w.progress.Set(done, loadTotal_);
}

bool ItemLoader::Check_Cache_Status(int32_t fi, int32_t ni) {
    ProcGuard g(w.es(), kCheckCacheStatus);
    FolderRecord& r = w.FolderData(fi);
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
                if (w.FolderData(fi).Resets != resets) return Check_Cache_Status(fi, ni);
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
    w.FolderData(fi).Loaded = true;
    w.trvFolders.Nodes(ni).setForeColor(w.LoadedFolderColour);
}

void ItemLoader::OfferRows(int32_t fi, int32_t ni) {
    w.grdItems.setRedraw(false);
    Add_100_New_Rows(fi, ni);
    w.grdItems.setRedraw(true);
}

bool ItemLoader::Cache_Selected_Folder(int32_t fi, int32_t ni) {
    ProcGuard g(w.es(), kCacheSelectedFolder);
    // Handlers that run inside the loop may touch the records: re-read after events.
    auto rec = [&]() -> FolderRecord& { return w.FolderData(fi); };
    const std::shared_ptr<MailFolder> folder = rec().Folder;
    const std::string name = folder->Name();
    w.status.Display_Cache_Status(name, rec().ItemCount);

    const int32_t first = rec().ItemCount + 1;
    // Fresh collection per pass: the count is read once, here.
    items_.reset();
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
            w.tree.Set_Node_Text(w.trvFolders.Nodes(ni));
        }
        if (!Cache_Current_Item(i, fi)) {
            // Tell the user at the end of the run rather than drop the item silently.
            w.ItemsNotLoaded = true;
            if (onItemTaken) onItemTaken(fi, i);
            continue;
        }
        if (onItemTaken) onItemTaken(fi, i);
        w.DoEvents();
        bool stop = w.InterruptLoading;
        if (!stop) {
            ui::TreeNode* s = w.trvFolders.SelectedItem();
            if (s && s->Index() != w.CurrentNodeIndex) {
                w.CurrentNodeIndex = s->Index();
                stop = !w.RecordOf(*s).Loaded;
            }
        }
        if (startedOver()) return false;
        if (!stop && i % kBatch == 0) {
            rec().ItemCount = i;
            written = i;
            OfferRows(fi, ni);
            Show_Load_Progress(false);
            w.status.Display_Cache_Status(name, i);
            // Both let events in: a cleaning run started there may have
            // reset the record, which must then stay reset.
            if (startedOver()) return false;
            stop = w.InterruptLoading;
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
    batch_.clear();
    batchFirst_ = batchEnd_ = 0;
}

const ListedItem* ItemLoader::SummaryOf(int32_t i, const std::shared_ptr<MailFolder>& folder) {
    if (i < batchFirst_ || i >= batchEnd_) {
        // Batches end at the hundreds, where rows are offered.
        const int32_t n = std::max(1, std::min(kBatch - (i - 1) % kBatch, batchLast_ - i + 1));
        batch_.clear();
        batchFirst_ = i;
        batchEnd_ = i + n;
        // A listing that cannot be read fails the batch's items one by one,
        // as reading each of them would.
        batch_ = ItemsOf(folder).Summaries(i, n);
    }
    const size_t at = size_t(i - batchFirst_);
    if (at >= batch_.size() || batch_[at].Index != i) return nullptr;
    return &batch_[at];
}

bool ItemLoader::Cache_Current_Item(int32_t i, int32_t fi) {
    ErrorStack& es = w.es();
    const int32_t depth = es.depth();
    ProcGuard g(es, kCacheCurrentItem);
    FolderRecord* r = nullptr;
    try {
        r = &w.FolderData(fi);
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
            s.Excerpt = FirstChars(x->BodyStart, kExcerptChars);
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

bool ItemLoader::All_Folders_Cached() {
    ProcGuard g(w.es(), kAllFoldersCached);
    for (int i = 1; i <= w.trvFolders.Count(); ++i)
        if (!w.RecordOf(w.trvFolders.Nodes(i)).Loaded) return false;
    return true;
}

bool ItemLoader::Add_100_New_Rows(int32_t fi, int32_t ni) {
    ProcGuard g(w.es(), kAdd100NewRows);
    ui::TreeNode* s = w.trvFolders.SelectedItem();
    bool offer;
    if (s && fi == frmRemoveItems::TagIndex(*s))
        offer = s->Checked() || w.chkShowAllFolders.Value() == 0;
    else
        offer = w.chkShowAllFolders.Value() == 1 && w.trvFolders.Nodes(ni).Checked();
    if (offer) w.gridRows.Add_Folder_Rows(fi, "NONE");
    return offer;
}

VbDate ItemLoader::Get_Item_Date(MailItem& item) { return ItemDateFor(item, item.Class()); }

VbDate ItemLoader::ItemDateFor(const ListedItem& item) {
    ProcGuard g(w.es(), kGetItemDate);
    const int32_t cls = item.Class;
    VbDate d;
    if (cls == ItemClassNo::Mail || (cls >= ItemClassNo::MeetingRequest && cls <= ItemClassNo::MeetingResponseTentative))
        d = item.ReceivedTime;
    else if (cls == ItemClassNo::Appointment || cls == ItemClassNo::Journal)
        d = item.End;
    else if (cls == ItemClassNo::Task)
        d = Get_Later_Date(item.LastModificationTime, Get_Later_Date(item.DateCompleted, item.DueDate));
    else
        d = item.LastModificationTime;
    return DateOnly(d);
}

VbDate ItemLoader::ItemDateFor(MailItem& item, int32_t cls) {
    ProcGuard g(w.es(), kGetItemDate);
    VbDate d;
    if (cls == ItemClassNo::Mail || (cls >= ItemClassNo::MeetingRequest && cls <= ItemClassNo::MeetingResponseTentative))
        d = item.ReceivedTime();
    else if (cls == ItemClassNo::Appointment || cls == ItemClassNo::Journal)
        d = item.End();
    else if (cls == ItemClassNo::Task)
        d = Get_Later_Date(item.LastModificationTime(), Get_Later_Date(item.DateCompleted(), item.DueDate()));
    else
        d = item.LastModificationTime();
    return DateOnly(d);
}

VbDate ItemLoader::Get_Later_Date(VbDate a, VbDate b) {
    ProcGuard g(w.es(), kGetLaterDate);
    if (DateOnly(a) == kNoDate) return b;
    if (DateOnly(b) == kNoDate) return a;
    return a > b ? a : b;
}

bool ItemLoader::Check_Unread(MailItem& item) {
    ProcGuard g(w.es(), kCheckUnread);
    try {
        return item.Unread();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quillon
