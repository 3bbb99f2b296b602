#include "clean/CleanJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>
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

CleanJournal::~CleanJournal() {
    if (fd_ >= 0) ::close(fd_);
}

void CleanJournal::Sync() {
    if (fd_ < 0 || durable_ == written_) return;
    if (::fdatasync(fd_) != 0) Fail(path_, errno);
    durable_ = written_;
}

void CleanJournal::Write(const std::string& text, bool sync) {
    if (fd_ < 0) {
        const std::string dir = Directory();
        if (dir.empty()) Fail("no HOME", ENOENT);
        MakeDirs(dir);
        timeval tv{};
        gettimeofday(&tv, nullptr);
        tm t{};
        gmtime_r(&tv.tv_sec, &t);
        char name[96];
        std::snprintf(name, sizeof name, "%s%04d%02d%02d-%02d%02d%02d-%06ld-%d%s", kPrefix, t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, long(tv.tv_usec), int(getpid()), kSuffix);
        path_ = dir + "/" + name;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) Fail(path_, errno);
        tm local{};
        localtime_r(&tv.tv_sec, &local);
        char started[32];
        std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", &local);
        const std::string head = std::string(kHeader) + "\n" + Line({"R", started});
        if (::write(fd_, head.data(), head.size()) != ssize_t(head.size())) Fail(path_, errno);
        written_ = head.size();
        // The new name must survive a crash as well as what it holds.
        const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            (void)::fsync(d);
            ::close(d);
        }
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Fail(path_, errno);
        done += size_t(w);
        written_ += size_t(w);
    }
    if (sync) Sync();
}

CleanJournal::AheadGroup& CleanJournal::GroupOf(const std::string& store, const std::string& folder) {
    // A walk asks for its own folder batch after batch: the newest first.
    for (auto g = ahead_.rbegin(); g != ahead_.rend(); ++g)
        if (g->store == store && g->folder == folder) return *g;
    ahead_.push_back({store, folder, {}, {}});
    return ahead_.back();
}

void CleanJournal::Intent(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch,
                          const std::function<std::vector<std::string>()>& ahead) {
    AheadGroup& g = GroupOf(store, folder);
    std::string text;
    bool fresh = false;
    for (const ItemChange& c : batch)
        if (g.open.erase(c.EntryID) == 0) {
            AppendLine(text, {"I", store, folder, c.EntryID});
            fresh = true;
        }
    // Every item of the batch written ahead: its intent is on disk already.
    if (!fresh) return;
    if (ahead) {
        for (std::string& id : ahead()) {
            if (!g.open.insert(id).second) continue;
            AppendLine(text, {"I", store, folder, id});
            g.order.push_back(std::move(id));
        }
    }
    Write(text, true);
}

void CleanJournal::Outcome(const std::string& store, const std::string& folder, const std::vector<ItemChange>& batch) {
    std::string text;
    bool all = true, any = false;
    for (const ItemChange& c : batch) {
        if (c.Done) AppendLine(text, {"M", store, folder, c.EntryID, c.NewEntryID, c.Before, c.After});
        else AppendLine(text, {"N", store, folder, c.EntryID});
        all = all && c.Done;
        any = any || c.Done;
    }
    Write(text, !movesSynced_ || !all);
    movesSynced_ = movesSynced_ || any;
    if (AfterBatch) AfterBatch(*this);
}

void CleanJournal::Settle() { Sync(); }

void CleanJournal::End() {
    if (fd_ < 0) return;
    // Written ahead and never asked of the store: not moved.
    std::string text;
    for (AheadGroup& g : ahead_)
        for (const std::string& id : g.order)
            if (g.open.erase(id)) AppendLine(text, {"N", g.store, g.folder, id});
    ahead_.clear();
    try {
        Write(text + "E\n", true);
    } catch (const AppError&) {
        // What it holds is true without the end line.
    }
    ::close(fd_);
    fd_ = -1;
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
