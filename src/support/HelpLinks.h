#pragma once
// The maker's name, address and web addresses used by on-line help and the
// About window: settings, with defaults of our own.
#include <string>

#include "support/Registry_Routines.h"

namespace quillon {

struct HelpLinks {
    std::string makerName = "Quillon Project";
    std::string makerAddress = "Quillon Project\n1 Example Street\nExampletown";
    std::string homePage = "https://quillon.example/";
    std::string productPage = "https://quillon.example/quillon/";
    // The site that serves the on-line help page.
    std::string helpSite = "https://quillon.example";

    static constexpr const char* kOnlineHelpPath = "/quillonhelp/index.html";

    // Defaults overridden by the settings that are present; an address
    // that is not http(s) is ignored.
    [[nodiscard]] static HelpLinks Load(Registry_Routines& settings);
    [[nodiscard]] std::string OnlineHelpUrl() const;
    // Whether text is an http or https address with a host.
    [[nodiscard]] static bool IsWebAddress(const std::string& url);
};

}  // namespace quillon
