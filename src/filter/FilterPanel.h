#pragma once
// The filter controls: the criteria they set, whether a cached item of a
// marked folder is selected, and the handlers that re-mark the grid when a
// criterion changes.
#include <cstdint>
#include <functional>
#include <string>

#include "base/VbDate.h"
#include "filter/FilterCriteria.h"
#include "support/ControlEnabling.h"
#include "support/ErrorStack.h"
#include "ui/Control.h"
#include "ui/Grid.h"
#include "ui/TreeView.h"

namespace quillon {

struct FolderCache;

class FilterPanel {
public:
    struct Uses {
        ErrorStack& es;
        FolderCache& cache;
        ui::Control& form;
        ui::TreeView& trvFolders;
        ui::Grid& grdItems;
        ui::CheckBox &chkSelectUnread, &chkSelectDate, &chkSelectSubject, &chkMatchCase, &chkMatchWord, &chkSelectType;
        ui::DatePicker& dtpCutoffDate;
        ui::TextBox& txtSelectSubject;
        TypeCheckBoxes& chkType;
        ControlEnabling& options;
        // Re-marks (or rebuilds) the grid's rows after a criterion changed.
        std::function<void()> Change_Filtered_Rows;
    };
    explicit FilterPanel(Uses uses) : u(std::move(uses)) {}
    // Connects the filter controls to their handlers.
    void Bind();

    // The criteria the controls set now.
    [[nodiscard]] FilterCriteria Criteria() const;

    [[nodiscard]] bool Check_Filtered_Record(int32_t nodeIndex, int32_t folderIndex, int32_t itemIndex);
    // The same with the criteria read once for a pass in which they cannot
    // change (no window events run).
    [[nodiscard]] bool Check_Filtered_Record(const FilterCriteria& criteria, int32_t nodeIndex, int32_t folderIndex,
                                             int32_t itemIndex);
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

private:
    Uses u;
    // Redraw off, re-mark the rows, optionally the command buttons, redraw on;
    // errors are reported under the handler's name.
    void Refresh(const char* handler, bool commandButtons);
};

}  // namespace quillon
