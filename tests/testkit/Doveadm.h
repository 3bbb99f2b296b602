#pragma once
// doveadm as nobody (Dovecot refuses mail access as root), with a throwaway
// configuration and no auth service; `input` goes to its standard input.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::testkit {

inline const char* const kDoveadm = "/usr/bin/doveadm";

struct DoveadmResult {
    // Stays at -1 when the pipe cannot be opened, and is set to -1 when the shell did not exit
    // normally.
    int status = -1;
    std::string out, err;
};

inline DoveadmResult Doveadm(const std::filesystem::path& conf, const std::string& home,
                             const std::vector<std::string>& args, const std::filesystem::path& input = {}) {
    std::string cmd = "setpriv --reuid=nobody --regid=nogroup --clear-groups env -i USER=nobody HOME='" + home +
                      "' PATH=/usr/bin:/bin " + kDoveadm + " -c '" + conf.string() + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    // popen gives one pipe, so error output goes to a file beside the configuration. Each run
    // overwrites it, so runs that share a folder must not overlap.
    const std::filesystem::path errFile = conf.parent_path() / "doveadm.err";
    cmd += " 2>'" + errFile.string() + "'";
    cmd += input.empty() ? " </dev/null" : " <'" + input.string() + "'";
    DoveadmResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Read after pclose, when the command has ended and its error output is complete.
    std::ifstream e(errFile);
    std::stringstream ss;
    ss << e.rdbuf();
    r.err = ss.str();
    return r;
}

// A configuration for doveadm alone, no server, over the mail at `location`
// ("maildir:PATH..."), written in `dir`/dovecot; its path.
inline std::filesystem::path WriteDoveadmConfig(const std::filesystem::path& dir, const std::string& location) {
    const std::filesystem::path base = dir / "dovecot";
    std::filesystem::create_directories(base);
    const std::filesystem::path conf = base / "dovecot.conf";
    std::ofstream(conf) << "base_dir = " << base.string() << "\n"
                        << "state_dir = " << base.string() << "\n"
                        << "log_path = /dev/stderr\n"
                        << "ssl = no\n"
                        << "protocols =\n"
                        << "first_valid_uid = 1\n"
                        << "mail_location = " << location << "\n";
    return conf;
}

// Hands `dir` and everything below it to nobody, whom doveadm runs as
// (which takes root); false when a change of owner fails.
inline bool GiveToNobody(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (::lchown(e.path().c_str(), 65534, 65534) != 0) return false;
    return ::chown(dir.c_str(), 65534, 65534) == 0;
}

}  // namespace quillon::testkit
