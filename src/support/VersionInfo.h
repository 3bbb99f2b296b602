#pragma once
// The program's version information, from the build.
#include <string>

namespace quillon {

struct VersionInfo {
    static constexpr const char* kTitle = "Quillon";
    [[nodiscard]] static int Major();
    [[nodiscard]] static int Minor();
    [[nodiscard]] static int Revision();
    // major.minor.revision, e.g. "2.0.1".
    [[nodiscard]] static std::string VersionText();
    [[nodiscard]] static std::string LegalNotice();
};

}  // namespace quillon
