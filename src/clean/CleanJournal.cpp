#include "clean/CleanJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace quillon {

std::function<void(const CleanJournal&)> CleanJournal::AfterBatch;

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "Quillon clean journal 1";
constexpr const char* kPrefix = "clean-";
constexpr const char* kSuffix = ".journal";

[[noreturn]] void Fail(const std::string& what, int err) {
    throw AppError(ErrNo::IoFailure, "Quillon",
                   "The undo journal cannot be written (" + what + ": " + std::strerror(err) + ")");
}

// Tabs, line breaks and backslashes inside a field.
void AppendEscaped(std::string& r, std::string_view s) {
    // Names and paths hardly ever hold one: the plain stretches go in whole.
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        r.append(s.data() + from, i - from);
        r += '\\';
        r += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        from = i + 1;
    }
    r.append(s.data() + from, s.size() - from);
}

std::string Unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char n = s[++i];
        r += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return r;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        f.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

// One line onto `out`; the fields are not copied (a run writes two lines an item).
void AppendLine(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view f : fields) {
        if (!first) out += '\t';
        first = false;
        AppendEscaped(out, f);
    }
    out += '\n';
}

std::string Line(std::initializer_list<std::string_view> fields) {
    std::string s;
    AppendLine(s, fields);
    return s;
}

std::vector<fs::path> Journals(const std::string& dir) {
    std::vector<fs::path> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(kPrefix, 0) == 0 && n.size() > std::strlen(kSuffix) &&
            n.compare(n.size() - std::strlen(kSuffix), std::string::npos, kSuffix) == 0 && e.is_regular_file(ec) &&
            !e.is_symlink(ec))
            v.push_back(e.path());
    }
    // The names begin with the time: their order is the runs' order.
    std::sort(v.begin(), v.end());
    return v;
}

// mkdir -p, private to the user.
void MakeDirs(const std::string& dir) {
    std::string sofar;
    for (size_t start = 0; start <= dir.size();) {
        size_t slash = dir.find('/', start);
        if (slash == std::string::npos) slash = dir.size();
        sofar = dir.substr(0, slash);
        start = slash + 1;
        if (sofar.empty()) continue;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) Fail(sofar, errno);
    }
}

}  // namespace

std::string CleanJournal::Directory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/Quillon";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.local/state/Quillon";
}

// What the caller hands over: the items' fields as they are, each as its
// length and bytes, or a batch's outcomes as the store gave them; the
// writer makes the lines.
struct CleanJournal::Job {
    enum class Kind : uint8_t { Intents, Outcomes, NotMoved, End, Sync };
    Kind kind = Kind::Sync;
    std::string store, folder;
    std::string data;
    bool sync = false;
    std::vector<ItemChange> changes;  // Outcomes
};

namespace {

void Pack(std::string& d, std::string_view f) {
    const auto n = uint32_t(f.size());
    d.append(reinterpret_cast<const char*>(&n), sizeof n);
    d.append(f);
}

std::string_view Unpack(std::string_view& d) {
    uint32_t n = 0;
    std::memcpy(&n, d.data(), sizeof n);
    const std::string_view f = d.substr(sizeof n, n);
    d.remove_prefix(sizeof n + n);
    return f;
}

ssize_t SysWrite(int fd, const void* p, size_t n) {
    return CleanJournal::io.write ? CleanJournal::io.write(fd, p, n) : ::write(fd, p, n);
}

int SysSync(int fd) { return CleanJournal::io.fdatasync ? CleanJournal::io.fdatasync(fd) : ::fdatasync(fd); }

}  // namespace

CleanJournal::Io CleanJournal::io;

// Takes the jobs in the order they were handed over, as many as are waiting
// at once: one write, and one sync when any of them asks for it.
class CleanJournal::Writer {
public:
    explicit Writer(std::string dir) : dir_(std::move(dir)), thread_([this] { Run(); }) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // What was handed over is written first.
    ~Writer() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    uint64_t Hand(Job job) {
        uint64_t seq = 0;
        {
            std::lock_guard<std::mutex> l(m_);
            queue_.push_back(std::move(job));
            seq = ++handed_;
        }
        wake_.notify_one();
        return seq;
    }

    void WaitDurable(uint64_t seq) {
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [&] { return durable_ >= seq || error_; });
        if (durable_ < seq) throw *error_;
    }

    // Until every job handed over was written (or failed); the file's name
    // and how much of it is on disk.
    std::pair<std::string, size_t> CatchUp() {
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [&] { return written_ >= handed_; });
        return {path_, durableBytes_};
    }

    [[nodiscard]] bool Failed() {
        std::lock_guard<std::mutex> l(m_);
        return error_.has_value();
    }

private:
    void Run() {
        std::deque<Job> jobs;
        std::string text, rest;
        uint64_t taken = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m_);
                wake_.wait(l, [&] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) return;
                jobs.swap(queue_);
            }
            // The sync goes exactly where it was asked for (after the last job
            // asking), not later: what is on disk at each point is the same
            // however many jobs were waiting.
            size_t syncAfter = 0;  // jobs up to the sync
            for (size_t i = 0; i < jobs.size(); ++i)
                if (jobs[i].sync) syncAfter = i + 1;
            text.clear();
            rest.clear();
            for (size_t i = 0; i < jobs.size(); ++i) Format(jobs[i], i < syncAfter ? text : rest);
            const uint64_t syncing = taken + syncAfter;
            taken += jobs.size();
            jobs.clear();
            std::optional<AppError> err;
            bool synced = false;
            if (!failed_) {
                try {
                    Write(text);
                    if (syncAfter > 0) {
                        Sync();
                        synced = true;
                    }
                    Write(rest);
                } catch (const AppError& e) {
                    err = e;
                    failed_ = true;
                } catch (const std::exception& e) {
                    err = AppError(ErrNo::IoFailure, "Quillon",
                                   std::string("The undo journal cannot be written (") + e.what() + ")");
                    failed_ = true;
                }
            }
            {
                std::lock_guard<std::mutex> l(m_);
                written_ = taken;
                if (synced) durable_ = syncing;
                if (err) error_ = std::move(err);
                path_ = file_;
                durableBytes_ = synced_;
            }
            done_.notify_all();
        }
    }

    static void Format(const Job& j, std::string& out) {
        std::string_view d = j.data;
        switch (j.kind) {
            case Job::Kind::Intents:
            case Job::Kind::NotMoved:
                while (!d.empty())
                    AppendLine(out, {j.kind == Job::Kind::Intents ? "I" : "N", j.store, j.folder, Unpack(d)});
                break;
            case Job::Kind::Outcomes:
                for (const ItemChange& c : j.changes) {
                    if (c.Done) AppendLine(out, {"M", j.store, j.folder, c.EntryID, c.NewEntryID, c.Before, c.After});
                    else AppendLine(out, {"N", j.store, j.folder, c.EntryID});
                }
                break;
            case Job::Kind::End: out += "E\n"; break;
            case Job::Kind::Sync: break;
        }
    }

    void Open() {
        if (dir_.empty()) Fail("no HOME", ENOENT);
        MakeDirs(dir_);
        timeval tv{};
        gettimeofday(&tv, nullptr);
        tm t{};
        gmtime_r(&tv.tv_sec, &t);
        char name[96];
        std::snprintf(name, sizeof name, "%s%04d%02d%02d-%02d%02d%02d-%06ld-%d%s", kPrefix, t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, long(tv.tv_usec), int(getpid()), kSuffix);
        const std::string path = dir_ + "/" + name;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) Fail(path, errno);
        file_ = path;
        tm local{};
        localtime_r(&tv.tv_sec, &local);
        char started[32];
        std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
        const std::string head = std::string(kHeader) + "\n" + Line({"R", started});
        if (SysWrite(fd_, head.data(), head.size()) != ssize_t(head.size())) Fail(file_, errno);
        bytes_ = head.size();
        // The new name must survive a crash as well as what it holds.
        const int d = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            (void)::fsync(d);
            ::close(d);
        }
    }

    void Write(const std::string& text) {
        if (fd_ < 0) {
            // A sync asked of a run that has written nothing makes no file.
            if (text.empty()) return;
            Open();
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t w = SysWrite(fd_, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) Fail(file_, w < 0 ? errno : ENOSPC);
            done += size_t(w);
            bytes_ += size_t(w);
        }
    }

    void Sync() {
        if (fd_ < 0 || synced_ == bytes_) return;
        if (SysSync(fd_) != 0) Fail(file_, errno);
        synced_ = bytes_;
    }

    const std::string dir_;
    // The writer's own.
    int fd_ = -1;
    std::string file_;
    size_t bytes_ = 0, synced_ = 0;
    bool failed_ = false;
    // Shared, under m_.
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::deque<Job> queue_;
    bool stop_ = false;
    uint64_t handed_ = 0, written_ = 0, durable_ = 0;
    std::optional<AppError> error_;
    std::string path_;
    size_t durableBytes_ = 0;
    std::thread thread_;  // last: started once the rest is there
};

CleanJournal::WrittenFile& CleanJournal::Written() {
    static WrittenFile w;
    return w;
}

CleanJournal::CleanJournal() = default;
CleanJournal::~CleanJournal() = default;

void CleanJournal::Start() {
    if (w_) return;
    try {
        w_ = std::make_unique<Writer>(Directory());
    } catch (const std::system_error& e) {
        // No thread to write with: as a journal that cannot be written.
        throw AppError(ErrNo::IoFailure, "Quillon",
                       std::string("The undo journal cannot be written (") + e.what() + ")");
    }
}

uint64_t CleanJournal::Hand(Job job) {
    Start();
    unsynced_ = !job.sync;
    handed_ = w_->Hand(std::move(job));
    return handed_;
}

void CleanJournal::Wait(uint64_t seq) {
    if (seq > 0) w_->WaitDurable(seq);
}

void CleanJournal::CatchUp() const {
    if (!w_) return;
    std::tie(path_, durable_) = w_->CatchUp();
}

const std::string& CleanJournal::Path() const {
    CatchUp();
    return path_;
}

size_t CleanJournal::Durable() const {
    CatchUp();
    return durable_;
}

uint64_t CleanJournal::AheadGroup::Take(std::string_view id) {
    size_t i = next;
    if (i >= order.size() || order[i].id != id) {
        const auto it = at.find(id);
        if (it == at.end()) return 0;
        i = it->second;
    }
    Written& w = order[i];
    if (w.taken) return 0;
    w.taken = true;
    --open;
    while (next < order.size() && order[next].taken) ++next;
    return w.job;
}

bool CleanJournal::AheadGroup::Add(std::string id, uint64_t job) {
    if (const auto it = at.find(id); it != at.end() && !order[it->second].taken) return false;
    order.push_back({std::move(id), job, false});
    at.insert_or_assign(std::string_view(order.back().id), order.size() - 1);
    ++open;
    return true;
}

CleanJournal::AheadGroup& CleanJournal::GroupOf(const std::string& store, const std::string& folder) {
    // A walk asks for its own folder batch after batch: the newest first.
    for (auto g = ahead_.rbegin(); g != ahead_.rend(); ++g)
        if (g->store == store && g->folder == folder) return *g;
    ahead_.push_back({store, folder, {}, {}, 0, 0});
    return ahead_.back();
}

void CleanJournal::Intent(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch,
                          const std::function<std::vector<std::string>()>& ahead) {
    AheadGroup& g = GroupOf(store, folder);
    Job job{Job::Kind::Intents, store, folder, {}, true, {}};
    uint64_t need = 0;  // the last job that wrote one of the batch's intents
    bool fresh = false;
    for (const ItemChange& c : batch) {
        if (const uint64_t wrote = g.Take(c.EntryID)) {
            need = std::max(need, wrote);
        } else {
            Pack(job.data, c.EntryID);
            fresh = true;
        }
    }
    if (fresh) {
        Start();  // before any item is taken as written ahead
        const uint64_t seq = handed_ + 1;
        if (ahead) {
            for (std::string& id : ahead())
                if (g.Add(std::move(id), seq)) Pack(job.data, g.order.back().id);
        }
        need = Hand(std::move(job));
    }
    // Every item written ahead: normally on disk long since.
    Wait(need);
}

void CleanJournal::WriteAhead(const std::string& store, const std::string& folder,
                              const std::function<std::vector<std::string>()>& ahead) {
    AheadGroup& g = GroupOf(store, folder);
    Job job{Job::Kind::Intents, store, folder, {}, true, {}};
    Start();
    const uint64_t seq = handed_ + 1;
    for (std::string& id : ahead())
        if (g.Add(std::move(id), seq)) Pack(job.data, g.order.back().id);
    if (job.data.empty()) return;
    Hand(std::move(job));
    syncOutcome_ = true;
}

size_t CleanJournal::OpenAhead(const std::string& store, const std::string& folder) {
    return GroupOf(store, folder).open;
}

void CleanJournal::Outcome(const std::string& store, const std::string& folder, std::vector<ItemChange> batch) {
    bool all = true, any = false;
    for (const ItemChange& c : batch) {
        all = all && c.Done;
        any = any || c.Done;
    }
    // Lines made and the batch freed by the writer, not by the walk.
    Job job{Job::Kind::Outcomes, store, folder, {}, false, std::move(batch)};
    job.sync = !movesSynced_ || !all || syncOutcome_;
    syncOutcome_ = false;
    Hand(std::move(job));
    movesSynced_ = movesSynced_ || any;
    if (AfterBatch) AfterBatch(*this);
}

void CleanJournal::Settle() {
    if (w_ && unsynced_) Hand(Job{Job::Kind::Sync, {}, {}, {}, true, {}});
}

void CleanJournal::End() {
    if (!w_) return;
    // Written ahead and never asked of the store: not moved.
    for (AheadGroup& g : ahead_) {
        Job job{Job::Kind::NotMoved, g.store, g.folder, {}, false, {}};
        for (const AheadGroup::Written& w : g.order)
            if (!w.taken) Pack(job.data, w.id);
        if (!job.data.empty()) Hand(std::move(job));
    }
    ahead_.clear();
    Hand(Job{Job::Kind::End, {}, {}, {}, true, {}});
    // A failed end line is not reported: what the file holds is true without it.
    const std::string made = w_->CatchUp().first;
    const bool whole = !w_->Failed();
    w_.reset();
    if (made.empty()) return;
    // What the file says is known: LastUndoable need not read it again
    // while it stays as written.
    struct stat st {};
    if (whole && ::stat(made.c_str(), &st) == 0) Written() = {made, st.st_size, st.st_mtim, movesSynced_};
    std::vector<fs::path> all = Journals(Directory());
    std::error_code ec;
    for (size_t i = 0; i + kKept < all.size(); ++i) fs::remove(all[i], ec);
}

std::optional<JournalRun> CleanJournal::Last(const std::string& dirIn) {
    const std::string dir = dirIn.empty() ? Directory() : dirIn;
    if (dir.empty()) return std::nullopt;
    std::vector<fs::path> all = Journals(dir);
    if (all.empty()) return std::nullopt;
    std::ifstream in(all.back(), std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) return std::nullopt;
    JournalRun run;
    run.Path = all.back().string();
    // Items by store, folder and EntryID: an outcome completes the latest
    // intent of the same item that has none yet (a hash, not a search back:
    // a run of many batches reads in linear time).
    std::unordered_map<std::string, std::vector<size_t>> open;
    std::vector<bool> dropped;
    auto keyOf = [](const std::vector<std::string>& f) {
        std::string k;
        for (int i = 1; i <= 3; ++i) k += std::to_string(f[size_t(i)].size()) + ':' + f[size_t(i)];
        return k;
    };
    auto take = [&](const std::vector<std::string>& f) -> JournalItem* {
        auto it = open.find(keyOf(f));
        if (it == open.end() || it->second.empty()) return nullptr;
        const size_t i = it->second.back();
        it->second.pop_back();
        return &run.Items[i];
    };
    while (std::getline(in, line)) {
        // A last line cut off by a crash has no newline: it is not taken,
        // however many fields it kept.
        if (in.eof()) break;
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "R" && f.size() >= 2) {
            run.Started = f[1];
        } else if (f[0] == "I" && f.size() == 4) {
            open[keyOf(f)].push_back(run.Items.size());
            run.Items.push_back({f[1], f[2], f[3], false, {}, {}, {}});
            dropped.push_back(false);
        } else if (f[0] == "M" && f.size() == 7) {
            JournalItem* x = take(f);
            if (!x) {
                run.Items.push_back({f[1], f[2], f[3], false, {}, {}, {}});
                dropped.push_back(false);
                x = &run.Items.back();
            }
            x->Moved = true;
            x->NewEntryID = f[4];
            x->Before = f[5];
            x->After = f[6];
        } else if (f[0] == "N" && f.size() == 4) {
            // Not moved: nothing to take back.
            if (JournalItem* x = take(f)) dropped[size_t(x - run.Items.data())] = true;
        } else if (f[0] == "U") {
            run.Undone = true;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < run.Items.size(); ++i)
        if (!dropped[i]) {
            if (kept != i) run.Items[kept] = std::move(run.Items[i]);
            ++kept;
        }
    run.Items.resize(kept);
    return run;
}

bool CleanJournal::LastUndoable(const std::string& dirIn) {
    const std::string dir = dirIn.empty() ? Directory() : dirIn;
    if (dir.empty()) return false;
    std::vector<fs::path> all = Journals(dir);
    if (all.empty()) return false;
    if (const WrittenFile& w = Written(); !w.path.empty() && all.back() == fs::path(w.path)) {
        struct stat st {};
        if (::stat(w.path.c_str(), &st) == 0 && st.st_size == w.size && st.st_mtim.tv_sec == w.time.tv_sec &&
            st.st_mtim.tv_nsec == w.time.tv_nsec)
            return w.moved;
    }
    // Asked after every run: the file is read in blocks and looked at line by
    // line (a run of 20,000 moves leaves megabytes), not copied char by char.
    const int fd = ::open(all.back().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const std::string head = std::string(kHeader) + "\n";
    // As Last reads it: every whole "M" line of seven fields is a moved item,
    // a "U" line undoes the run.
    bool moved = false, started = false, undone = false;
    std::string line;  // the part of a line that began in an earlier block
    std::vector<char> buf(size_t(1) << 16);
    auto look = [&](std::string_view l) {
        if (l == "U" || l.rfind("U\t", 0) == 0) undone = true;
        else if (l.rfind("M\t", 0) == 0 && std::count(l.begin(), l.end(), '\t') == 6) moved = true;
    };
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view block(buf.data(), size_t(n));
        while (!block.empty() && !undone) {
            const size_t end = block.find('\n');
            if (end == std::string_view::npos) {
                line.append(block);  // cut off here: the rest comes with the next block, or it was cut by a crash
                break;
            }
            std::string_view l = block.substr(0, end);
            if (!line.empty()) {
                line.append(l);
                l = line;
            }
            if (!started) {
                if (std::string(l) + "\n" != head) {
                    ::close(fd);
                    return false;
                }
                started = true;
            } else {
                look(l);
            }
            line.clear();
            block.remove_prefix(end + 1);
        }
        if (undone) break;
    }
    ::close(fd);
    return started && !undone && moved;
}

void CleanJournal::MarkUndone(const JournalRun& run) {
    const int fd = ::open(run.Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) Fail(run.Path, errno);
    const std::string line = "U\n";
    const bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fdatasync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) Fail(run.Path, err);
}

}  // namespace quillon
