/*
 * Shows the progress of loading, grid filling and cleaning in panels 1 and 2 of the status bar.
 * Each method ends with DoEvents so that the new text can appear during a long loop, which means
 * callers must expect other events to be handled inside the call.
 */
#include "clean/StatusDisplay.h"

#include "app/frmRemoveItems.h"
#include "base/Text.h"

namespace quillon {

void StatusDisplay::Display_Cache_Status(const std::string& name, int32_t count) {
    ProcGuard g(w.es(), "Display_Cache_Status");
    w.sbStatusBar.setPanel(1, "Loading Folder \"" + text::TrimSpaces(name) + "\"");
    w.sbStatusBar.setPanel(2, std::to_string(count));
    w.DoEvents();
}

void StatusDisplay::Display_Update_Grid_Status(const std::string& name, int32_t count) {
    ProcGuard g(w.es(), "Display_Update_Grid_Status");
    w.sbStatusBar.setPanel(1, "Displaying Folder Items - \"" + text::TrimSpaces(name) + "\"");
    w.sbStatusBar.setPanel(2, std::to_string(count));
    w.DoEvents();
}

// The arguments come in a different order from the text: 5, 12 and 200 show as "Checked: 200,
// Deleted: Folder - 5, Total - 12".
void StatusDisplay::Display_Cleaning_Status(const std::string& name, int32_t deleted, int32_t total,
                                            int32_t checked) {
    ProcGuard g(w.es(), "Display_Cleaning_Status");
    w.sbStatusBar.setPanel(1, "Cleaning Folder \"" + text::TrimSpaces(name) + "\"");
    w.sbStatusBar.setPanel(2, "Checked: " + std::to_string(checked) + ", Deleted: Folder - " +
                                  std::to_string(deleted) + ", Total - " + std::to_string(total));
    w.DoEvents();
}

// Panel 1 keeps whatever text it had.
void StatusDisplay::Display_Delete_By_Selected_Status(int32_t processed, int32_t cleaned) {
    ProcGuard g(w.es(), "Display_Delete_By_Selected_Status");
    w.sbStatusBar.setPanel(2, "Processed - " + std::to_string(processed) + ", Cleaned - " + std::to_string(cleaned));
    w.DoEvents();
}

}  // namespace quillon
