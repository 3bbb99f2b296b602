/*
 * Finds the help file, opens it through a host, and runs a mode in which the user picks a control
 * to see its topic. Set_Help_File has to run before the others can show a topic, as it stores the
 * path that both ways of opening help use. Initialize_WhatsThis_Help moves the topic numbers from
 * the controls into their tags, and they come back just while Activate_WhatsThis_Help runs. A
 * handler that catches an exception reports it through the error trail and then empties the trail.
 */
#include "support/HTML_Help.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/Text.h"
#include "support/Registry_Routines.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The numeric value of a tag: 0 when empty or not a number.
int TagNumber(const std::string& tag) {
    const auto v = ParseNumber(tag);
    if (!v) return 0;
    // A parsed 12.6 becomes 13. The range test has to come before the cast, since converting a
    // double that does not fit an int is undefined; NaN fails the test and gives 0.
    const double r = std::nearbyint(*v);
    return r >= INT_MIN && r <= INT_MAX ? static_cast<int>(r) : 0;
}

}  // namespace

std::string HelpFileLocations::ProgramDir() {
    std::error_code ec;
    // The kernel resolves this link to the executable itself, so the current directory and argv[0]
    // play no part. When it can't be read the result is empty, which ForProgramDir treats as being
    // in the build tree.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string{} : exe.parent_path().string();
}

HelpFileLocations HelpFileLocations::Default() {
#if defined(QUILLON_BUILD_DIR) && defined(QUILLON_DATA_FROM_BIN)
    return ForProgramDir(ProgramDir(), QUILLON_BUILD_DIR, QUILLON_DATA_FROM_BIN);
#else
    return ForProgramDir(ProgramDir(), "", "");
#endif
}

HelpFileLocations HelpFileLocations::ForProgramDir(const std::string& dir, const std::string& buildDir,
                                                   const std::string& dataFromBin) {
    HelpFileLocations l;
    // The build's copy serves programs run from the build tree; an installed
    // program must not pick up a build folder that happens to still exist.
    std::error_code ec;
    const fs::path build = buildDir.empty() ? fs::path() : fs::weakly_canonical(buildDir, ec);
    const fs::path rel = fs::path(dir).lexically_relative(build);
    // With build /b, a program in /b/bin has the relative path bin and counts as inside; one in
    // /usr/bin gives ../usr/bin, whose first part is "..", and counts as installed.
    const bool inBuildTree = dir.empty() || (!build.empty() && !rel.empty() && *rel.begin() != "..");
#ifdef QUILLON_HELP_FILE
    if (inBuildTree) l.configuredPath = QUILLON_HELP_FILE;
#endif
    if (!dir.empty()) {
        // This order is the search order: Set_Help_File takes the first folder that has the file.
        l.programDirs = {dir, (fs::path(dir) / "help").string()};
        if (!dataFromBin.empty()) l.programDirs.push_back((fs::path(dir) / dataFromBin).lexically_normal().string());
    }
    return l;
}

HTML_Help::HTML_Help(ui::MessageBox& box, std::string supportContact, HelpHost* host, HelpFileLocations where)
    : box_(box), host_(host), where_(std::move(where)), es_(box, err_, std::move(supportContact)) {}

void HTML_Help::Show_Help() {
    ProcGuard g(es_, "Show_Help");
    try {
        if (!text::TrimSpaces(helpFile_).empty()) {
            // A missing host counts as a failure to open, so the user still gets a message.
            const bool opened = host_ && host_->DisplayTopic(helpFile_, 0);
            if (!opened) box_.Show("Help file " + helpFile_ + " could not be opened", ui::vbCritical, ui::kAppTitle);
        } else {
            box_.Show("Help file not found.", ui::vbCritical, ui::kAppTitle);
        }
    } catch (const std::exception& e) {
        err_.Set(e);
        es_.Display("Show_Help");
        es_.Clear();
        g.release();
    }
}

void HTML_Help::Set_Help_File(ui::Control& window) {
    ProcGuard g(es_, "Set_Help_File");
    try {
        g.step("Set_Help_File - Create Object");
        std::string path;
        if (FileExists(where_.configuredPath)) {
            g.step("Set_Help_File - Set Help - Design Time");
            path = where_.configuredPath;
        } else {
            g.step("Set_Help_File - Set Help - Run Time");
            // The configured file's name (base name, ".", extension) in the program's folders.
            const fs::path configured = where_.configuredPath.empty() ? fs::path(kHelpFileName)
                                                                      : fs::path(where_.configuredPath);
            const std::string name = configured.stem().string() + "." +
                                     (configured.has_extension() ? configured.extension().string().substr(1) : "");
            for (const auto& dir : where_.programDirs) {
                const std::string candidate = (fs::path(dir) / name).string();
                if (FileExists(candidate)) {
                    path = candidate;
                    break;
                }
            }
        }
        g.step("Set_Help_File - Save Settings");
        // When no candidate exists, path is empty and is stored all the same; Show_Help then
        // reports that no file was found.
        appHelpFile_ = path;
        helpFile_ = path;
        owner_ = &window;
        // Empties the whole trail, names pushed by callers included, and leaves the guard nothing
        // to pop.
        g.clearAll();
    } catch (const std::exception& e) {
        err_.Set(e);
        es_.Display("Set_Help_File");
        es_.Clear();
        g.release();
    }
}

void HTML_Help::Initialize_WhatsThis_Help(const std::vector<ui::Control*>& controls) {
    ProcGuard g(es_, "Initialize_WhatsThis_Help");
    try {
        // The order matters: zeroing first would lose the numbers. A second call on the same
        // controls would copy the zeros over the tags.
        Transfer_WhatsThisHelpIDs(controls, "COPY");
        Transfer_WhatsThisHelpIDs(controls, "ZERO");
    } catch (const std::exception& e) {
        err_.Set(e);
        es_.Display("Initialize_WhatsThis_Help");
        es_.Clear();
        g.release();
    }
}

void HTML_Help::Activate_WhatsThis_Help(const std::vector<ui::Control*>& controls) {
    ProcGuard g(es_, "Activate_WhatsThis_Help");
    try {
        // The numbers must be back before the pick, since the picked control's WhatsThisHelpID
        // chooses the topic; 0 means it has none.
        Transfer_WhatsThisHelpIDs(controls, "GET");
        // The mode ends with the user's pick; the picked control's topic comes
        // from the application-wide help file.
        if (host_) {
            ui::Control* picked = host_->PickControl(controls);
            if (picked && picked->WhatsThisHelpID != 0 && !appHelpFile_.empty())
                (void)host_->DisplayTopic(appHelpFile_, picked->WhatsThisHelpID);
        }
        Transfer_WhatsThisHelpIDs(controls, "ZERO");
    } catch (const std::exception& e) {
        err_.Set(e);
        es_.Display("Activate_WhatsThis_Help");
        es_.Clear();
        // Outside the mode the topic numbers live only in the tags.
        for (ui::Control* c : controls)
            if (c) c->WhatsThisHelpID = 0;
        g.release();
    }
}

void HTML_Help::Transfer_WhatsThisHelpIDs(const std::vector<ui::Control*>& controls, const std::string& action) {
    // Exceptions are not caught here, so this name is still on the trail when the caller's handler
    // shows it.
    ProcGuard g(es_, "Transfer_WhatsThisHelpIDs");
    for (ui::Control* c : controls) {
        if (!c) continue;
        if (action == "COPY") c->Tag = std::to_string(c->WhatsThisHelpID);
        else if (action == "ZERO") c->WhatsThisHelpID = 0;
        else if (action == "GET") c->WhatsThisHelpID = TagNumber(c->Tag);
    }
}

}  // namespace quillon
