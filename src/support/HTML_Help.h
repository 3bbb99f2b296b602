#pragma once
// The help file and What's This help. One instance, owned by the main
// window, with its own error trail.
#include <cstdint>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "support/ErrorStack.h"
#include "support/HelpHost.h"
#include "ui/Control.h"
#include "ui/MessageBox.h"

namespace quillon {

// Where the help file is looked for: the path built into the program, then
// the program's folders.
struct HelpFileLocations {
    std::string configuredPath;
    std::vector<std::string> programDirs;

    // ForProgramDir for the running program and this build.
    [[nodiscard]] static HelpFileLocations Default();
    // For a program in `dir`: the build's help file when `dir` lies inside
    // `buildDir`; then `dir`, its help/ folder and the installed data folder
    // (`dataFromBin`, relative to `dir`, e.g. "../share/quillon").
    [[nodiscard]] static HelpFileLocations ForProgramDir(const std::string& dir, const std::string& buildDir,
                                                         const std::string& dataFromBin);
    // The folder of the running program (from /proc/self/exe).
    [[nodiscard]] static std::string ProgramDir();
};

class HTML_Help {
public:
    static constexpr const char* kHelpFileName = "Quillon20.html";

    HTML_Help(ui::MessageBox& box, std::string supportContact, HelpHost* host,
              HelpFileLocations where = HelpFileLocations::Default());

    void Show_Help();
    void Set_Help_File(ui::Control& window);
    void Initialize_WhatsThis_Help(const std::vector<ui::Control*>& controls);
    void Activate_WhatsThis_Help(const std::vector<ui::Control*>& controls);
    void Transfer_WhatsThisHelpIDs(const std::vector<ui::Control*>& controls, const std::string& action);

    [[nodiscard]] const std::string& HelpFile() const { return helpFile_; }
    // The application-wide help file What's This topics come from.
    [[nodiscard]] const std::string& AppHelpFile() const { return appHelpFile_; }
    [[nodiscard]] ErrorStack& es() { return es_; }

private:
    ui::MessageBox& box_;
    HelpHost* host_;
    HelpFileLocations where_;
    PendingError err_;
    ErrorStack es_;
    std::string helpFile_;
    std::string appHelpFile_;
    ui::Control* owner_ = nullptr;
};

}  // namespace quillon
