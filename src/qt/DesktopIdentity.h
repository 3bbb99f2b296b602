#pragma once
// What the desktop knows the program by: the id its menu entry, metainfo
// and icon are named after, and the icon its windows carry.
class QIcon;

namespace quillon::ui::qt {

// The reverse-DNS id, "io.github.quillon.Quillon".
[[nodiscard]] const char* DesktopId();
// The program's icon, built into the program (the same picture as the
// installed theme icon, so it shows in the build tree too).
[[nodiscard]] QIcon ProgramIcon();
// Desktop file name and window icon of the running QApplication.
void ApplyDesktopIdentity();

}  // namespace quillon::ui::qt
