#pragma once
// Whether one cached item is selected for cleaning, and the handlers of the
// filter controls that re-mark the grid when a criterion changes.
#include <cstdint>
#include <string>

#include "base/VbDate.h"

namespace quillon::ui { class TreeNode; }
namespace quillon {

class frmRemoveItems;

class FilterCriteria {
public:
    explicit FilterCriteria(frmRemoveItems& w) : w(w) {}
    // Connects this subsystem's controls to its handlers.
    void Bind();

    [[nodiscard]] bool Check_Filtered_Record(int32_t nodeIndex, int32_t folderIndex, int32_t itemIndex);
    [[nodiscard]] bool Check_Subject(const std::string& subject);
    [[nodiscard]] bool Check_Date(VbDate itemDate);
    [[nodiscard]] bool Check_Type(int32_t classNumber);

    void chkMatchCase_Click();
    void chkMatchWord_Click();
    void chkSelectUnread_Click();
    void chkType_Click(int classNumber);
    void dtpCutoffDate_CloseUp();
    void dtpCutoffDate_KeyDown(int& keyCode, int shift);
    void dtpCutoffDate_Validate(bool& cancel);
    void txtSelectSubject_KeyPress(int& keyAscii);
    void txtSelectSubject_Validate(bool& cancel);
    void chkSelectDate_Click();
    void chkSelectSubject_Click();
    void chkSelectType_Click();

    // Upper case of UTF-8 text for the case-blind subject match (any script;
    // invalid bytes are kept as they are).
    [[nodiscard]] static std::string UpperCase(const std::string& text);

private:
    frmRemoveItems& w;
    // Redraw off, re-mark the rows, optionally the command buttons, redraw on;
    // errors are reported under the handler's name.
    void Refresh(const char* handler, bool commandButtons);
};

}  // namespace quillon
