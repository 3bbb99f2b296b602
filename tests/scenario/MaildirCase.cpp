/*
 * Builds Maildir trees in a private temporary directory, plays a scenario against them and counts
 * the messages on disk. The constructor makes the directory and points two environment variables
 * into it. play() hands '@' lines to fixture() as it reads them and gathers the rest into one
 * text, which ScenarioRunner gets once the whole input is read. The directory's path replaces $TMP
 * on the way in and is turned back on the way out, so the random path stays out of the result.
 * Paths made immutable are kept in immutable_, because the destructor must unlock them before it
 * can remove the tree.
 */
#include "MaildirCase.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "quillon-scenario/ScenarioRunner.h"

namespace fs = std::filesystem;

namespace quillon::testkit {
namespace {

// Stepping by to.size() passes over the inserted text, so a replacement that contains the searched
// text is not replaced again. The searched text must not be empty: it would match at every
// position and the loop would not end.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
}

void MakeFolder(const fs::path& p) {
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(p / sub);
}

// The folder a message file sits in: PATH/cur/NAME -> PATH.
fs::path FolderOf(const fs::path& file) { return file.parent_path().parent_path(); }

// Turns "2019-02-01" into "1 Feb 2019 10:00:00 +0000". The month is range-checked because it
// indexes the table; the fixed time keeps messages the same from run to run.
std::string RfcDate(const std::string& ymd) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int y = 0, m = 0, d = 0;
    if (std::sscanf(ymd.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12)
        throw std::runtime_error("bad date " + ymd);
    return std::to_string(d) + " " + months[m - 1] + " " + std::to_string(y) + " 10:00:00 +0000";
}

}  // namespace

MaildirCase::MaildirCase() {
    std::string tmpl = (fs::temp_directory_path() / "quillon-case-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // Undo journals of the case's runs stay with the case.
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    // So are the settings (the stores Open Store remembers).
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
}

namespace {
bool SetImmutable(const fs::path& p, bool on) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a pipe, and O_NOFOLLOW
    // makes a symbolic link fail here instead of changing its target.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The set call writes the whole flag word, so the other flags just read are carried over.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
}  // namespace

MaildirCase::~MaildirCase() {
    for (const fs::path& p : immutable_) (void)SetImmutable(p, false);
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(dir_, ec);
}

void MaildirCase::WriteMessage(const fs::path& file, const std::string& date, const std::string& subject) {
    MakeFolder(FolderOf(file));
    std::ofstream out(file, std::ios::binary);
    out << "From: Alice Example <alice@example.org>\r\n"
        << "To: bob@example.org\r\n"
        << "Subject: " << subject << "\r\n"
        << "Date: " << RfcDate(date) << "\r\n"
        << "Message-ID: <" << file.filename().string().substr(0, file.filename().string().find(':'))
        << "@example.org>\r\n\r\n"
        << "Text of " << subject << ".\r\n";
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void MaildirCase::fixture(const std::string& line) {
    const std::vector<std::string> w = scenario::SplitWords(line);
    if (w.empty()) return;
    // The count includes the keyword, so a mail line with its three arguments needs 4.
    auto need = [&](size_t n) {
        if (w.size() != n) throw std::runtime_error("bad fixture line: @" + line);
    };
    if (w[0] == "folder") {
        need(2);
        MakeFolder(dir_ / w[1]);
    } else if (w[0] == "dir") {
        need(2);
        fs::create_directories(dir_ / w[1]);
    } else if (w[0] == "mail") {
        need(4);
        WriteMessage(dir_ / w[1], w[2], w[3]);
    } else if (w[0] == "mails") {
        need(6);
        // The path given here already ends in cur, so the folder to create is its parent.
        const fs::path folder = dir_ / w[1];
        MakeFolder(folder.parent_path());
        const long n = std::stol(w[3]);
        // Tiny messages, written without streams: 16000 of them must be quick.
        const std::string body = "Subject: " + w[5] + "\nDate: " + RfcDate(w[4]) + "\n\nx\n";
        // Prefix "a" with a count of 3 gives a.1:2,S to a.3:2,S. O_EXCL makes a name that already
        // exists an error instead of overwriting it.
        for (long i = 1; i <= n; ++i) {
            const fs::path f = folder / (w[2] + "." + std::to_string(i) + ":2,S");
            const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) throw std::runtime_error("cannot create " + f.string());
            const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
            ::close(fd);
            if (!ok) throw std::runtime_error("cannot write " + f.string());
        }
    } else if (w[0] == "immutable") {
        need(2);
        // A wrong path is an error in the case, while a flag that cannot be set throws
        // FixtureUnavailable, which a test can catch to skip. Hence the separate check first.
        if (!fs::exists(dir_ / w[1])) throw std::runtime_error("no file " + w[1]);
        if (!SetImmutable(dir_ / w[1], true))
            throw FixtureUnavailable("cannot make " + w[1] + " immutable: " + std::strerror(errno));
        immutable_.push_back(dir_ / w[1]);
    } else if (w[0] == "fifo") {
        need(2);
        fs::create_directories((dir_ / w[1]).parent_path());
        if (::mkfifo((dir_ / w[1]).c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + w[1]);
    } else if (w[0] == "symlink") {
        need(3);
        fs::create_directories((dir_ / w[1]).parent_path());
        fs::create_symlink(dir_ / w[2], dir_ / w[1]);
    } else {
        throw std::runtime_error("unknown fixture line: @" + line);
    }
}

std::string MaildirCase::play(const std::string& text, int* status) {
    std::istringstream in(text);
    std::string scenarioText;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '@') {
            fixture(line.substr(1));
            continue;
        }
        ReplaceAll(line, "$TMP", dir_.string());
        scenarioText += line + "\n";
    }
    std::ostringstream out;
    scenario::ScenarioRunner runner(out);
    std::istringstream sin(scenarioText);
    const int rc = runner.run(sin);
    if (status) *status = rc;
    std::string result = out.str();
    ReplaceAll(result, dir_.string(), "$TMP");
    // A name the program made up on a clash (time.MusecPpidQn.host) differs
    // from run to run.
    static const std::regex unique("[0-9]+\\.M[0-9]+P[0-9]+Q[0-9]+\\.[^:\t\n]+");
    // In the replacement "$$" stands for one dollar sign. The match stops at a colon, so
    // 17.M5P7Q1.host:2,S becomes $UNIQUE:2,S and the flags can still be compared.
    return std::regex_replace(result, unique, "$$UNIQUE");
}

std::string MaildirCase::CountsOnDisk(const fs::path& root, bool nested) {
    auto count = [](const fs::path& folder) {
        long n = 0;
        for (const char* sub : {"cur", "new"}) {
            std::error_code ec;
            // With the error code, a missing cur or new yields an empty range and counts as 0.
            for (const auto& e : fs::directory_iterator(folder / sub, ec))
                if (e.path().filename().string()[0] != '.') ++n;
        }
        return n;
    };
    std::map<std::string, long> folders;
    if (nested) {
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (!it->is_directory() || name == "cur" || name == "new" || name == "tmp") {
                // Stops the walk from going down into the message directories.
                it.disable_recursion_pending();
                continue;
            }
            // A parent without cur gets no line, but the walk still enters it: Archive is left out
            // while Archive/2019 is listed.
            if (!fs::exists(it->path() / "cur")) continue;
            folders[fs::relative(it->path(), root).generic_string()] = count(it->path());
        }
    } else {
        if (fs::exists(root / "cur")) folders["INBOX"] = count(root);
        for (const auto& e : fs::directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (e.is_directory() && name.size() > 1 && name[0] == '.' && fs::exists(e.path() / "cur"))
                folders[name.substr(1)] = count(e.path());
        }
    }
    std::string s;
    for (const auto& [name, n] : folders) s += name + " messages=" + std::to_string(n) + "\n";
    return s;
}

}  // namespace quillon::testkit
