#include "support/StatusDisplay.h"

#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "ui/Control.h"


namespace quillon {

std::string StatusDisplay::Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void StatusDisplay::Display_Cache_Status(const std::string& name, int32_t count) {
    ProcGuard g(u.es, "Display_Cache_Status");
    u.sbStatusBar.setPanel(1, "Loading Folder \"" + Trim(name) + "\"");
    u.sbStatusBar.setPanel(2, std::to_string(count));
    u.host.DoEvents();
}

void StatusDisplay::Display_Update_Grid_Status(const std::string& name, int32_t count) {
    ProcGuard g(u.es, "Display_Update_Grid_Status");
    u.sbStatusBar.setPanel(1, "Displaying Folder Items - \"" + Trim(name) + "\"");
    u.sbStatusBar.setPanel(2, std::to_string(count));
    u.host.DoEvents();
}

void StatusDisplay::Display_Cleaning_Status(const std::string& name, int32_t deleted, int32_t total,
                                            int32_t checked) {
    ProcGuard g(u.es, "Display_Cleaning_Status");
    u.sbStatusBar.setPanel(1, "Cleaning Folder \"" + Trim(name) + "\"");
    u.sbStatusBar.setPanel(2, "Checked: " + std::to_string(checked) + ", Deleted: Folder - " +
                                  std::to_string(deleted) + ", Total - " + std::to_string(total));
    u.host.DoEvents();
}

void StatusDisplay::Display_Delete_By_Selected_Status(int32_t processed, int32_t cleaned) {
    ProcGuard g(u.es, "Display_Delete_By_Selected_Status");
    u.sbStatusBar.setPanel(2, "Processed - " + std::to_string(processed) + ", Cleaned - " + std::to_string(cleaned));
    u.host.DoEvents();
}

}  // namespace quillon
