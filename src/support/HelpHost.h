#pragma once
// What help needs from the window system: a help viewer, the on-line help
// window, the About window and What's This mode. The Qt binding implements
// it; tests use a scripted one.
#include <cstdint>
#include <string>
#include <vector>

#include "support/HelpLinks.h"
#include "ui/Control.h"

namespace quillon {

class HelpHost {
public:
    virtual ~HelpHost() = default;
    // Opens the help file at a topic (0: its contents); false when it cannot.
    virtual bool DisplayTopic(const std::string& helpFile, int32_t topic) = 0;
    // The on-line help window at an address; modal when asked.
    virtual void OpenBrowser(const std::string& url, bool modal) = 0;
    virtual void ShowAbout() = 0;
    // The maker's addresses the windows use.
    [[nodiscard]] virtual const HelpLinks& Links() const = 0;
    // What's This mode: returns once the user has picked a control (or
    // left the mode: nullptr).
    virtual ui::Control* PickControl(const std::vector<ui::Control*>& controls) = 0;
};

}  // namespace quillon
