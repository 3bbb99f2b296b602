/*
 * Declares four calls that take folder names and running counts as plain arguments and reach the
 * screen through the frmRemoveItems they were built with, which must therefore outlive the object.
 */
#pragma once
// The status bar's progress texts.
#include <cstdint>
#include <string>

namespace quillon {

class frmRemoveItems;

class StatusDisplay {
public:
    explicit StatusDisplay(frmRemoveItems& w) : w(w) {}

    void Display_Cache_Status(const std::string& folderName, int32_t count);
    void Display_Update_Grid_Status(const std::string& folderName, int32_t count);
    void Display_Cleaning_Status(const std::string& folderName, int32_t deleted, int32_t total, int32_t checked);
    void Display_Delete_By_Selected_Status(int32_t processed, int32_t cleaned);


private:
    frmRemoveItems& w;
};

}  // namespace quillon
