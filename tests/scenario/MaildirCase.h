#pragma once
// Scenario cases over real Maildir trees: a case file holds fixture lines
// (starting with '@'), then scenario lines; its expected output sits beside
// it as NAME.out, with the temporary directory written $TMP.
//
// Fixture lines (paths relative to the temporary directory; the first part
// is the store root, named as the tree shows it):
//   @folder PATH                    cur/ new/ tmp/ below PATH
//   @dir PATH                       a bare directory (a parent without mail)
//   @mail PATH/cur/NAME DATE "Subj" one message, DATE as YYYY-MM-DD
//   @mails PATH/cur PREFIX N DATE "Subj"  N tiny messages PREFIX.<i>:2,S
//   @immutable PATH                 a file nobody can unlink, root included
//                                   (the case is skipped where that flag
//                                   cannot be set)
//   @fifo PATH                      a named pipe
//   @symlink PATH TARGET            a symbolic link to TARGET (relative to the
//                                   temporary directory, written absolute)
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::testkit {

// A fixture line this machine cannot build (a missing capability).
struct FixtureUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MaildirCase {
public:
    MaildirCase();
    ~MaildirCase();
    MaildirCase(const MaildirCase&) = delete;
    MaildirCase& operator=(const MaildirCase&) = delete;

    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

    // Applies one fixture line (without its '@'); throws std::runtime_error
    // on a bad one.
    void fixture(const std::string& line);
    // Plays a case text: fixture lines first, then the scenario with $TMP
    // replaced; returns the output with the directory written $TMP again.
    [[nodiscard]] std::string play(const std::string& text, int* status = nullptr);

    static void WriteMessage(const std::filesystem::path& file, const std::string& date, const std::string& subject);
    // Folder names and message counts on disk, one "NAME messages=N" line
    // per folder below root (Maildir++ or nested), sorted.
    [[nodiscard]] static std::string CountsOnDisk(const std::filesystem::path& root, bool nested);

private:
    std::filesystem::path dir_;
    std::vector<std::filesystem::path> immutable_;  // made mutable again before cleaning up
};

}  // namespace quillon::testkit
