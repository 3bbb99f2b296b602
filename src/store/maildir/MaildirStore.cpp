#include "store/maildir/MaildirStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "store/maildir/EarlyCounts.h"
#include "store/maildir/FolderRemover.h"
#include "store/maildir/MaildirKeywords.h"
#include "store/maildir/MaildirMover.h"
#include "store/maildir/MaildirNames.h"
#include "store/maildir/MbsyncRemnant.h"
#include "store/maildir/SummaryReadAhead.h"
#include "store/maildir/SyncToolDetector.h"

namespace quillon::maildir {

namespace {

[[noreturn]] void Fail(const std::string& what, int err) {
    throw AppError(ErrNo::IoFailure, "Maildir", "Maildir error: " + what + ": " + std::strerror(err));
}

[[noreturn]] void Gone(const std::string& what) { throw AppError(ErrNo::NotFound, "Maildir", what); }

std::string Join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

std::string BaseNameOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<MaildirStore> MaildirStore::Open(const std::string& root, std::shared_ptr<SysCalls> sys,
                                                 std::shared_ptr<ItemViewer> viewer, EarlyCounts* early) {
    char* real = realpath(root.c_str(), nullptr);
    if (!real) return {};
    std::shared_ptr<MaildirStore> s(new MaildirStore());
    s->root_ = real;
    free(real);
    s->sys_ = sys ? std::move(sys) : SysCalls::Real();
    s->viewer_ = std::move(viewer);
    s->rootFd_ = UniqueFd(s->sys_->OpenAt(AT_FDCWD, s->root_.c_str(), O_RDONLY | O_DIRECTORY), s->sys_.get());
    struct stat st {};
    if (!s->rootFd_ || fstat(s->rootFd_.get(), &st) != 0) return {};
    s->dev_ = st.st_dev;
    s->topName_ = BaseNameOf(root);
    if (s->topName_.empty() || s->topName_ == "." || s->topName_ == ".." || s->topName_ == "/")
        s->topName_ = BaseNameOf(s->root_);
    s->layout_ = MaildirLayout::Detect(s->rootFd_.get());
    s->RescanFolders();
    if (early) s->TakeEarlyCounts(*early);
    try {
        (void)s->RemoveCopyLeftovers();
    } catch (const std::exception&) {
        // best effort: a leftover in tmp/ harms nobody
    }
    return s;
}

MaildirStore::~MaildirStore() { SyncDirs(); }

SyncTool MaildirStore::KeptInSyncBy() {
    if (!syncTool_) syncTool_ = SyncToolDetector::Detect(root_);
    return *syncTool_;
}

void MaildirStore::RescanFolders() {
    lookFds_.clear();
    spareLookFd_ = UniqueFd();
    changeFds_.clear();
    FolderTree t = MaildirLayout::Scan(rootFd_.get(), layout_, topName_);
    for (auto& [id, n] : t.nodes) {
        auto old = nodes_.find(id);
        if (old == nodes_.end() || old->second.holdsMessages != n.holdsMessages || old->second.dirPath != n.dirPath)
            continue;
        n.listing = std::move(old->second.listing);
        n.counted = std::move(old->second.counted);
        n.countTried = old->second.countTried;
        n.countRank = old->second.countRank;
        nodes_.erase(old);
    }
    if (indexed_)
        for (auto& [id, n] : nodes_)  // folders gone (or changed shape)
            for (const ListedRef f : n.listing.Files()) Unindex(id, f);
    nodes_ = std::move(t.nodes);
    inboxId_ = t.inboxId;
    binId_ = t.binId;
    RestoreKeptParents();
    if (indexed_)
        for (auto& [id, n] : nodes_)
            if (n.holdsMessages) RefreshFolder(id);
}

void MaildirStore::RestoreKeptParents() {
    for (auto it = keptParents_.begin(); it != keptParents_.end();) {
        const std::string& id = *it;
        if (nodes_.count(id)) {  // on disk again, or implied by a folder made since
            it = keptParents_.erase(it);
            continue;
        }
        const size_t dot = id.rfind('.');
        std::string parentId = dot == 0 ? MaildirLayout::kTopId : id.substr(0, dot);
        if (parentId == ".INBOX" && inboxId_ == "." && !Find(parentId)) parentId = inboxId_;  // the INBOX's child
        FolderNode* parent = Find(parentId);
        if (!parent) {  // its own parent went first: it cannot be reached any more
            it = keptParents_.erase(it);
            continue;
        }
        FolderNode& n = nodes_[id];
        n.id = id;
        n.parentId = parentId;
        n.name = MaildirNames::ShownFolderName(id.substr(dot + 1));
        n.dirPath = id;
        parent->children.push_back(id);
        std::sort(parent->children.begin(), parent->children.end(), [&](const std::string& a, const std::string& b) {
            if ((a == inboxId_) != (b == inboxId_)) return a == inboxId_;
            return a < b;
        });
        ++it;  // the set is sorted: a parent comes before its children
    }
}

void MaildirStore::ForgetKeptParents() { keptParents_.clear(); }

FolderNode* MaildirStore::Find(const std::string& id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

FolderNode& MaildirStore::Get(const std::string& id) {
    FolderNode* n = Find(id);
    if (!n) Gone("The folder no longer exists");
    return *n;
}

std::string MaildirStore::FolderDir(const FolderNode& n) const {
    return n.dirPath.empty() ? root_ : root_ + "/" + n.dirPath;
}

std::string MaildirStore::NameInFolder(const ListedRef& f) {
    std::string name;
    name.reserve(std::strlen(f.sub) + 1 + f.file.size());
    name.append(f.sub).append("/").append(f.file);
    return name;
}

int MaildirStore::MessageDirFd(const std::string& folderId) {
    const FolderNode* n = Find(folderId);
    if (!n) {
        errno = ENOENT;
        return -1;
    }
    return DirFdOf(folderId, *n);
}

std::shared_ptr<SummaryReaders> MaildirStore::Readers() {
    std::shared_ptr<SummaryReaders> r = readers_.lock();
    if (!r) {
        r = std::make_shared<SummaryReaders>();
        readers_ = r;
    }
    return r;
}

UniqueFd MaildirStore::DupMessageDirFd(const std::string& folderId) {
    const int fd = MessageDirFd(folderId);
    return UniqueFd(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0), SysCalls::Real().get());
}

UniqueFd MaildirStore::OpenDir(const std::string& rel) {
    UniqueFd cur(sys_->OpenAt(rootFd_.get(), ".", O_RDONLY | O_DIRECTORY), sys_.get());
    size_t start = 0;
    while (cur && start < rel.size()) {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? rel.size() : slash + 1;
        if (part.empty()) continue;
        cur = UniqueFd(sys_->OpenAt(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW), sys_.get());
    }
    return cur;
}

// --- listings and the index --------------------------------------------------

UniqueFd MaildirStore::OpenLookDir(const FolderNode& n) const { return OpenFolderDir(rootFd_.get(), n.dirPath); }

UniqueFd MaildirStore::OpenFolderDir(int rootFd, const std::string& dirPath) {
    // Read-only and outside the seam: a look, never a change. A path too
    // long for one call (a deep nested tree) is opened a piece at a time.
    constexpr size_t kPiece = 2048;
    UniqueFd fd(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), SysCalls::Real().get());
    for (size_t start = 0; fd && start < dirPath.size();) {
        size_t end = dirPath.size();
        if (end - start > kPiece) {
            end = dirPath.rfind('/', start + kPiece);
            if (end == std::string::npos || end <= start) end = dirPath.find('/', start + 1);
            if (end == std::string::npos) end = dirPath.size();
        }
        const std::string piece = dirPath.substr(start, end - start);
        fd = UniqueFd(::openat(fd.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                      SysCalls::Real().get());
        start = end + 1;
    }
    return fd;
}

int MaildirStore::DirFdOf(const std::string& id, const FolderNode& n) {
    auto it = lookFds_.find(id);
    if (it != lookFds_.end()) return it->second.get();
    if (spareLookFd_ && spareLookId_ == id) return spareLookFd_.get();  // one folder's items read in turn
    UniqueFd fd = OpenLookDir(n);
    if (!fd) return -1;
    // A store of thousands of folders must not hold a descriptor for each.
    if (lookFds_.size() >= kMaxLookFds) {
        spareLookFd_ = std::move(fd);
        spareLookId_ = id;
        return spareLookFd_.get();
    }
    return lookFds_.emplace(id, std::move(fd)).first->second.get();
}

int MaildirStore::ChangeDirFd(const std::string& rel) {
    auto it = changeFds_.find(rel);
    if (it != changeFds_.end()) return it->second.get();
    UniqueFd fd = OpenDir(rel);
    if (!fd) return -1;
    return changeFds_.emplace(rel, std::move(fd)).first->second.get();
}

bool MaildirStore::RefreshFolder(const std::string& id) {
    FolderNode& n = Get(id);
    if (!n.holdsMessages) return false;
    if (!n.listing.Valid()) ListCountedBefore(n);
    // The count's names go with it, whether the read takes them or not.
    std::optional<ListingCount> counted;
    counted.swap(n.counted);
    ListedNames dropped;
    if (!n.listing.Refresh(FolderDir(n), dropped, DirFdOf(id, n), claims_.For(id), counted ? &*counted : nullptr))
        return false;
    if (indexed_) {
        for (const ListedRef f : dropped) Unindex(id, f);
        for (const ListedRef f : n.listing.Files()) Index(id, f);
    }
    return true;
}

bool MaildirStore::RefreshIfOld(const std::string& id) {
    FolderNode& n = Get(id);
    if (n.holdsMessages && n.listing.CheckedWithin(kLookNs)) return false;
    return RefreshFolder(id);
}

const ListedNames& MaildirStore::Files(const std::string& folderId) {
    static const ListedNames none;
    RefreshFolder(folderId);
    FolderNode& n = Get(folderId);
    return n.holdsMessages ? n.listing.Files() : none;
}

void MaildirStore::ListCountedBefore(const FolderNode& n) {
    const size_t upTo = n.countRank ? n.countRank - 1 : countOrder_.size();
    while (countListed_ < upTo) {
        const std::string id = countOrder_[countListed_++];
        FolderNode* m = Find(id);
        if (m && m->holdsMessages && !m->listing.Valid()) (void)RefreshFolder(id);
    }
}

size_t MaildirStore::Count(const std::string& folderId) {
    FolderNode& n = Get(folderId);
    if (!n.holdsMessages) return 0;
    if (!n.listing.Valid()) {
        if (!n.countTried) CountUnlisted();
        if (n.counted && MaildirListing::CountStillTrue(DirFdOf(folderId, n), *n.counted)) {
            if (!n.countRank) {
                countOrder_.push_back(folderId);
                n.countRank = countOrder_.size();
            }
            return n.counted->files;
        }
    }
    return Files(folderId).size();
}

void MaildirStore::CountUnlisted() {
    struct Job {
        FolderNode* node;
        int fd;  // a kept descriptor, or -1: the job opens and closes its own
        ListingCount count;
    };
    std::vector<Job> jobs;
    for (auto& [id, n] : nodes_)
        if (n.holdsMessages && !n.listing.Valid() && !n.countTried) {
            // Once only: a folder whose count cannot stand (it keeps
            // changing) is listed instead, not counted at every look.
            n.countTried = true;
            jobs.push_back({&n, lookFds_.size() < kMaxLookFds ? DirFdOf(id, n) : -1, {}});
        }
    if (jobs.empty()) return;
    SideBySide(jobs.size(), CountThreads(jobs.size()), [&](size_t k) {
        Job& j = jobs[k];
        // Nothing may leave a worker: a count that fails is not settled,
        // and the folder is listed when asked for.
        try {
            UniqueFd own;
            if (j.fd < 0) own = OpenLookDir(*j.node);
            const int fd = j.fd >= 0 ? j.fd : own.get();
            if (fd >= 0) j.count = MaildirListing::Count(fd, true);
        } catch (const std::exception&) {
            j.count = {};
        }
    });
    // Only a count a read would repeat stands in for the listing.
    for (Job& j : jobs)
        if (j.count.settled) j.node->counted = std::move(j.count);
}

void MaildirStore::TakeEarlyCounts(EarlyCounts& early) {
    std::optional<EarlyStoreCounts> taken = early.Take(root_);
    struct stat st {};
    if (!taken || fstat(rootFd_.get(), &st) != 0 || st.st_dev != taken->dev || st.st_ino != taken->ino) return;
    for (auto& [id, n] : nodes_) {
        if (!n.holdsMessages || n.listing.Valid() || n.countTried) continue;
        auto it = taken->folders.find(id);
        if (it == taken->folders.end() || it->second.dirPath != n.dirPath) continue;
        // The very directory counted, not one put in its place since.
        const int fd = DirFdOf(id, n);
        struct stat fs {};
        if (fd < 0 || fstat(fd, &fs) != 0 || fs.st_dev != it->second.dev || fs.st_ino != it->second.ino) continue;
        // As CountUnlisted would have left it; Count() still checks that
        // the directories kept the mtimes the count saw.
        n.countTried = true;
        n.counted = std::move(it->second.count);
    }
}

const ListedNames& MaildirStore::FilesForWalk(const std::string& folderId) {
    // Two stats per item were a third of the window thread's loading time.
    FolderNode& n = Get(folderId);
    if (n.holdsMessages && n.listing.CheckedWithin(kLookNs)) return n.listing.Files();
    return Files(folderId);
}

std::string MaildirStore::ReadError(const std::string& folderId) {
    // As of the last look (a count comes first everywhere); a first look if none.
    FolderNode& n = Get(folderId);
    // A count stands for a listing that found no error.
    if (n.holdsMessages && !n.listing.Valid() &&
        !(n.counted && MaildirListing::CountStillTrue(DirFdOf(folderId, n), *n.counted)))
        (void)RefreshFolder(folderId);
    if (!n.readError.empty()) return n.readError;
    if (n.holdsMessages && n.listing.ReadError()) return std::strerror(n.listing.ReadError());
    return {};
}

void MaildirStore::RefreshAll() {
    for (auto& [id, n] : nodes_)
        if (n.holdsMessages) RefreshFolder(id);
}

void MaildirStore::EnsureIndexed() {
    if (indexed_) return;
    RefreshAll();
    index_.clear();
    size_t files = 0;
    for (auto& [id, n] : nodes_)
        if (n.holdsMessages) files += n.listing.Files().size();
    index_.reserve(files + files / 8);  // no rehash while it is built, nor during a run of moves
    for (auto& [id, n] : nodes_)
        if (n.holdsMessages)
            for (const ListedRef f : n.listing.Files()) Index(id, f);
    indexed_ = true;
}

void MaildirStore::Index(const std::string& folderId, const ListedRef& f) {
    auto it = index_.find(f.entryId);
    if (it == index_.end()) it = index_.emplace(std::string(f.entryId), std::vector<ItemLocation>{}).first;
    it->second.push_back({folderId, ListedFile(f)});
}

void MaildirStore::Unindex(const std::string& folderId, const ListedRef& f) {
    if (!indexed_) return;
    auto it = index_.find(f.entryId);
    if (it == index_.end()) return;
    auto& v = it->second;
    auto hit = std::find_if(v.begin(), v.end(),
                            [&](const ItemLocation& l) { return l.folderId == folderId && SameFile(l.file.ref(), f); });
    if (hit != v.end()) v.erase(hit);
    if (v.empty()) index_.erase(it);
}

std::optional<ItemLocation> MaildirStore::Lookup(const std::string& entryId) {
    for (int round = 0; round < 3; ++round) {
        auto it = index_.find(entryId);
        if (it == index_.end()) return std::nullopt;
        ItemLocation c = it->second.back();  // the latest arrival: after a move, the moved file
        if (!RefreshIfOld(c.folderId)) return c;
    }
    auto it = index_.find(entryId);
    if (it == index_.end()) return std::nullopt;
    return it->second.back();
}

ItemLocation MaildirStore::FindItem(const std::string& entryId) {
    EnsureIndexed();
    std::string id = entryId;
    for (int hop = 0; hop < 8; ++hop) {
        auto f = forward_.find(id);
        if (f == forward_.end()) break;
        id = f->second;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (auto loc = Lookup(id)) return *loc;
        if (id != entryId)
            if (auto loc = Lookup(entryId)) return *loc;
        // Only on a miss: folders made since, and stat pairs of the rest. A
        // run of misses while other clients expunge looks at the whole store
        // only after a pause of a few times the last look.
        if (pass == 0) {
            const auto start = std::chrono::steady_clock::now();
            if (start - lastFullLook_ < 4 * fullLookTook_) break;
            RescanFolders();
            RefreshAll();
            lastFullLook_ = std::chrono::steady_clock::now();
            fullLookTook_ = lastFullLook_ - start;
        }
    }
    Gone("The item no longer exists");
}

ItemLocation MaildirStore::Relocate(const ItemLocation& was) {
    FolderNode& n = Get(was.folderId);
    ListedRef hit;
    int count = 0;
    // A read looks again for a listed message it did not see; one more read
    // covers a message the listing had already let go.
    for (int read = 0; read < 2 && count == 0; ++read) {
        n.listing.Invalidate();
        RefreshFolder(was.folderId);
        for (const ListedRef f : n.listing.Files())
            if (f.entryId == was.file.entryId()) hit = f, ++count;
    }
    const std::string id(was.file.entryId());
    if (count == 0) Gone("The item no longer exists: " + id);
    if (count > 1)
        throw AppError(ErrNo::IoFailure, "Maildir", "Several files carry the name " + id + "; none was touched");
    return {was.folderId, ListedFile(hit)};
}

void MaildirStore::ForgetListed(const ItemLocation& loc) {
    Unindex(loc.folderId, loc.file.ref());
    if (!carried_.empty())
        if (auto c = carried_.find(loc.folderId); c != carried_.end()) c->second.Drop(loc.file.file());
    FolderNode* n = Find(loc.folderId);
    if (!n) return;
    long pos = n->listing.Find(loc.file.ref());
    if (pos < 0) {
        n->listing.Invalidate();
        return;
    }
    n->listing.Forget(size_t(pos));
    n->listing.NoteOwnChange();
}

void MaildirStore::Carry(const ItemLocation& moved, ListedItem&& known) {
    const FolderNode* n = Find(moved.folderId);
    // Only a file appended to a listing read before: a listing read later
    // would not tell our file from another put under its name meanwhile.
    if (!n || !n->listing.Valid() || moved.file.inNew() || known.Error) return;
    CarriedItems& c = carried_[moved.folderId];
    if (c.reads != n->listing.Reads()) {
        c = CarriedItems{};
        c.reads = n->listing.Reads();
    }
    std::string file(moved.file.file());
    auto [it, added] = c.byFile.try_emplace(file, c.entries.size());
    if (!added) {
        // A file of that name carried before: this one is what it holds now.
        CarriedItems::Entry& e = c.entries[it->second];
        if (e.taken) --c.taken;
        e.item = std::move(known);
        e.taken = false;
        return;
    }
    c.entries.push_back({std::move(file), std::move(known), false});
}

void MaildirStore::CarriedItems::Drop(std::string_view file) {
    auto it = byFile.find(file);
    if (it == byFile.end()) return;
    Entry& e = entries[it->second];
    MarkTaken(e);
    e.item = ListedItem{};
}

MaildirStore::CarriedItems* MaildirStore::CarriedIn(const std::string& folderId) {
    if (carried_.empty()) return nullptr;
    auto it = carried_.find(folderId);
    if (it == carried_.end()) return nullptr;
    const FolderNode* n = Find(folderId);
    // Read again since: someone else changed the folder, or it may have.
    if (!n || !n->listing.Valid() || n->listing.Reads() != it->second.reads ||
        it->second.taken >= it->second.entries.size()) {
        carried_.erase(it);
        return nullptr;
    }
    return &it->second;
}

void MaildirStore::TakeCarried(CarriedItems& in, CarriedItems::Entry& e, ListedItem& out) {
    ListedItem& k = e.item;
    out.Error.reset();
    out.Class = k.Class;
    out.Subject = std::move(k.Subject);
    out.ReceivedTime = k.ReceivedTime;
    out.End = k.End;
    out.DueDate = k.DueDate;
    out.DateCompleted = k.DateCompleted;
    out.LastModificationTime = k.LastModificationTime;
    out.SenderName = std::move(k.SenderName);
    out.BodyStart = std::move(k.BodyStart);
    out.Size = k.Size;
    in.MarkTaken(e);
    ++carriedTaken_;
}

void MaildirStore::AddListed(const ItemLocation& loc) {
    FolderNode* n = Find(loc.folderId);
    if (!n || !n->listing.Valid()) return;  // read on first use
    n->listing.Append(loc.file.ref());
    n->listing.NoteOwnChange();
    if (indexed_) Index(loc.folderId, loc.file.ref());
}

// --- changes -----------------------------------------------------------------

void MaildirStore::MarkDirty(const std::string& rel) { dirty_.insert(rel); }

void MaildirStore::MaybeSync() {
    if (inBatch_) return;
    if (std::chrono::steady_clock::now() - lastSync_ < std::chrono::milliseconds(200)) return;
    if (!sys_->FromAnyThread()) {
        SyncDirs();
        return;
    }
    // On the sync thread: a run of moves goes on while the disk catches up.
    std::vector<UniqueFd> dirs;
    for (const std::string& rel : dirty_) {
        auto it = changeFds_.find(rel);
        UniqueFd d = it != changeFds_.end() ? std::move(it->second) : OpenDir(rel);
        if (d) dirs.push_back(std::move(d));
    }
    dirty_.clear();
    changeFds_.clear();
    lastSync_ = std::chrono::steady_clock::now();
    if (!syncer_) syncer_ = std::make_unique<DirSyncer>(*sys_);
    syncer_->Sync(std::move(dirs));
}

void MaildirStore::SyncDirs() {
    // What the sync thread has is synced first: after this every change is.
    if (syncer_) syncer_->Drain();
    for (const std::string& rel : dirty_) {
        UniqueFd opened;
        auto it = changeFds_.find(rel);
        const int d = it != changeFds_.end() ? it->second.get() : (opened = OpenDir(rel)).get();
        if (d >= 0) (void)sys_->Fdatasync(d);  // best effort: the change itself is done
    }
    dirty_.clear();
    // The batch ends here: a folder renamed or replaced by another client is
    // opened by its path again.
    changeFds_.clear();
    lastSync_ = std::chrono::steady_clock::now();
}

int MaildirStore::RemoveCopyLeftovers() {
    if (binId_.empty()) return 0;
    const FolderNode* bin = Find(binId_);
    if (!bin || !bin->onDisk) return 0;
    const std::string rel = Join(bin->dirPath, "tmp");
    UniqueFd tmp = OpenDir(rel);
    if (!tmp) return 0;
    // Read the names first: the directory is changed while it is read.
    std::vector<std::string> names;
    {
        const int fd = ::openat(tmp.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!d && fd >= 0) ::close(fd);
        if (!d) return 0;
        MaildirNames::CopyTmpOwner owner;
        while (dirent* e = readdir(d))
            if (MaildirNames::ParseCopyTmpName(e->d_name, owner)) names.emplace_back(e->d_name);
        closedir(d);
    }
    const std::string host = MaildirNames::HostPart();
    const unsigned long long selfStart = MaildirNames::ProcessStart(getpid());
    const time_t now = time(nullptr);
    constexpr time_t kStale = 36 * 3600;  // the Maildir convention for tmp/
    int removed = 0;
    for (const std::string& name : names) {
        MaildirNames::CopyTmpOwner owner;
        if (!MaildirNames::ParseCopyTmpName(name, owner)) continue;
        struct stat st {};
        if (fstatat(tmp.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        bool stale = now - st.st_mtim.tv_sec > kStale && now - st.st_ctim.tv_sec > kStale;
        if (!stale && owner.host == host && selfStart != 0) {
            // Not running: no such process, or another one under its number.
            const bool alive = ::kill(pid_t(owner.pid), 0) == 0 || errno == EPERM;
            stale = !alive || MaildirNames::ProcessStart(owner.pid) != owner.start;
        }
        if (!stale) continue;
        if (sys_->UnlinkAt(tmp.get(), name.c_str(), 0) == 0) ++removed;
    }
    if (removed) (void)sys_->Fdatasync(tmp.get());
    return removed;
}

void MaildirStore::UnlinkItem(ItemLocation& loc) {
    std::string rel;
    for (int attempt = 0;; ++attempt) {
        rel = Join(Get(loc.folderId).dirPath, loc.file.sub());
        const int dir = ChangeDirFd(rel);
        if (dir < 0) Fail("cannot open " + rel, errno);
        const std::string file(loc.file.file());
        if (sys_->UnlinkAt(dir, file.c_str(), 0) == 0) break;
        if (errno != ENOENT) Fail("cannot delete " + file, errno);
        if (attempt + 1 >= kRetries) Gone("The item kept moving: " + std::string(loc.file.entryId()));
        loc = Relocate(loc);
    }
    ForgetListed(loc);
    MarkDirty(rel);
    MaybeSync();
}

std::string MaildirStore::EnsureBin() {
    if (!binId_.empty() && Get(binId_).holdsMessages) return binId_;
    std::string dirName = binId_.empty() ? MaildirLayout::BinDirName(layout_) : Get(binId_).dirPath;
    if (sys_->MkdirAt(rootFd_.get(), dirName.c_str(), 0700) != 0 && errno != EEXIST)
        Fail("cannot create " + dirName, errno);
    UniqueFd d = OpenDir(dirName);
    if (!d) Fail("cannot open " + dirName, errno);
    for (const char* sub : {"tmp", "new", "cur"})  // cur/ last: it makes the folder a mailbox
        if (sys_->MkdirAt(d.get(), sub, 0700) != 0 && errno != EEXIST)
            Fail("cannot create " + dirName + "/" + sub, errno);
    (void)sys_->Fdatasync(d.get());
    (void)sys_->Fdatasync(rootFd_.get());
    RescanFolders();
    if (binId_.empty() || !Get(binId_).holdsMessages) Fail("cannot create the Deleted Items folder", ENOTDIR);
    return binId_;
}

std::string MaildirStore::KeywordFlags(const std::string& fromId, const std::string& toId, const std::string& flags) {
    if (std::none_of(flags.begin(), flags.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return flags;
    UniqueFd from = OpenDir(Get(fromId).dirPath);
    UniqueFd to = OpenDir(Get(toId).dirPath);
    if (!from || !to) {
        // Without both files the letters could name other keywords there.
        std::string kept;
        for (char c : flags)
            if (c < 'a' || c > 'z') kept += c;
        return kept;
    }
    return MaildirKeywords::Translate(*sys_, from.get(), to.get(), flags);
}

void MaildirStore::DeleteItem(ItemLocation& loc, std::string* before, int firstRenameErr) {
    // Up to date first (within a look's interval), so that what our own
    // change takes as known hides next to nothing.
    RefreshIfOld(loc.folderId);
    if (loc.folderId == binId_) {
        UnlinkItem(loc);
        return;
    }
    if (binId_.empty() || !Get(binId_).holdsMessages) {
        // The listed message must still exist before anything is created.
        struct stat st {};
        if (fstatat(MessageDirFd(loc.folderId), NameInFolder(loc).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            loc = Relocate(loc);
    }

    std::string binId = EnsureBin();
    RefreshIfOld(binId);
    std::string binRel = Get(binId).dirPath;
    const std::string curRel = Join(binRel, "cur");
    // Descriptors of this batch: valid until the next sync, which comes last.
    const int cur = ChangeDirFd(curRel);
    if (cur < 0) Fail("cannot open " + curRel, errno);
    MaildirMover mover(*sys_);
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        std::string srcRel = Join(Get(loc.folderId).dirPath, loc.file.sub());
        const int src = ChangeDirFd(srcRel);
        if (src < 0) Fail("cannot open " + srcRel, errno);
        // Into cur/ with the flags it has: never an added T, and without
        // mbsync's UID so that a sync tool sees a new message there.
        const std::string file(loc.file.file());
        const MessageName parsed = MaildirNames::ParseMessageName(file);
        std::string suffix = ":2," + KeywordFlags(loc.folderId, binId, parsed.flags);
        MoveResult r = mover.Rename(src, file, cur, parsed.entryId, suffix, std::exchange(firstRenameErr, -1));
        std::string placed = r.name;
        if (r.status == MoveStatus::SourceGone) {
            loc = Relocate(loc);
            continue;
        }
        bool copied = r.status == MoveStatus::CrossDevice;
        if (copied) {
            UniqueFd binDir = OpenDir(binRel);
            if (!binDir) Fail("cannot open " + binRel, errno);
            if (sys_->MkdirAt(binDir.get(), "tmp", 0700) != 0 && errno != EEXIST) Fail("cannot create tmp", errno);
            UniqueFd tmp = OpenDir(Join(binRel, "tmp"));
            if (!tmp) Fail("cannot open " + Join(binRel, "tmp"), errno);
            placed = mover.Copy(src, file, tmp.get(), cur, parsed.entryId, suffix);
            if (placed.empty()) {
                loc = Relocate(loc);
                continue;
            }
        }
        TakeMoved(loc, binId, srcRel, curRel, parsed.entryId, placed, copied, before);
        return;
    }
    Gone("The item kept moving: " + std::string(loc.file.entryId()));
}

void MaildirStore::TakeMoved(ItemLocation& loc, const std::string& binId, const std::string& srcRel,
                             const std::string& curRel, const std::string& base, const std::string& placed, bool copied,
                             std::string* before) {
    const std::string file(loc.file.file());
    const std::string entryId(loc.file.entryId());
    const std::string placedBase = MaildirNames::ParseMessageName(placed).entryId;
    // A message that held its base name keeps holding it in Deleted Items.
    if (entryId == base && placedBase == base) claims_.Transfer(placedBase, binId);
    std::string named;
    ItemLocation moved{binId, ListedFile(claims_.For(binId)->Name(placedBase, named), "cur", placed)};
    if (moved.file.entryId() != entryId) forward_[entryId] = std::string(moved.file.entryId());
    if (before) *before = Join(srcRel, file);
    MarkDirty(curRel);
    AddListed(moved);
    if (copied) {
        UnlinkItem(loc);  // the source goes last; if this fails the message exists twice, never zero times
    } else {
        ForgetListed(loc);
        MarkDirty(srcRel);
        MaybeSync();
    }
    loc = moved;
}

void MaildirStore::RemoveItem(const std::string& folderId, int32_t index) {
    const auto& files = Files(folderId);
    if (index < 1 || size_t(index) > files.size())
        throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    ItemLocation loc{folderId, ListedFile(files[size_t(index) - 1])};
    UnlinkItem(loc);
}

ItemLocation MaildirStore::ListedIn(const std::string& folderId, const std::string& entryId) {
    // The folder's own table, not the store's index: a first Clean press
    // then costs the folders it changes, not a build over every file.
    FolderNode& n = Get(folderId);
    for (int look = 0; look < 3; ++look) {
        // Looks again only on a miss, reading the folder as it is now: a
        // read may miss a file another client is renaming just then.
        if (look == 0) {
            (void)RefreshIfOld(folderId);
        } else {
            n.listing.Invalidate();
            (void)RefreshFolder(folderId);
        }
        if (!n.holdsMessages) continue;
        if (const auto f = n.listing.FindEntry(entryId)) return {folderId, ListedFile(*f)};
    }
    Gone("The item is no longer in this folder: " + entryId);
}

bool MaildirStore::RootGone() const {
    // Renamed or removed: our descriptor may still be open on it.
    struct stat byFd {
    }, byPath{};
    return fstat(rootFd_.get(), &byFd) != 0 || byFd.st_nlink == 0 || stat(root_.c_str(), &byPath) != 0 ||
           byPath.st_ino != byFd.st_ino || byPath.st_dev != byFd.st_dev;
}

ErrorScope MaildirStore::ScopeOf(const AppError& e, const std::string& folderId) {
    if (RootGone()) return ErrorScope::Store;
    const FolderNode* n = Find(folderId);
    if (!n) return ErrorScope::Folder;
    if (e.Number == ErrNo::NotFound || e.Number == ErrNo::IoFailure) {
        UniqueFd dir = OpenDir(n->dirPath);
        if (!dir && (errno == ENOENT || errno == ENOTDIR)) return ErrorScope::Folder;
    }
    return ErrorScope::Item;
}

void MaildirStore::ChangeItems(const std::string& folderId, ChangeKind kind, std::vector<ItemChange>& batch,
                               BatchHost& host) {
    // The changed directories are synced at the batch's end, not per item,
    // and as before at most every 200 ms (the rest at the next sync or when
    // the store closes): a sync per batch of a hundred cost more than the
    // renames on a slow disk.
    struct Batch {
        MaildirStore& s;
        explicit Batch(MaildirStore& s) : s(s) { s.inBatch_ = true; }
        ~Batch() {
            s.inBatch_ = false;
            s.MaybeSync();
        }
    } scope{*this};
    std::optional<AppError> stop;  // the rest of the batch is not tried
    // A store moved away or unmounted is not changed behind its old path.
    if (RootGone())
        stop = AppError(ErrNo::NotFound, "Maildir", "The mail store is no longer at " + root_, ErrorScope::Store);
    size_t from = 0;
    AheadStop ahead;
    if (!stop && kind == ChangeKind::MoveToDeletedItems) from = MoveAhead(folderId, batch, host, ahead);
    for (size_t i = from; i < batch.size(); ++i) {
        ItemChange& c = batch[i];
        c.Done = false;
        c.NewEntryID.clear();
        c.Error.reset();
        // Each item's question is asked once: MoveAhead asked it for the
        // items it took.
        if (!stop && (i == ahead.cancelledAt || (i >= ahead.asked && host.Cancelled())))
            stop = AppError(ErrNo::Cancelled, "Maildir", "Stopped before this item", ErrorScope::Cancelled);
        if (stop) {
            c.Error = stop;
        } else {
            try {
                ItemLocation loc = ListedIn(folderId, c.EntryID);
                if (kind == ChangeKind::Destroy) {
                    UnlinkItem(loc);
                } else {
                    // The batch's own try counts only for the very file it tried.
                    const bool tried = i == from && ahead.renameErr > 0 && loc.file.file() == ahead.file &&
                                       std::string_view(loc.file.sub()) == ahead.sub;
                    DeleteItem(loc, &c.Before, tried ? ahead.renameErr : -1);
                    if (loc.folderId != folderId) {
                        if (c.Known) Carry(loc, std::move(*c.Known));
                        c.NewEntryID = std::string(loc.file.entryId());
                        c.After = Join(Join(Get(loc.folderId).dirPath, loc.file.sub()), std::string(loc.file.file()));
                    }
                }
                c.Done = true;
            } catch (const AppError& e) {
                AppError scoped(e.Number, e.Source, e.Description, ScopeOf(e, folderId));
                if (scoped.Scope != ErrorScope::Item) stop = scoped;
                c.Error = std::move(scoped);
            }
        }
        host.ItemDone(c, i);
    }
}

size_t MaildirStore::MoveAhead(const std::string& folderId, std::vector<ItemChange>& batch, BatchHost& host,
                               AheadStop& ahead) {
    // Only plain moves out of a folder into an existing Deleted Items; the
    // rest, and anything unexpected, goes its usual way item by item.
    const size_t n = batch.size();
    if (n < 2 || !sys_->FromAnyThread() || folderId == binId_ || binId_.empty()) return 0;
    FolderNode* src = Find(folderId);
    if (!src || !src->holdsMessages || !Get(binId_).holdsMessages) return 0;
    const std::string binId = binId_;
    // One look for the batch: while the renames run, a look would take our
    // own changes for another program's.
    RefreshIfOld(folderId);
    RefreshIfOld(binId);
    if (!src->listing.Valid()) return 0;
    const std::string curRel = Join(Get(binId).dirPath, "cur");
    const int cur = ChangeDirFd(curRel);
    if (cur < 0) return 0;

    struct Prepared {
        ItemLocation loc;
        std::string srcRel, file, base, to;
        int from = -1;
    };
    std::vector<Prepared> prepared(n);
    // Item k as listed, with its rename: false when it is not found or its
    // directory cannot be opened (the usual way looks again).
    const auto prepare = [&](size_t k) {
        Prepared& p = prepared[k];
        const auto f = src->listing.FindEntry(batch[k].EntryID);
        if (!f) return false;
        p.srcRel = Join(src->dirPath, f->sub);
        p.from = ChangeDirFd(p.srcRel);
        if (p.from < 0) return false;
        p.loc = {folderId, ListedFile(*f)};
        p.file = std::string(p.loc.file.file());
        MessageName parsed = MaildirNames::ParseMessageName(p.file);
        try {
            // Into cur/ with the flags it has: never an added T, and without
            // mbsync's UID so that a sync tool sees a new message there.
            p.to = parsed.entryId + ":2," + KeywordFlags(folderId, binId, parsed.flags);
        } catch (const AppError&) {
            return false;  // the usual way reports it
        }
        p.base = std::move(parsed.entryId);
        return true;
    };
    for (ItemChange& c : batch) {
        c.Done = false;
        c.NewEntryID.clear();
        c.Error.reset();
    }
    if (host.Cancelled()) {
        ahead.cancelledAt = 0;
        return 0;
    }
    ahead.asked = 1;
    if (!prepare(0)) return 0;
    // The side thread takes a moment to start: the first few are got ready
    // here, so that the renames need not wait for it.
    const size_t here = std::min(n, kReadyHere);
    size_t first = 1;
    while (first < here && prepare(first)) ++first;
    const bool stoppedHere = first < here;

    // This thread asks and renames, item by item as ever; the side thread
    // gets the next items ready and keeps the books of each renamed one, so
    // that only the renames are between one question and the next. The
    // store's records are the side thread's until it is joined.
    std::atomic<size_t> ready{first}, renamed{0};
    std::atomic<bool> unready{stoppedHere}, over{false}, broken{false};
    std::exception_ptr failed;
    if (!side_) side_ = std::make_unique<SideThread>();
    side_->Start([&] {
        try {
            size_t k = first;
            if (!stoppedHere)
                for (; k < n && prepare(k); ++k) ready.store(k + 1, std::memory_order_release);
            if (k < n) unready.store(true, std::memory_order_release);
            for (k = 0;; ++k) {
                while (renamed.load(std::memory_order_acquire) <= k && !over.load(std::memory_order_acquire)) {
                }
                if (renamed.load(std::memory_order_acquire) <= k) break;
                ItemChange& c = batch[k];
                Prepared& p = prepared[k];
                TakeMoved(p.loc, binId, p.srcRel, curRel, p.base, p.to, false, &c.Before);
                if (p.loc.folderId != folderId) {
                    if (c.Known) Carry(p.loc, std::move(*c.Known));
                    c.NewEntryID = std::string(p.loc.file.entryId());
                    c.After = Join(curRel, std::string(p.loc.file.file()));
                }
                c.Done = true;
                // Freed here, not after the window thread's renames (an
                // assignment would keep the strings' buffers).
                { const Prepared done = std::move(p); }
            }
        } catch (...) {
            failed = std::current_exception();
            broken.store(true, std::memory_order_release);
            unready.store(true, std::memory_order_release);
        }
    });
    struct Joined {
        std::atomic<bool>& over;
        SideThread& side;
        ~Joined() {
            over.store(true, std::memory_order_release);
            side.Join();
        }
    };
    size_t k = 0;
    {
        Joined joined{over, *side_};
        for (;;) {
            const Prepared& p = prepared[k];
            if (sys_->RenameAt2(p.from, p.file.c_str(), cur, p.to.c_str(), RENAME_NOREPLACE) != 0) {
                ahead.renameErr = errno;
                ahead.file = p.file;
                ahead.sub = p.loc.file.sub();
                break;
            }
            renamed.store(++k, std::memory_order_release);
            if (k == n) break;
            while (ready.load(std::memory_order_acquire) <= k && !unready.load(std::memory_order_acquire)) {
            }
            // No more renames once the books cannot follow them.
            if (ready.load(std::memory_order_acquire) <= k || broken.load(std::memory_order_acquire)) break;
            if (host.Cancelled()) {
                ahead.cancelledAt = k;
                break;
            }
            ahead.asked = k + 1;
        }
    }
    if (failed) std::rethrow_exception(failed);
    for (size_t i = 0; i < k; ++i) host.ItemDone(batch[i], i);
    return k;
}

namespace {

struct SplitPath {
    std::string dir, sub, file;
};

// "<folder dir>/<cur|new>/<file>" as a journal holds it; nothing else.
std::optional<SplitPath> SplitItemPath(const std::string& path) {
    const size_t f = path.rfind('/');
    if (f == std::string::npos) return {};
    SplitPath p;
    p.file = path.substr(f + 1);
    const std::string head = path.substr(0, f);
    const size_t s = head.rfind('/');
    p.sub = s == std::string::npos ? head : head.substr(s + 1);
    p.dir = s == std::string::npos ? std::string() : head.substr(0, s);
    if (p.file.empty() || p.file[0] == '.' || (p.sub != "cur" && p.sub != "new")) return {};
    if (!p.dir.empty() && (p.dir.front() == '/' || p.dir.back() == '/')) return {};
    for (size_t start = 0; start <= p.dir.size() && !p.dir.empty();) {
        size_t end = p.dir.find('/', start);
        if (end == std::string::npos) end = p.dir.size();
        const std::string part = p.dir.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part == "cur" || part == "new" || part == "tmp") return {};
        start = end + 1;
    }
    return p;
}

}  // namespace

UniqueFd MaildirStore::MakeFolderDir(const std::string& rel) {
    UniqueFd cur(sys_->OpenAt(rootFd_.get(), ".", O_RDONLY | O_DIRECTORY), sys_.get());
    bool made = false;
    for (size_t start = 0; cur && start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (sys_->MkdirAt(cur.get(), part.c_str(), 0700) == 0) made = true;
        else if (errno != EEXIST) Fail("cannot create " + rel, errno);
        cur = UniqueFd(sys_->OpenAt(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW), sys_.get());
    }
    if (!cur) Fail("cannot open " + rel, errno);
    // cur/ last: it makes the folder a mailbox.
    for (const char* sub : {"tmp", "new", "cur"}) {
        if (sys_->MkdirAt(cur.get(), sub, 0700) == 0) made = true;
        else if (errno != EEXIST) Fail("cannot create " + Join(rel, sub), errno);
    }
    if (made) {
        (void)sys_->Fdatasync(cur.get());
        (void)sys_->Fdatasync(rootFd_.get());
    }
    return cur;
}

void MaildirStore::NotInBin(const ItemRestore& r) {
    // Elsewhere in the store: another client moved it out. Once per undo,
    // every folder as it is now.
    if (!restoreLooked_) {
        restoreLooked_ = true;
        RescanFolders();
        RefreshAll();
    }
    // By its base name: the EntryID it had in Deleted Items stays there.
    const std::string file = !r.After.empty() ? r.After.substr(r.After.rfind('/') + 1) : r.EntryID;
    const std::string base = MaildirNames::ParseMessageName(file).entryId;
    for (auto& [id, n] : nodes_) {
        if (id == binId_ || !n.holdsMessages) continue;
        for (const ListedRef f : n.listing.Files())
            if (MaildirNames::ParseMessageName(std::string(f.file)).entryId == base)
                Gone("another client moved it to \"" + n.name + "\"");
    }
    Gone("it is no longer in Deleted Items (deleted for good)");
}

void MaildirStore::RestoreOne(ItemRestore& r) {
    if (binId_.empty() || !Find(binId_)) Gone("The store has no Deleted Items folder");
    const std::string binRel = Get(binId_).dirPath;
    // Where it is in Deleted Items: the recorded file, else the item by its
    // EntryID there (another client may have changed its flags).
    std::optional<SplitPath> from;
    if (!r.After.empty()) {
        from = SplitItemPath(r.After);
        if (!from || from->dir != binRel)
            throw AppError(ErrNo::BadName, "Maildir", "Not a file of Deleted Items: " + r.After);
        struct stat st {};
        if (fstatat(MessageDirFd(binId_), (from->sub + "/" + from->file).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            from.reset();
    }
    if (!from) {
        try {
            ItemLocation loc = ListedIn(binId_, r.EntryID);
            from = SplitPath{binRel, loc.file.sub(), std::string(loc.file.file())};
        } catch (const AppError&) {
            NotInBin(r);
        }
    }
    std::optional<SplitPath> to;
    if (!r.Before.empty()) {
        to = SplitItemPath(r.Before);
        if (!to) throw AppError(ErrNo::BadName, "Maildir", "Not a message path: " + r.Before);
    } else {
        const FolderNode* n = Find(r.Folder);
        if (!n) Gone("its folder is not known");
        to = SplitPath{n->dirPath, "cur", from->file};
    }
    if (to->dir == binRel) throw AppError(ErrNo::BadName, "Maildir", "it came from Deleted Items");
    UniqueFd folder = MakeFolderDir(to->dir);
    const std::string srcRel = Join(binRel, from->sub), dstRel = Join(to->dir, to->sub);
    const int src = ChangeDirFd(srcRel);
    if (src < 0) Fail("cannot open " + srcRel, errno);
    const int dst = ChangeDirFd(dstRel);
    if (dst < 0) Fail("cannot open " + dstRel, errno);
    const size_t colon = to->file.find(':');
    const std::string base = to->file.substr(0, colon),
                      suffix = colon == std::string::npos ? "" : to->file.substr(colon);
    MaildirMover mover(*sys_);
    MoveResult m = mover.Rename(src, from->file, dst, base, suffix);
    std::string placed = m.name;
    if (m.status == MoveStatus::SourceGone) NotInBin(r);
    if (m.status == MoveStatus::CrossDevice) {
        UniqueFd tmp = OpenDir(Join(to->dir, "tmp"));
        if (!tmp) Fail("cannot open " + Join(to->dir, "tmp"), errno);
        placed = mover.Copy(src, from->file, tmp.get(), dst, base, suffix);
        if (placed.empty()) Gone("it is no longer in Deleted Items");
        if (sys_->UnlinkAt(src, from->file.c_str(), 0) != 0) Fail("cannot remove " + Join(srcRel, from->file), errno);
    }
    MarkDirty(srcRel);
    MarkDirty(dstRel);
    r.Placed = Join(dstRel, placed);
}

void MaildirStore::RestoreItems(std::vector<ItemRestore>& batch) {
    if (RootGone()) {
        for (ItemRestore& r : batch)
            r.Error = AppError(ErrNo::NotFound, "Maildir", "The mail store is no longer at " + root_,
                               ErrorScope::Store);
        return;
    }
    restoreLooked_ = false;
    for (ItemRestore& r : batch) {
        r.Done = false;
        r.Error.reset();
        try {
            RestoreOne(r);
            r.Done = true;
        } catch (const AppError& e) {
            r.Error = e;
        }
    }
    SyncDirs();
    // Folders may have been made again and files came and went: read afresh.
    RescanFolders();
    for (auto& [id, n] : nodes_) n.listing.Invalidate();
    for (auto& [id, n] : nodes_) (void)RefreshFolder(id);
}

void MaildirStore::DropSubscriptions(const std::string& folderId) {
    // Absent (or not a plain file): nothing to do, nothing is made.
    UniqueFd probe(sys_->OpenAt(rootFd_.get(), "subscriptions", O_RDONLY | O_NOFOLLOW), sys_.get());
    struct stat st {};
    if (!probe || fstat(probe.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    probe.Close();

    // Dovecot's own lock: subscriptions.lock, made exclusively, written and
    // renamed over the file. Held by someone else for long: left as it is
    // (Dovecot tolerates a subscription of a folder that is gone).
    UniqueFd lock;
    for (int attempt = 0; attempt < 10 && !lock; ++attempt) {
        lock = UniqueFd(sys_->OpenAt(rootFd_.get(), "subscriptions.lock", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                     st.st_mode & 0666),
                        sys_.get());
        if (!lock && errno != EEXIST) return;
        if (!lock) usleep(20'000);
    }
    if (!lock) return;
    auto giveUp = [&] {
        lock.Close();
        (void)sys_->UnlinkAt(rootFd_.get(), "subscriptions.lock", 0);
    };

    // Read under the lock: what another client changed meanwhile stays.
    std::string text;
    {
        UniqueFd in(sys_->OpenAt(rootFd_.get(), "subscriptions", O_RDONLY | O_NOFOLLOW), sys_.get());
        if (!in || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return giveUp();
        char buf[8192];
        for (ssize_t r; (r = sys_->Read(in.get(), buf, sizeof buf)) != 0;) {
            if (r < 0) return giveUp();
            text.append(buf, size_t(r));
        }
    }
    // Version 2 names a folder by its parts on disk joined by tabs; the
    // older format by the name with the layout's separator.
    const bool v2 = text.compare(0, 4, "V\t2\n") == 0;
    const char sep = layout_ == Layout::MaildirPlusPlus ? '.' : '/';
    std::string name = layout_ == Layout::MaildirPlusPlus ? folderId.substr(1) : folderId;
    if (v2) std::replace(name.begin(), name.end(), sep, '\t');
    const char partSep = v2 ? '\t' : sep;
    std::string kept;
    bool dropped = false;
    size_t lineNo = 0;
    for (size_t pos = 0; pos < text.size(); ++lineNo) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + pos, end - pos);
        pos = end;
        std::string_view bare = line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0));
        const bool match = !(v2 && lineNo == 0) &&
                           (bare == name || (bare.size() > name.size() && bare.compare(0, name.size(), name) == 0 &&
                                             bare[name.size()] == partSep));
        if (match) dropped = true;
        else kept.append(line);
    }
    if (!dropped) return giveUp();
    (void)fchown(lock.get(), st.st_uid, st.st_gid);  // as the file was (only root can change it)
    for (size_t off = 0; off < kept.size();) {
        const ssize_t w = sys_->Write(lock.get(), kept.data() + off, kept.size() - off);
        if (w <= 0) return giveUp();
        off += size_t(w);
    }
    if (sys_->Fsync(lock.get()) != 0 || lock.Close() != 0) return giveUp();
    if (sys_->RenameAt2(rootFd_.get(), "subscriptions.lock", rootFd_.get(), "subscriptions", 0) != 0) return giveUp();
    MarkDirty("");
}

void MaildirStore::RemoveFolder(const std::string& parentId, int32_t index) {
    FolderNode& parent = Get(parentId);
    if (index < 1 || size_t(index) > parent.children.size())
        throw AppError(ErrNo::OutOfRange, "Maildir", "Subscript out of range");
    const std::string id = parent.children[size_t(index) - 1];
    FolderNode& n = Get(id);
    if (id == inboxId_ || id == MaildirLayout::kTopId || n.dirPath.empty())
        throw AppError(ErrNo::IoFailure, "Maildir", "The folder " + n.name + " cannot be removed");
    const std::string name = n.name;

    FolderRemover remover(*sys_, dev_);
    // In a store mbsync keeps, a folder's state stays so that the next sync
    // deletes the server's folder too.
    const bool keepState = KeptInSyncBy() == SyncTool::Mbsync;
    auto removeDir = [&](int parentFd, const std::string& dir) {
        return keepState ? MbsyncRemnant::Strip(remover, *sys_, dev_, parentFd, dir) : remover.Remove(parentFd, dir);
    };
    bool complete = true;
    if (layout_ == Layout::MaildirPlusPlus) {
        // Parents that exist only through this folder stay, with nothing on
        // disk, until they are removed in their turn.
        for (const FolderNode* p = Find(n.parentId); p && p->id != MaildirLayout::kTopId; p = Find(p->parentId))
            if (!p->onDisk) keptParents_.insert(p->id);
        // Folder ".A" is ".A" and ".A.*", never ".AB"; subfolders go first.
        std::vector<std::string> dirs;
        if (DIR* d = opendir(root_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string e_name = e->d_name;
                if (e_name == id ||
                    (e_name.size() > id.size() && e_name.compare(0, id.size(), id) == 0 && e_name[id.size()] == '.'))
                    dirs.push_back(e_name);
            }
            closedir(d);
        }
        std::sort(dirs.rbegin(), dirs.rend());
        for (const std::string& dir : dirs) complete = removeDir(rootFd_.get(), dir) && complete;
        MarkDirty("");
    } else {
        size_t slash = n.dirPath.rfind('/');
        std::string parentRel = slash == std::string::npos ? "" : n.dirPath.substr(0, slash);
        UniqueFd pd = OpenDir(parentRel);
        if (!pd) Fail("cannot open " + parentRel, errno);
        complete = removeDir(pd.get(), n.dirPath.substr(slash + 1));
        MarkDirty(parentRel);
    }
    SyncDirs();
    if (complete) {
        for (auto it = keptParents_.begin(); it != keptParents_.end();)
            it = *it == id || it->compare(0, id.size() + 1, id + ".") == 0 ? keptParents_.erase(it) : std::next(it);
        DropSubscriptions(id);
    }
    RescanFolders();
    if (!complete)
        throw AppError(ErrNo::Incomplete, "Maildir", "The folder " + name + " could not be removed completely");
}

}  // namespace quillon::maildir
