#pragma once
// The status bar's progress texts.
#include <cstdint>
#include <string>

#include "ui/Control.h"

namespace quillon {

class ErrorStack;
class RunHost;

// The texts go to the status bar's two panels; window events run after each.
class StatusDisplay {
public:
    struct Uses {
        ErrorStack& es;
        RunHost& host;
        ui::StatusBar& sbStatusBar;
    };
    explicit StatusDisplay(Uses uses) : u(uses) {}

    void Display_Cache_Status(const std::string& folderName, int32_t count);
    void Display_Update_Grid_Status(const std::string& folderName, int32_t count);
    void Display_Cleaning_Status(const std::string& folderName, int32_t deleted, int32_t total, int32_t checked);
    void Display_Delete_By_Selected_Status(int32_t processed, int32_t cleaned);

private:
    Uses u;
};

}  // namespace quillon
