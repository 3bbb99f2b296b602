#include "store/imap/ImapStore.h"
#include "store/maildir/MessageBody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "store/imap/ImapStoreImpl.h"
#include "store/maildir/ContentType.h"
#include "store/maildir/HeaderBlock.h"
#include "store/maildir/ItemSummary.h"
#include "store/maildir/MaildirNames.h"

namespace quillon::imap {

namespace {

constexpr const char* kSource = "IMAP";
constexpr std::string_view kNoLonger = "The item no longer exists";

[[noreturn]] void Gone(const std::string& what) { throw AppError(ErrNo::NotFound, kSource, what); }

bool IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
bool IsSubDelim(unsigned char c) { return std::strchr("!$&'()*+,;=", c) != nullptr && c != 0; }

std::string Header(std::string_view block, std::string_view name) {
    std::string out;
    maildir::HeaderBlock(block).forEach([&](std::string_view n, std::string_view raw) {
        if (!maildir::HeaderBlock::nameIs(n, name)) return true;
        out = maildir::HeaderBlock::unfold(raw);
        return false;
    });
    return out;
}

// A Message-ID as SEARCH HEADER looks for it: the <...> part.
std::string CleanMessageId(const std::string& v) {
    const size_t a = v.find('<'), b = v.find('>', a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return {};
    std::string id = v.substr(a, b - a + 1);
    for (char c : id)
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') return {};
    return id;
}

bool NeedsBody(const std::string& header) {
    const maildir::ContentType t(Header(header, "content-type"));
    return t.is("text/calendar") || t.is("text/vcard") || t.is("text/x-vcard") || t.is("text/directory");
}

CachedSummary Summarize(const FetchedMessage& m, const std::string* whole) {
    const std::string& bytes = whole ? *whole : m.header;
    maildir::ItemSummary s = maildir::ParseSummary(bytes.data(), bytes.size(), m.internalDate);
    CachedSummary c;
    ListedItem& it = c.item;
    it.Class = s.itemClass;
    it.Subject = s.subject;
    it.Unread = !m.seen;
    it.ReceivedTime = LocalFromUtc(s.receivedTime);
    it.End = LocalFromUtc(s.end);
    it.DueDate = LocalFromUtc(s.dueDate);
    it.DateCompleted = LocalFromUtc(s.dateCompleted);
    it.LastModificationTime = LocalFromUtc(s.lastModificationTime);
    it.SenderName = s.hasSender ? s.senderName : std::string();
    it.BodyStart = s.body;
    c.messageId = CleanMessageId(Header(m.header.empty() ? bytes : m.header, "message-id"));
    c.internalDate = m.internalDate;
    c.size = m.size;
    return c;
}

std::vector<UidRange> One(uint32_t uid) { return {UidRange{uid, uid}}; }

// A private file holding `bytes` for the readers that take a file; removed
// when this goes.
class TempMessage {
public:
    explicit TempMessage(const std::string& bytes) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-msg-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw AppError(ErrNo::IoFailure, kSource,
                           std::string("Cannot make a temporary folder: ") + std::strerror(errno));
        dir_ = tmpl;
        path_ = dir_ + "/message.eml";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        for (size_t off = 0; ok && off < bytes.size();) {
            const ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
            if (w <= 0) ok = false;
            else off += size_t(w);
        }
        if (fd >= 0) ::close(fd);
        if (!ok) throw AppError(ErrNo::IoFailure, kSource, "Cannot write the message to a temporary file");
    }
    ~TempMessage() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    TempMessage(const TempMessage&) = delete;
    TempMessage& operator=(const TempMessage&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

}  // namespace

std::string AccountUrl(const ImapAccount& a) {
    const uint16_t p = a.port ? a.port : (a.tls == Tls::Implicit ? 993 : 143);
    std::string user;
    for (const char ch : a.user) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || IsSubDelim(c)) {
            user += ch;
        } else {
            user += '%';
            user += "0123456789ABCDEF"[c >> 4];
            user += "0123456789ABCDEF"[c & 15];
        }
    }
    const bool v6 = a.host.find(':') != std::string::npos;
    return std::string(a.tls == Tls::Implicit ? "imaps://" : "imap://") + user + "@" +
           (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(p);
}

// ---- the store --------------------------------------------------------

namespace {
// A read lost with its connection is asked once more on a new one: reading
// changes nothing on the server, so asking twice is harmless.
template <typename F>
auto ReadOnce(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ConnectionLost&) {
        return f();
    }
}
}  // namespace

ImapStore::ImapStore(const ImapAccount& account, std::shared_ptr<LoginHost> login, std::shared_ptr<ItemViewer> viewer,
                     SessionOptions options)
    : account_(account), login_(std::move(login)), viewer_(std::move(viewer)), options_(options),
      url_(AccountUrl(account)) {}

ImapSession& ImapStore::Session() {
    if (!session_ || session_->IsBroken()) {
        session_.reset();
        session_ = ImapSession::Open(account_, *login_, options_);
    }
    return *session_;
}

ImapNode* ImapStore::Find(const std::string& id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

ImapNode& ImapStore::Get(const std::string& id) {
    ImapNode* n = Find(id);
    if (!n) Gone("The folder no longer exists");
    return *n;
}

void ImapStore::ReadTree() {
    ReadOnce([&] { ReadTreeOnce(); });
}

void ImapStore::ReadTreeOnce() {
    ImapSession& s = Session();
    auto [prefix, nsDelim] = s.PersonalNamespace();
    std::vector<ListedMailbox> boxes = s.List();
    prefix_ = prefix;
    delimiter_ = nsDelim ? nsDelim : '/';
    for (const ListedMailbox& b : boxes)
        if (b.delimiter) {
            if (!nsDelim) delimiter_ = b.delimiter;
            break;
        }
    const bool statusListed = s.Has("LIST-STATUS");

    std::map<std::string, ImapNode> nodes;
    ImapNode& top = nodes[""];
    top.name = url_;
    top.noselect = true;
    // The path below the personal namespace: INBOX.Trash on a server whose
    // namespace is "INBOX." is the top folder Trash.
    const auto below = [&](const std::string& name) -> std::string {
        if (!prefix_.empty() && name.size() > prefix_.size() && name.compare(0, prefix_.size(), prefix_) == 0)
            return name.substr(prefix_.size());
        return name;
    };
    const auto parentOf = [&](const std::string& name) -> std::string {
        const std::string rel = below(name);
        const size_t cut = delimiter_ ? rel.rfind(delimiter_) : std::string::npos;
        if (cut == std::string::npos || cut == 0) return "";
        return name.substr(0, name.size() - rel.size() + cut);
    };
    std::function<void(const std::string&)> ensure;  // a node and its implied parents
    ensure = [&](const std::string& name) {
        if (name.empty() || nodes.count(name)) return;
        const std::string parent = parentOf(name);
        ensure(parent);
        ImapNode& n = nodes[name];
        n.id = name;
        n.parent = parent;
        n.exists = false;
        n.noselect = true;
        const std::string rel = below(name);
        const size_t cut = delimiter_ ? rel.rfind(delimiter_) : std::string::npos;
        n.name = ShownMailboxName(cut == std::string::npos ? rel : rel.substr(cut + 1));
        nodes[parent].children.push_back(name);
    };
    for (const ListedMailbox& b : boxes) {
        if (b.name.empty() || (!prefix_.empty() && b.name == prefix_)) continue;
        ensure(b.name);
        ImapNode& n = nodes[b.name];
        n.exists = true;
        n.noselect = b.noselect;
        if (b.status) n.status = *b.status;
        if (b.trash) n.role = Role::Trash;
        else if (b.sent) n.role = Role::Sent;
    }
    // Counts of servers without LIST-STATUS, one STATUS per mailbox.
    for (auto& [id, n] : nodes)
        if (!id.empty() && !n.noselect && (!statusListed || !n.status.messages)) n.status = s.Status(id);

    inbox_.clear();
    bin_.clear();
    sent_.clear();
    for (auto& [id, n] : nodes)
        if (!id.empty() && below(id) == id && RoleByName(id, delimiter_) == Role::Inbox) inbox_ = id;
    // Roles from SPECIAL-USE, else by name in order of preference.
    const auto pick = [&](Role role) -> std::string {
        for (auto& [id, n] : nodes)
            if (n.role == role && !n.noselect) return id;
        std::string best;
        int bestRank = 1 << 30;
        for (auto& [id, n] : nodes) {
            if (id.empty() || n.noselect || id == inbox_) continue;
            const std::string rel = below(id);
            if (RoleByName(rel, delimiter_) != role) continue;
            const int rank = RoleRank(rel, delimiter_);
            if (rank < bestRank) {
                best = id;
                bestRank = rank;
            }
        }
        return best;
    };
    bin_ = pick(Role::Trash);
    sent_ = pick(Role::Sent);
    for (auto& [id, n] : nodes) n.role = Role::None;
    // The role's folder goes by the role's name; a sibling that really has
    // that name is shown as "<name> (folder)", as in a Maildir store.
    const auto name = [&](const std::string& id, Role role, const char* shown) {
        if (id.empty()) return;
        ImapNode& n = nodes[id];
        n.role = role;
        for (const std::string& sib : nodes[n.parent].children) {
            if (sib == id || nodes[sib].name != shown) continue;
            const auto taken = [&](const std::string& x) {
                for (const std::string& o : nodes[n.parent].children)
                    if (nodes[o].name == x) return true;
                return false;
            };
            std::string other = std::string(shown) + " (folder)";
            for (int k = 2; taken(other); ++k) other = std::string(shown) + " (folder " + std::to_string(k) + ")";
            nodes[sib].name = other;
        }
        n.name = shown;
    };
    name(inbox_, Role::Inbox, "Inbox");
    name(bin_, Role::Trash, "Deleted Items");
    name(sent_, Role::Sent, "Sent Items");
    for (auto& [id, n] : nodes)
        std::sort(n.children.begin(), n.children.end(), [&](const std::string& a, const std::string& b) {
            if ((a == inbox_) != (b == inbox_)) return a == inbox_;
            return a < b;
        });
    // Snapshots of folders gone, or renumbered by the server, are dropped.
    for (auto it = snaps_.begin(); it != snaps_.end();) {
        auto n = nodes.find(it->first);
        const bool keep = n != nodes.end() && !n->second.noselect &&
                          (!n->second.status.uidValidity || *n->second.status.uidValidity == it->second.uidValidity);
        it = keep ? std::next(it) : snaps_.erase(it);
    }
    nodes_ = std::move(nodes);
}

Snapshot& ImapStore::Snap(const std::string& folderId) {
    Snapshot& snap = snaps_[folderId];
    if (snap.taken) return snap;
    ImapNode& n = Get(folderId);
    snap = Snapshot{};
    snap.taken = true;
    if (n.noselect) return snap;
    try {
        ReadOnce([&] {
            ImapSession& s = Session();
            const Selected& sel = s.Select(folderId, true);
            snap.uidValidity = sel.uidValidity;
            snap.uids = sel.exists == 0 ? std::vector<uint32_t>{} : s.SearchUndeleted();
        });
    } catch (const AppError& e) {
        // The store out of reach: asked again next time. The folder refused: read as empty, saying why.
        if (e.Scope == ErrorScope::Store) {
            snaps_.erase(folderId);
            throw;
        }
        snap.readError = e.Description;
    }
    return snap;
}

std::string ImapStore::EntryIdOf(const std::string& folderId, uint32_t uidValidity, uint32_t uid) const {
    return MessageEntryId(url_, MessageRef{folderId, uidValidity, uid});
}

void ImapStore::FetchChunk(const std::string& folderId, Snapshot& snap, size_t position) {
    ReadOnce([&] { FetchChunkOnce(folderId, snap, position); });
}

void ImapStore::FetchChunkOnce(const std::string& folderId, Snapshot& snap, size_t position) {
    // From `position` on, the next UIDs not fetched yet: one chunk for the
    // first look, then 2, 4, 8... up to kFetchRunChunks as a listing reads
    // on, at most kFetchAhead in flight, so the round trips and the server's
    // work overlap ours. Each run ends with the pipeline drained and the
    // calendar items' starts fetched: long runs keep that pause rare.
    const size_t chunks = std::min(kFetchRunChunks, size_t(1) << std::min<size_t>(snap.fetchRuns, 10));
    std::vector<uint32_t> want;
    for (size_t i = position; i < snap.uids.size() && want.size() < kFetchUids * chunks; ++i)
        if (!snap.summaries.count(snap.uids[i])) want.push_back(snap.uids[i]);
    if (want.empty()) return;
    ImapSession& s = Session();
    const Selected& sel = s.Select(folderId, true);
    if (sel.uidValidity != snap.uidValidity)
        throw AppError(ErrNo::IoFailure, kSource,
                       "The folder " + Get(folderId).name + " was renumbered on the server; it is read again",
                       ErrorScope::Folder);
    ++snap.fetchRuns;
    // Kept as each reply ends: after a lost connection the fetch resumes from there.
    // Calendar and contact items are classified on their bytes, as the Maildir reader does.
    // The reading thread only frames the replies: each is parsed and its headers
    // summarized on a worker, a few at a time, and kept in the order sent.
    struct Read {
        bool unreadable = false;
        std::vector<std::pair<uint32_t, CachedSummary>> mail;
        std::vector<FetchedMessage> special;
    };
    std::map<uint32_t, FetchedMessage> special;
    std::deque<std::future<Read>> pending;
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kParseWorkers);
    const auto keepRead = [&](Read& r) {
        for (auto& [uid, c] : r.mail) snap.summaries[uid] = std::move(c);
        for (FetchedMessage& m : r.special) special[m.uid] = std::move(m);
    };
    const auto keepFirst = [&] {
        Read r = pending.front().get();
        pending.pop_front();
        if (r.unreadable) s.Unreadable("UID FETCH");
        keepRead(r);
    };
    try {
        s.FetchPipelinedReplies(ChunkUids(want, kSetBytes, kFetchUids), 0, std::min(chunks, kFetchAhead),
                                [&](FetchReply reply) {
                                    while (pending.size() >= workers) keepFirst();
                                    pending.push_back(std::async(std::launch::async, [reply = std::move(reply)] {
                                        Read r;
                                        std::optional<std::vector<FetchedMessage>> part = ParseFetchReply(reply, true);
                                        if (!part) {
                                            r.unreadable = true;
                                            return r;
                                        }
                                        r.mail.reserve(part->size());
                                        for (FetchedMessage& m : *part) {
                                            CachedSummary c = Summarize(m, nullptr);
                                            if (c.item.Class != ItemClassNo::Mail || m.specialPart ||
                                                NeedsBody(m.header))
                                                r.special.push_back(std::move(m));
                                            else r.mail.emplace_back(m.uid, std::move(c));
                                        }
                                        return r;
                                    }));
                                });
    } catch (const AppError&) {
        // The whole replies read before the break are kept too, so a new
        // connection asks from the broken one on.
        while (!pending.empty()) {
            Read r = pending.front().get();
            pending.pop_front();
            if (r.unreadable) break;
            keepRead(r);
        }
        throw;
    }
    while (!pending.empty()) keepFirst();
    std::vector<uint32_t> specialUids;
    for (const auto& [uid, m] : special) specialUids.push_back(uid);
    s.FetchPipelined(ChunkUids(specialUids, kSetBytes, 50), kStartBytes, kStartsAhead,
                     [&](std::vector<FetchedMessage> part) {
                         for (const FetchedMessage& f : part) {
                             auto h = special.find(f.uid);
                             if (h == special.end()) continue;
                             snap.summaries[f.uid] = Summarize(h->second, &f.bytes);
                         }
                     });
    // What the server no longer has is marked as such.
    for (uint32_t uid : want)
        if (!snap.summaries.count(uid)) {
            CachedSummary c;
            c.item.Error = AppError(ErrNo::NotFound, kSource, "The item no longer exists");
            snap.summaries[uid] = std::move(c);
        }
}

const CachedSummary* ImapStore::Summary(const std::string& folderId, size_t position) {
    Snapshot& snap = Snap(folderId);
    if (position >= snap.uids.size()) return nullptr;
    if (!snap.summaries.count(snap.uids[position])) FetchChunk(folderId, snap, position);
    auto it = snap.summaries.find(snap.uids[position]);
    return it == snap.summaries.end() ? nullptr : &it->second;
}

std::vector<ListedItem> ImapStore::Summaries(const std::string& folderId, int32_t first, int32_t max) {
    Snapshot& snap = Snap(folderId);
    std::vector<ListedItem> out;
    if (first < 1 || max <= 0) return out;
    for (size_t i = size_t(first) - 1; i < snap.uids.size() && out.size() < size_t(max); ++i) {
        const CachedSummary* c = Summary(folderId, i);
        ListedItem it = c ? c->item : ListedItem{};
        it.Index = int32_t(i + 1);
        it.EntryID = EntryIdOf(folderId, snap.uidValidity, snap.uids[i]);
        out.push_back(std::move(it));
    }
    return out;
}

std::string ImapStore::Forwarded(const std::string& entryId) const {
    std::string id = entryId;
    for (int hops = 0; hops < 8; ++hops) {
        auto it = forward_.find(id);
        if (it == forward_.end()) break;
        id = it->second;
    }
    return id;
}

MessageRef ImapStore::Locate(const std::string& entryId) {
    const std::optional<MessageRef> ref = ParseMessageEntryId(url_, Forwarded(entryId));
    if (!ref) Gone("The item no longer exists");
    ImapNode* n = Find(ref->mailbox);
    if (!n || n->noselect) Gone("The item no longer exists");
    const bool there = ReadOnce([&] {
        ImapSession& s = Session();
        const Selected& sel = s.Select(ref->mailbox, true);
        return sel.uidValidity == ref->uidValidity && !s.SearchUids(One(ref->uid)).empty();
    });
    if (!there) Gone("The item no longer exists");
    return *ref;
}

std::string ImapStore::Whole(const MessageRef& ref) {
    std::optional<std::string> bytes = ReadOnce([&]() -> std::optional<std::string> {
        ImapSession& s = Session();
        const Selected& sel = s.Select(ref.mailbox, true);
        if (sel.uidValidity != ref.uidValidity) return std::nullopt;
        return s.FetchWhole(ref.uid);
    });
    if (!bytes) Gone("The item no longer exists");
    return std::move(*bytes);
}

void ImapStore::EnsureBin() {
    if (!bin_.empty()) return;
    const std::string name = prefix_ + "Trash";
    try {
        Session().Create(name);
    } catch (const ConnectionLost&) {
        throw;
    } catch (const AppError&) {
        // made meanwhile by another client: the listing tells
    }
    ReadTree();
    if (bin_.empty())
        throw AppError(ErrNo::IoFailure, kSource, "Cannot make the Deleted Items folder on the server",
                       ErrorScope::Store);
}

// One fetch of what arrived in the bin, not a SEARCH HEADER per message:
// each of those makes the server read every message of the bin.
std::map<std::string, std::deque<uint32_t>> ImapStore::ArrivalsInBin(uint32_t fromUid) {
    std::map<std::string, std::deque<uint32_t>> out;
    ImapSession& s = Session();
    (void)s.Select(bin_, true);
    // `n:*` names the last message even when n is above it: filtered below.
    for (auto& [uid, h] : s.FetchMessageIds({UidRange{std::max<uint32_t>(fromUid, 1), 0}})) {
        if (uid < fromUid) continue;
        std::string mid = CleanMessageId(Header(h, "message-id"));
        if (!mid.empty()) out[std::move(mid)].push_back(uid);  // the map walks UIDs in order
    }
    return out;
}

void ImapStore::Forget(const std::string& folderId, const std::set<uint32_t>& gone) {
    auto it = snaps_.find(folderId);
    if (it == snaps_.end()) return;
    Snapshot& snap = it->second;
    std::erase_if(snap.uids, [&](uint32_t u) { return gone.count(u) > 0; });
    for (uint32_t u : gone) snap.summaries.erase(u);
}

// The folder's listing no longer names its messages: forgotten, so that it
// is read again, and the run stops there.
void ImapStore::Stale(const std::string& folderId, const std::string& how) {
    snaps_.erase(folderId);
    throw AppError(ErrNo::IoFailure, kSource,
                   "The folder " + Get(folderId).name + " was " + how +
                       ": nothing more of it was deleted, and it is read again",
                   ErrorScope::Folder);
}

// A folder deleted and made again by another client may come back under
// the same UIDVALIDITY (Dovecot's often does), its UIDs then
// naming other messages. A few of the set's Message-IDs, as the listing
// had them, are asked again before anything is changed.
void ImapStore::CheckSameMessages(const std::string& folderId, const std::vector<uint32_t>& uids,
                                  const std::map<uint32_t, std::string>& messageIds) {
    std::vector<uint32_t> known;
    for (uint32_t u : uids)
        if (auto m = messageIds.find(u); m != messageIds.end() && !m->second.empty()) known.push_back(u);
    if (known.empty()) return;
    std::vector<uint32_t> sample{known.front(), known[known.size() / 2], known.back()};
    std::sort(sample.begin(), sample.end());
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    for (auto& [u, h] : Session().FetchMessageIds(ChunkUids(sample, SIZE_MAX, SIZE_MAX).front())) {
        const auto m = messageIds.find(u);
        if (m == messageIds.end() || CleanMessageId(Header(h, "message-id")) == m->second) continue;
        Stale(folderId, "replaced on the server by another program since it was read");
    }
}

// One chunk: moved into the bin (or destroyed), new UIDs in `newIds`;
// anything that went wrong in `failed`. Throws ConnectionLost when the
// connection broke, leaving the chunk's fate to Recover.
void ImapStore::ChangeChunk(const std::string& folderId, bool destroy, const std::vector<uint32_t>& uids,
                            const std::map<uint32_t, std::string>& messageIds, std::map<uint32_t, std::string>& newIds,
                            std::map<uint32_t, std::string>& failed) {
    ImapSession& s = Session();
    CheckSameMessages(folderId, uids, messageIds);
    const std::vector<UidRange> set = ChunkUids(uids, SIZE_MAX, SIZE_MAX).front();
    if (destroy) {
        s.StoreDeleted(set);
        s.UidExpunge(set);
        for (uint32_t u : uids) newIds[u] = "";
        return;
    }
    CopyUid cu = s.Has("MOVE") ? s.Move(set, bin_) : s.Copy(set, bin_);
    // A COPYUID read names every copy the server made: a UID it leaves out
    // was expunged by another client meanwhile, not moved. (Without one,
    // nothing can be told: as before, the set counts as moved.)
    const bool told = cu.uidValidity && !cu.newUid.empty();
    if (!s.Has("MOVE")) {
        // Only originals with a copy are removed.
        std::vector<uint32_t> copied;
        for (uint32_t u : uids)
            if (!told || cu.newUid.count(u)) copied.push_back(u);
        const std::vector<UidRange> c = ChunkUids(copied, SIZE_MAX, SIZE_MAX).front();
        s.StoreDeleted(c);
        s.UidExpunge(c);
    }
    const uint32_t binValidity = cu.uidValidity ? cu.uidValidity : Get(bin_).status.uidValidity.value_or(0);
    for (uint32_t u : uids) {
        auto n = cu.newUid.find(u);
        if (n == cu.newUid.end() && told) failed[u] = kNoLonger;
        else newIds[u] = n != cu.newUid.end() && binValidity ? EntryIdOf(bin_, binValidity, n->second) : std::string();
    }
}

void ImapStore::Recover(const std::string& folderId, bool destroy, const std::vector<uint32_t>& uids, uint32_t binNext,
                        uint32_t validity, const std::map<uint32_t, std::string>& messageIds,
                        std::map<uint32_t, std::string>& newIds, std::map<uint32_t, std::string>& failed) {
    ImapSession& s = Session();  // logs in again
    // Made again by another client while we were away: the UIDs are no longer ours.
    if (s.Select(folderId, false).uidValidity != validity)
        throw AppError(ErrNo::IoFailure, kSource, "The folder was renumbered on the server", ErrorScope::Folder);
    const std::vector<UidRange> set = ChunkUids(uids, SIZE_MAX, SIZE_MAX).front();
    const std::vector<uint32_t> stillList = s.SearchUids(set);
    const std::set<uint32_t> still(stillList.begin(), stillList.end());
    std::vector<uint32_t> retry, finish;  // finish: copied already, only the original to remove
    const MailboxStatus binNow = destroy ? MailboxStatus{} : s.Status(bin_);
    const uint32_t binValidity = binNow.uidValidity.value_or(0);
    const bool binGrew = !binNow.uidNext || *binNow.uidNext > binNext;
    // Copies are taken in UID order, one original each: two messages with one
    // Message-ID moved together are two copies, not one found twice.
    std::optional<std::map<std::string, std::deque<uint32_t>>> arrivals;
    const auto findInBin = [&](const std::string& messageId) -> std::optional<uint32_t> {
        if (messageId.empty()) return std::nullopt;
        if (!arrivals) arrivals = ArrivalsInBin(binNext);
        auto it = arrivals->find(messageId);
        if (it == arrivals->end() || it->second.empty()) return std::nullopt;
        const uint32_t uid = it->second.front();
        it->second.pop_front();
        return uid;
    };
    for (uint32_t u : uids) {
        const auto mid = messageIds.find(u);
        const std::string messageId = mid == messageIds.end() ? std::string() : mid->second;
        if (!still.count(u)) {
            if (destroy) {
                newIds[u] = "";
                continue;
            }
            if (const auto nu = findInBin(messageId)) newIds[u] = EntryIdOf(bin_, binValidity, *nu);
            else if (messageId.empty()) newIds[u] = "";  // gone from here; its copy cannot be told apart
            else failed[u] = "The connection was lost; the message left its folder but was not found in Deleted Items";
            continue;
        }
        if (!destroy && !s.Has("MOVE")) {
            if (const auto nu = findInBin(messageId)) {
                newIds[u] = EntryIdOf(bin_, binValidity, *nu);
                finish.push_back(u);
                continue;
            }
            // Without a Message-ID a copy made before the loss cannot be told
            // from another message: copying again might leave two.
            if (messageId.empty() && binGrew) {
                failed[u] =
                    "The connection was lost; whether the message was copied to Deleted Items cannot be told, "
                    "so it was left where it is";
                continue;
            }
        }
        retry.push_back(u);
    }
    (void)s.Select(folderId, false);
    if (s.Current().uidValidity != validity)
        throw AppError(ErrNo::IoFailure, kSource, "The folder was renumbered on the server", ErrorScope::Folder);
    if (!finish.empty()) {
        CheckSameMessages(folderId, finish, messageIds);
        const std::vector<UidRange> f = ChunkUids(finish, SIZE_MAX, SIZE_MAX).front();
        s.StoreDeleted(f);
        s.UidExpunge(f);
    }
    // A permanent delete asks again whatever is still there: the \Deleted it
    // carries now is most likely our own STORE's, and expunging that very
    // UID is what was asked anyway. Left flagged, the message would be out
    // of every listing and reported not deleted.
    if (!retry.empty() && !destroy) {
        // Flagged \Deleted meanwhile by another client: left to it, as before the loss.
        const std::vector<uint32_t> open = s.SearchUids(ChunkUids(retry, SIZE_MAX, SIZE_MAX).front(), true);
        const std::set<uint32_t> openSet(open.begin(), open.end());
        std::erase_if(retry, [&](uint32_t u) {
            if (openSet.count(u)) return false;
            failed[u] =
                "The connection was lost; another program has marked the message as deleted since, so it "
                "was left where it is";
            return true;
        });
    }
    if (!retry.empty()) ChangeChunk(folderId, destroy, retry, messageIds, newIds, failed);
}

void ImapStore::Change(const std::string& folderId, ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host) {
    // EnsureBin lists the tree again: nodes are looked up, never held across it.
    const bool noselect = Get(folderId).noselect;
    Snapshot& snap = Snap(folderId);
    const uint32_t listedValidity = snap.uidValidity;
    size_t reported = 0;
    const auto report = [&](size_t i) { host.ItemDone(batch[i], i); };
    const bool destroy = kind == ChangeKind::Destroy || folderId == bin_;
    // Items of this folder as listed, in the batch's order.
    std::map<uint32_t, size_t> positionOf;
    for (size_t i = 0; i < batch.size(); ++i) {
        const std::optional<MessageRef> ref = ParseMessageEntryId(url_, batch[i].EntryID);
        if (!ref || ref->mailbox != folderId || noselect) {
            batch[i].Error = AppError(ErrNo::NotFound, kSource, "The item is not in this folder");
            continue;
        }
        if (ref->uidValidity != snap.uidValidity) {
            batch[i].Error = AppError(ErrNo::NotFound, kSource, "The item no longer exists");
            continue;
        }
        if (positionOf.count(ref->uid)) {
            batch[i].Error = AppError(ErrNo::NotFound, kSource, "The item is listed twice in the batch");
            continue;
        }
        positionOf[ref->uid] = i;
    }
    const auto renumbered = [&] {
        Stale(folderId, "renumbered on the server since it was read (UIDVALIDITY changed)");
    };
    // The counts lose what went and the bin's own listing gains what came
    // in, when its UIDs are known; also when the run stops half-way.
    const auto countMoved = [&](const std::set<uint32_t>& done) {
        if (ImapNode* n = Find(folderId); n && n->status.messages)
            n->status.messages = *n->status.messages - std::min<uint32_t>(*n->status.messages, uint32_t(done.size()));
        if (destroy || done.empty()) return;
        auto b = snaps_.find(bin_);
        if (b != snaps_.end() && b->second.taken) {
            bool allKnown = true;
            for (uint32_t u : done) {
                const auto ref = ParseMessageEntryId(url_, batch[positionOf[u]].NewEntryID);
                if (ref && ref->uidValidity == b->second.uidValidity) b->second.uids.push_back(ref->uid);
                else allKnown = false;
            }
            std::sort(b->second.uids.begin(), b->second.uids.end());
            b->second.uids.erase(std::unique(b->second.uids.begin(), b->second.uids.end()), b->second.uids.end());
            if (!allKnown) snaps_.erase(b);
        }
        if (ImapNode* bn = Find(bin_); bn && bn->status.messages)
            bn->status.messages = *bn->status.messages + uint32_t(done.size());
    };
    try {
        ImapSession& s = Session();
        if (!s.Has("UIDPLUS") && (destroy || !s.Has("MOVE")))
            throw AppError(ErrNo::IoFailure, kSource,
                           "This server cannot remove single messages (it has no UIDPLUS): deleting here would also "
                           "remove messages other programs marked as deleted, so nothing was deleted",
                           ErrorScope::Folder);
        if (!destroy) EnsureBin();
        ImapSession& s2 = Session();
        const Selected& sel = s2.Select(folderId, false);
        if (sel.uidValidity != listedValidity || !snaps_.count(folderId)) renumbered();
        std::vector<uint32_t> wanted;
        for (const auto& [uid, i] : positionOf) wanted.push_back(uid);
        // A message another client flagged \Deleted since the listing is its
        // to expunge: neither moved (it would reach Trash still flagged) nor
        // expunged by us.
        std::vector<uint32_t> present;
        for (const auto& set : ChunkUids(wanted, kSetBytes, SIZE_MAX)) {
            std::vector<uint32_t> p = s2.SearchUids(set, true);
            present.insert(present.end(), p.begin(), p.end());
        }
        const std::set<uint32_t> presentSet(present.begin(), present.end());
        std::vector<uint32_t> missing;
        for (const auto& [uid, i] : positionOf)
            if (!presentSet.count(uid)) missing.push_back(uid);
        std::set<uint32_t> flagged;
        for (const auto& set : ChunkUids(missing, kSetBytes, SIZE_MAX))
            for (uint32_t u : s2.SearchUids(set)) flagged.insert(u);
        std::set<uint32_t> goneHere;
        for (uint32_t uid : missing) {
            batch[positionOf[uid]].Error =
                flagged.count(uid)
                    ? AppError(ErrNo::NotFound, kSource,
                               "Another program marked the item as deleted; it was left for that program")
                    : AppError(ErrNo::NotFound, kSource, "The item no longer exists");
            goneHere.insert(uid);
        }
        // Message-IDs to find moved messages again after a lost connection.
        std::map<uint32_t, std::string> messageIds;
        if (destroy) {
            // Only to tell the messages apart from others under the same
            // UIDs: what the listing or our own move into the bin saw.
            for (uint32_t u : present) {
                auto c = snap.summaries.find(u);
                if (c != snap.summaries.end() && !c->second.item.Error) messageIds[u] = c->second.messageId;
                else if (auto m = movedIds_.find(EntryIdOf(folderId, listedValidity, u)); m != movedIds_.end())
                    messageIds[u] = m->second;
            }
        } else {
            std::vector<uint32_t> unknown;
            for (uint32_t u : present) {
                auto c = snap.summaries.find(u);
                if (c != snap.summaries.end() && !c->second.item.Error) messageIds[u] = c->second.messageId;
                else unknown.push_back(u);
            }
            for (auto& [u, h] : s2.FetchMessageIds(ChunkUids(unknown, kSetBytes, kFetchUids), kFetchAhead))
                messageIds[u] = CleanMessageId(Header(h, "message-id"));
        }
        // Reported in the batch's order: items before the first one still to do go out now.
        std::vector<size_t> order;
        for (uint32_t u : present) order.push_back(positionOf[u]);
        std::sort(order.begin(), order.end());
        std::vector<uint32_t> todo;
        std::map<size_t, uint32_t> uidAt;
        for (const auto& [uid, i] : positionOf) uidAt[i] = uid;
        for (size_t i : order) todo.push_back(uidAt[i]);
        const auto flushUntil = [&](size_t limit) {
            for (; reported < limit && reported < batch.size(); ++reported)
                if (batch[reported].Done || batch[reported].Error) report(reported);
        };
        std::set<uint32_t> done;
        size_t k = 0;
        const size_t step = destroy ? kFetchUids : kMoveUids;
        while (k < todo.size()) {
            if (host.Cancelled()) {
                for (size_t j = k; j < todo.size(); ++j) {
                    const size_t i = positionOf[todo[j]];
                    batch[i].Error = AppError(ErrNo::Cancelled, kSource, "Cancelled", ErrorScope::Cancelled);
                }
                break;
            }
            // The next chunk: the longest run of batch items from here whose UID set
            // stays short, found by halving (a sort per probe, not per item).
            const auto fits = [&](size_t n) {
                std::vector<uint32_t> sorted(todo.begin() + long(k), todo.begin() + long(k + n));
                std::sort(sorted.begin(), sorted.end());
                return ChunkUids(sorted, kSetBytes, SIZE_MAX).size() <= 1;
            };
            size_t n = std::min(step, todo.size() - k);
            if (!fits(n)) {
                size_t lo = 1, hi = n;  // lo fits, hi does not
                while (hi - lo > 1) {
                    const size_t mid = lo + (hi - lo) / 2;
                    (fits(mid) ? lo : hi) = mid;
                }
                n = lo;
            }
            std::vector<uint32_t> chunk(todo.begin() + long(k), todo.begin() + long(k + n));
            const size_t j = k + n;
            std::sort(chunk.begin(), chunk.end());
            uint32_t binNext = 0;
            if (!destroy) binNext = Session().Status(bin_).uidNext.value_or(0);
            // Another client may have deleted and made the folder again since
            // the last set (or since the checks above): its UIDs would then
            // name other messages. Selected afresh, as a Dovecot session that
            // kept it selected answers for the old folder's messages.
            if (Session().Reselect(folderId, false).uidValidity != listedValidity) renumbered();
            std::map<uint32_t, std::string> newIds, failed;
            try {
                ChangeChunk(folderId, destroy, chunk, messageIds, newIds, failed);
            } catch (const ConnectionLost&) {
                // Recovery only asks before it changes anything, and asks
                // again what it changed: lost too, it starts over once on a
                // new connection rather than leave the set's fate untold.
                try {
                    Recover(folderId, destroy, chunk, binNext, listedValidity, messageIds, newIds, failed);
                } catch (const ConnectionLost&) {
                    newIds.clear();
                    failed.clear();
                    Recover(folderId, destroy, chunk, binNext, listedValidity, messageIds, newIds, failed);
                }
            }
            for (uint32_t u : chunk) {
                const size_t i = positionOf[u];
                if (auto f = failed.find(u); f != failed.end()) {
                    batch[i].Error = AppError(f->second == kNoLonger ? ErrNo::NotFound : ErrNo::IoFailure, kSource,
                                              f->second);
                    if (f->second == kNoLonger) goneHere.insert(u);
                } else if (auto n = newIds.find(u); n != newIds.end()) {
                    batch[i].Done = true;
                    batch[i].NewEntryID = n->second;
                    if (!n->second.empty()) forward_[batch[i].EntryID] = n->second;
                    if (!destroy) {
                        // For the undo journal: the EntryIDs name mailbox,
                        // UIDVALIDITY and UID; the Message-ID finds the
                        // message again when those have changed.
                        const auto mid = messageIds.find(u);
                        batch[i].Before = batch[i].EntryID;
                        if (mid != messageIds.end() && !mid->second.empty()) batch[i].Before += " " + mid->second;
                        batch[i].After = n->second;
                        if (mid != messageIds.end() && !n->second.empty()) movedIds_[n->second] = mid->second;
                    }
                    done.insert(u);
                } else {
                    batch[i].Error = AppError(ErrNo::IoFailure, kSource,
                                              "The server did not say what became of the item");
                }
            }
            k = j;
            flushUntil(k < todo.size() ? positionOf[todo[k]] : batch.size());
        }
        std::set<uint32_t> forget = done;
        forget.insert(goneHere.begin(), goneHere.end());
        Forget(folderId, forget);
        countMoved(done);
        flushUntil(batch.size());
        for (; reported < batch.size(); ++reported) report(reported);
    } catch (const AppError& e) {
        // Done items were reported as they went; the rest get the error.
        for (size_t i = reported; i < batch.size(); ++i) {
            if (!batch[i].Done && !batch[i].Error) batch[i].Error = e;
            report(i);
        }
        std::set<uint32_t> done;
        for (auto& [u, i] : positionOf)
            if (batch[i].Done) done.insert(u);
        Forget(folderId, done);
        countMoved(done);
    }
}

void ImapStore::RestoreItems(std::vector<ItemRestore>& batch) {
    bool reselected = false;
    for (ItemRestore& r : batch) {
        r.Done = false;
        r.Error.reset();
        try {
            // Before: "<old EntryID> <Message-ID>", as the move recorded it.
            const size_t blank = r.Before.find(' ');
            const std::string oldId = r.Before.substr(0, blank);
            const std::string messageId = blank == std::string::npos ? std::string() : r.Before.substr(blank + 1);
            const auto from = ParseMessageEntryId(url_, r.After.empty() ? r.EntryID : r.After);
            const auto to = ParseMessageEntryId(url_, oldId);
            if (!from || !to) throw AppError(ErrNo::BadName, kSource, "not a message of this account");
            if (bin_.empty() || from->mailbox != bin_)
                throw AppError(ErrNo::BadName, kSource, "not a message of Deleted Items");
            if (to->mailbox == bin_) throw AppError(ErrNo::BadName, kSource, "it came from Deleted Items");
            ImapSession& s = Session();
            // Selected afresh once: the bin may have been deleted and made
            // again by another client since this session last looked. (Per
            // item it would cost Dovecot a re-read of the bin each.)
            const Selected& sel = reselected ? s.Select(bin_, false) : s.Reselect(bin_, false);
            reselected = true;
            const uint32_t binValidity = sel.uidValidity;
            std::vector<uint32_t> found;
            // A copy another client flagged \Deleted in the bin is left to it.
            if (sel.uidValidity == from->uidValidity) found = s.SearchUids({UidRange{from->uid, from->uid}}, true);
            // The same UIDVALIDITY does not make it the same bin: the copy's
            // UID must still hold its message.
            if (!found.empty() && !messageId.empty()) {
                const auto ids = s.FetchMessageIds(One(found[0]));
                if (ids.empty() || CleanMessageId(Header(ids.begin()->second, "message-id")) != messageId)
                    found.clear();
            }
            if (found.empty() && !messageId.empty()) found = s.SearchMessageId(messageId, true);
            if (found.size() != 1)
                Gone(found.empty() ? "it is no longer in Deleted Items" : "Deleted Items holds it more than once");
            const std::vector<UidRange> set{UidRange{found[0], found[0]}};
            // A mailbox removed since is made again.
            uint32_t targetNext = 0;
            bool made = false;
            try {
                targetNext = s.Status(to->mailbox).uidNext.value_or(0);
            } catch (const ConnectionLost&) {
                throw;
            } catch (const AppError&) {
                s.Create(to->mailbox);
                made = true;
                (void)s.Select(bin_, false);
            }
            const bool move = s.Has("MOVE");
            CopyUid cu;
            try {
                cu = move ? s.Move(set, to->mailbox) : s.Copy(set, to->mailbox);
                if (!move) {
                    s.StoreDeleted(set);
                    s.UidExpunge(set);
                }
            } catch (const ConnectionLost&) {
                // Done or not on the server: a new connection looks on both sides.
                ImapSession& n = Session();
                // Still our copy only in the same bin and under its Message-ID:
                // what the bin holds under that UID is removed below.
                bool inBin = n.Reselect(bin_, false).uidValidity == binValidity && !n.SearchUids(set).empty();
                if (inBin && !messageId.empty()) {
                    const auto ids = n.FetchMessageIds(set);
                    inBin = !ids.empty() && CleanMessageId(Header(ids.begin()->second, "message-id")) == messageId;
                }
                std::vector<uint32_t> arrived;
                uint32_t validity = 0;
                // Without the folder's next UID from before, what arrived cannot be
                // told from an older message under the same Message-ID.
                if (!messageId.empty() && (targetNext != 0 || made)) {
                    validity = n.Select(to->mailbox, true).uidValidity;
                    for (uint32_t u : n.SearchMessageId(messageId))
                        if (u >= targetNext) arrived.push_back(u);
                }
                if (inBin && (move || arrived.empty()))
                    throw AppError(ErrNo::IoFailure, kSource,
                                   "The connection was lost; the item is still in Deleted Items");
                if (!inBin && arrived.empty() && !messageId.empty())
                    throw AppError(ErrNo::IoFailure, kSource,
                                   "The connection was lost; the item left Deleted Items but was not found in its "
                                   "folder");
                if (inBin) {
                    // Copied back before the loss: only the bin's copy is left to remove.
                    (void)n.Select(bin_, false);
                    n.StoreDeleted(set);
                    n.UidExpunge(set);
                }
                if (!arrived.empty()) r.Placed = EntryIdOf(to->mailbox, validity, arrived.front());
                r.Done = true;
                continue;
            }
            if (auto n = cu.newUid.find(found[0]); n != cu.newUid.end() && cu.uidValidity)
                r.Placed = EntryIdOf(to->mailbox, cu.uidValidity, n->second);
            r.Done = true;
        } catch (const AppError& e) {
            r.Error = e;
        }
    }
    // Both sides changed behind the listings: read again on next use.
    snaps_.clear();
    ReadTree();
}

// ---- the contract's objects -------------------------------------------

namespace {

class ImapMapiObject : public MapiObject {
public:
    explicit ImapMapiObject(std::optional<std::string> sender) : sender_(std::move(sender)) {}
    std::string GetProp(uint32_t tag) override {
        if (tag != PR_SENDER_NAME_A || !sender_)
            throw AppError(ErrNo::NotFound, kSource, "The property is not available");
        return *sender_;
    }

private:
    std::optional<std::string> sender_;
};

class Folder;

class Item : public MailItem {
public:
    Item(std::shared_ptr<ImapStore> store, MessageRef ref, std::optional<CachedSummary> summary)
        : store_(std::move(store)), ref_(std::move(ref)), summary_(std::move(summary)) {}
    int32_t Class() override { return Read().item.Class; }
    std::string Subject() override { return Read().item.Subject; }
    std::string EntryID() override { return MessageEntryId(store_->Url(), ref_); }
    std::string Body() override {
        const CachedSummary& s = Read();
        if (s.item.Class != ItemClassNo::Mail) return s.item.BodyStart;
        TempMessage m(store_->Whole(ref_));
        return maildir::ReadBody(m.path());
    }
    bool Unread() override { return Read().item.Unread; }
    VbDate ReceivedTime() override { return Read().item.ReceivedTime; }
    VbDate End() override { return Read().item.End; }
    VbDate DueDate() override { return Read().item.DueDate; }
    VbDate DateCompleted() override { return Read().item.DateCompleted; }
    VbDate LastModificationTime() override { return Read().item.LastModificationTime; }
    std::shared_ptr<MapiObject> MAPIOBJECT() override {
        const CachedSummary& s = Read();
        return std::make_shared<ImapMapiObject>(s.item.SenderName);
    }
    std::shared_ptr<MailFolder> Parent() override;
    void Delete() override;
    void Display() override {
        ItemViewer* viewer = store_->Viewer();
        if (!viewer) throw AppError(ErrNo::IoFailure, kSource, "No viewer to open the message with");
        TempMessage m(store_->Whole(ref_));
        viewer->ShowMessage(maildir::ReadMessageText(m.path()));
    }

private:
    const CachedSummary& Read() {
        if (!summary_) {
            // Looked up through the folder's listing, which fetches its neighbours too.
            Snapshot& snap = store_->Snap(ref_.mailbox);
            const auto pos = std::find(snap.uids.begin(), snap.uids.end(), ref_.uid);
            const CachedSummary* c = nullptr;
            if (pos != snap.uids.end() && snap.uidValidity == ref_.uidValidity)
                c = store_->Summary(ref_.mailbox, size_t(pos - snap.uids.begin()));
            if (!c) {
                // Not in the listing (a message found by EntryID after a move): fetched alone.
                ImapSession& s = store_->Session();
                (void)s.Select(ref_.mailbox, true);
                for (const FetchedMessage& f : s.FetchSummaries(One(ref_.uid))) {
                    summary_ = Summarize(f, nullptr);
                    if (summary_->item.Class != ItemClassNo::Mail || f.specialPart || NeedsBody(f.header))
                        for (const FetchedMessage& b : s.FetchStarts(One(ref_.uid), ImapStore::kStartBytes))
                            summary_ = Summarize(f, &b.bytes);
                }
            } else {
                summary_ = *c;
            }
            if (!summary_) Gone("The item no longer exists");
        }
        if (summary_->item.Error) throw *summary_->item.Error;
        return *summary_;
    }

    std::shared_ptr<ImapStore> store_;
    MessageRef ref_;
    std::optional<CachedSummary> summary_;
};

class Items : public MailItems {
public:
    Items(std::shared_ptr<ImapStore> store, std::string id) : store_(std::move(store)), id_(std::move(id)) {}
    int32_t Count() override { return int32_t(store_->Snap(id_).uids.size()); }
    std::shared_ptr<MailItem> Item(int32_t index) override {
        Snapshot& snap = store_->Snap(id_);
        if (index < 1 || size_t(index) > snap.uids.size())
            throw AppError(ErrNo::OutOfRange, kSource, "Subscript out of range");
        const uint32_t uid = snap.uids[size_t(index) - 1];
        const uint32_t validity = snap.uidValidity;
        std::optional<CachedSummary> s;
        if (const CachedSummary* c = store_->Summary(id_, size_t(index) - 1)) s = *c;
        return std::make_shared<imap::Item>(store_, MessageRef{id_, validity, uid}, std::move(s));
    }
    void Remove(int32_t index) override {
        Snapshot& snap = store_->Snap(id_);
        if (index < 1 || size_t(index) > snap.uids.size())
            throw AppError(ErrNo::OutOfRange, kSource, "Subscript out of range");
        std::vector<ItemChange> batch(1);
        batch[0].EntryID = store_->EntryIdOf(id_, snap.uidValidity, snap.uids[size_t(index) - 1]);
        struct Quiet : BatchHost {
            bool Cancelled() override { return false; }
            void ItemDone(const ItemChange&, size_t) override {}
        } host;
        store_->Change(id_, ChangeKind::Destroy, batch, host);
        if (batch[0].Error) throw *batch[0].Error;
    }
    std::vector<ListedItem> Summaries(int32_t first, int32_t max) override {
        return store_->Summaries(id_, first, max);
    }
    std::vector<std::string> EntryIDs(int32_t first, int32_t max) override {
        Snapshot& snap = store_->Snap(id_);
        std::vector<std::string> out;
        if (first < 1 || max <= 0) return out;
        for (size_t i = size_t(first) - 1; i < snap.uids.size() && out.size() < size_t(max); ++i)
            out.push_back(store_->EntryIdOf(id_, snap.uidValidity, snap.uids[i]));
        return out;
    }

private:
    std::shared_ptr<ImapStore> store_;
    std::string id_;
};

class Folders : public MailFolders {
public:
    Folders(std::shared_ptr<ImapStore> store, std::string id) : store_(std::move(store)), id_(std::move(id)) {}
    int32_t Count() override { return int32_t(store_->Get(id_).children.size()); }
    std::shared_ptr<MailFolder> Item(int32_t index) override;
    void Remove(int32_t index) override { store_->RemoveFolder(id_, index); }

private:
    std::shared_ptr<ImapStore> store_;
    std::string id_;
};

class Folder : public MailFolder {
public:
    Folder(std::shared_ptr<ImapStore> store, std::string id) : store_(std::move(store)), id_(std::move(id)) {}
    std::string Name() override { return store_->Get(id_).name; }
    std::string EntryID() override { return id_.empty() ? store_->Url() : FolderEntryId(store_->Url(), id_); }
    std::string StoreID() override { return store_->Url(); }
    std::shared_ptr<MailFolders> Folders() override {
        (void)store_->Get(id_);
        return std::make_shared<imap::Folders>(store_, id_);
    }
    std::shared_ptr<MailItems> Items() override {
        (void)store_->Get(id_);
        return std::make_shared<imap::Items>(store_, id_);
    }
    int32_t DefaultItemType() override { return maildir::MaildirNames::DefaultItemType(Name()); }
    std::shared_ptr<MailFolder> Parent() override {
        if (id_.empty()) return {};
        return std::make_shared<Folder>(store_, store_->Get(id_).parent);
    }
    std::string ReadError() override {
        auto& n = store_->Get(id_);
        if (n.noselect) return {};
        return store_->Snap(id_).readError;
    }
    void ChangeItems(ChangeKind kind, std::vector<ItemChange>& batch, BatchHost& host) override {
        store_->Change(id_, kind, batch, host);
    }
    void RestoreItems(std::vector<ItemRestore>& batch) override { store_->RestoreItems(batch); }
    [[nodiscard]] const std::shared_ptr<ImapStore>& store() const { return store_; }

private:
    std::shared_ptr<ImapStore> store_;
    std::string id_;
};

std::shared_ptr<MailFolder> Folders::Item(int32_t index) {
    const ImapNode& n = store_->Get(id_);
    if (index < 1 || size_t(index) > n.children.size())
        throw AppError(ErrNo::OutOfRange, kSource, "Subscript out of range");
    return std::make_shared<Folder>(store_, n.children[size_t(index) - 1]);
}

std::shared_ptr<MailFolder> Item::Parent() {
    (void)store_->Get(ref_.mailbox);
    return std::make_shared<Folder>(store_, ref_.mailbox);
}

void Item::Delete() {
    std::vector<ItemChange> batch(1);
    batch[0].EntryID = EntryID();
    struct Quiet : BatchHost {
        bool Cancelled() override { return false; }
        void ItemDone(const ItemChange&, size_t) override {}
    } host;
    store_->Change(ref_.mailbox, ChangeKind::MoveToDeletedItems, batch, host);
    if (batch[0].Error) throw *batch[0].Error;
    // The item follows the message into Deleted Items.
    if (const auto moved = ParseMessageEntryId(store_->Url(), batch[0].NewEntryID)) {
        ref_ = *moved;
        summary_.reset();
    }
}

std::shared_ptr<ImapStore> StoreOf(const std::shared_ptr<MailFolder>& f) {
    auto* folder = dynamic_cast<Folder*>(f.get());
    if (!folder) throw AppError(ErrNo::IoFailure, kSource, "Not a folder of an IMAP account", ErrorScope::Store);
    return folder->store();
}

}  // namespace

void ImapStore::RemoveFolder(const std::string& parentId, int32_t index) {
    const ImapNode& parent = Get(parentId);
    if (index < 1 || size_t(index) > parent.children.size())
        throw AppError(ErrNo::OutOfRange, kSource, "Subscript out of range");
    const std::string target = parent.children[size_t(index) - 1];
    // Children before their parents: the deepest names first.
    std::vector<std::string> order;
    std::function<void(const std::string&)> walk = [&](const std::string& id) {
        for (const std::string& c : Get(id).children) walk(c);
        order.push_back(id);
    };
    walk(target);
    const auto deleteOne = [&](const std::string& id) {
        ImapSession& s = Session();
        if (s.Current().mailbox == id) (void)s.Select(inbox_.empty() ? "INBOX" : inbox_, true);
        s.Delete(id);
    };
    const auto listed = [&](const std::string& id) {
        const ImapNode* n = Find(id);
        return n && n->exists;
    };
    for (const std::string& id : order) {
        if (!listed(id)) continue;  // only implied by its children's names, or gone already
        // A \Noselect name kept for its children (Dovecot's Maildir++ lists
        // one) may go with the last of them: a refused DELETE of it is
        // judged by the listing after.
        const bool placeholder = Get(id).noselect;
        try {
            try {
                deleteOne(id);
            } catch (const ConnectionLost&) {
                // The DELETE may have been done before the loss: asked again only when still listed.
                ReadTree();
                if (listed(id)) deleteOne(id);
            }
        } catch (const ConnectionLost&) {
            throw;
        } catch (const AppError&) {
            if (!placeholder) {
                // What went is out of the tree before the error is told.
                try {
                    ReadTree();
                } catch (const AppError&) {
                }
                throw;
            }
        }
        snaps_.erase(id);
    }
    ReadTree();
    if (listed(target) && !Get(target).noselect)
        throw AppError(ErrNo::IoFailure, kSource, "The server kept the folder " + Get(target).name);
}

std::shared_ptr<MailFolder> OpenImapStoreWith(const ImapAccount& account, std::shared_ptr<LoginHost> login,
                                              std::shared_ptr<ItemViewer> viewer, SessionOptions options) {
    if (!login) throw AppError(ErrNo::IoFailure, kSource, "No way to log in", ErrorScope::Store);
    auto store = std::make_shared<ImapStore>(account, std::move(login), std::move(viewer), options);
    store->ReadTree();
    return std::make_shared<Folder>(store, "");
}

std::shared_ptr<MailFolder> OpenImapStore(const ImapAccount& account, std::shared_ptr<LoginHost> login,
                                          std::shared_ptr<ItemViewer> viewer) {
    return OpenImapStoreWith(account, std::move(login), std::move(viewer), SessionOptions{});
}

bool IsImapFolder(const std::shared_ptr<MailFolder>& folder) { return dynamic_cast<Folder*>(folder.get()) != nullptr; }

std::shared_ptr<MailFolder> ImapDefaultFolder(const std::shared_ptr<MailFolder>& top, int32_t kind) {
    const std::shared_ptr<ImapStore> store = StoreOf(top);
    const std::string& id = kind == 3   ? store->BinId()
                            : kind == 5 ? store->SentId()
                            : kind == 6 ? store->InboxId()
                                        : "";
    if (id.empty()) return {};
    return std::make_shared<Folder>(store, id);
}

std::shared_ptr<MailItem> ImapItemFromID(const std::shared_ptr<MailFolder>& top, const std::string& entryId) {
    const std::shared_ptr<ImapStore> store = StoreOf(top);
    MessageRef ref = store->Locate(entryId);
    return std::make_shared<Item>(store, std::move(ref), std::nullopt);
}

}  // namespace quillon::imap
