/*
 * Puts the progress of long runs into the status bar. Each method sets its text first and then
 * lets window events run, so the text can appear while the run goes on. Other handlers may
 * therefore execute before a method returns, and callers must allow for state changed in the
 * meantime.
 */
#include "support/StatusDisplay.h"
#include "base/Text.h"

#include "support/ErrorStack.h"
#include "support/RunHost.h"
#include "ui/Control.h"

namespace quillon {

void StatusDisplay::Display_Cache_Status(const std::string& name, int32_t count) {
    ProcGuard g(u.es, "Display_Cache_Status");
    u.sbStatusBar.setPanel(1, "Loading Folder \"" + text::TrimSpaces(name) + "\"");
    u.sbStatusBar.setPanel(2, std::to_string(count));
    u.host.DoEvents();
}

void StatusDisplay::Display_Update_Grid_Status(const std::string& name, int32_t count) {
    ProcGuard g(u.es, "Display_Update_Grid_Status");
    u.sbStatusBar.setPanel(1, "Displaying Folder Items - \"" + text::TrimSpaces(name) + "\"");
    u.sbStatusBar.setPanel(2, std::to_string(count));
    u.host.DoEvents();
}

void StatusDisplay::Display_Cleaning_Status(const std::string& name, int32_t deleted, int32_t total, int32_t checked) {
    ProcGuard g(u.es, "Display_Cleaning_Status");
    u.sbStatusBar.setPanel(1, "Cleaning Folder \"" + text::TrimSpaces(name) + "\"");
    // With 50 checked, 3 deleted here and 12 in total: "Checked: 50, Deleted: Folder - 3, Total -
    // 12".
    u.sbStatusBar.setPanel(2, "Checked: " + std::to_string(checked) + ", Deleted: Folder - " + std::to_string(deleted) +
                                  ", Total - " + std::to_string(total));
    u.host.DoEvents();
}

void StatusDisplay::Display_Delete_By_Selected_Status(int32_t processed, int32_t cleaned) {
    ProcGuard g(u.es, "Display_Delete_By_Selected_Status");
    // Panel 1 keeps the text it had.
    u.sbStatusBar.setPanel(2, "Processed - " + std::to_string(processed) + ", Cleaned - " + std::to_string(cleaned));
    u.host.DoEvents();
}

}  // namespace quillon
