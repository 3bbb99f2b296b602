/*
 * Turns the state of the filter controls into one FilterCriteria value and decides from it whether
 * a cached item counts as selected. The controls are the only place the criteria live, so they are
 * read again whenever no ready value is passed in. A criterion that changes leads to
 * Change_Filtered_Rows, mostly by way of Refresh, which holds back redrawing meanwhile. Bind has
 * to run before the controls' events can reach the handlers.
 */
#include "filter/FilterPanel.h"

#include "cache/FolderCache.h"

namespace quillon {

FilterCriteria FilterPanel::Criteria() const {
    FilterCriteria c;
    c.BySubject = u.chkSelectSubject.Value() == 1;
    // Any value but 0 switches these two on, while the boxes compared with 1 count a third state
    // as off.
    c.MatchCase = u.chkMatchCase.Value() != 0;
    c.MatchWord = u.chkMatchWord.Value() != 0;
    // MatchCase must be read before this, since it shapes the key: " Invoice " becomes "INVOICE"
    // without it and " Invoice" with it.
    if (c.BySubject) c.Subject = FilterCriteria::SubjectKey(u.txtSelectSubject.Text(), c.MatchCase);
    c.ByDate = u.chkSelectDate.Value() == 1;
    c.CutoffDate = u.dtpCutoffDate.Value();
    c.ByType = u.chkSelectType.Value() == 1;
    // Types shares its positions with kTypeClasses, which is also why the box lookup cannot give
    // null here. With the type filter off the flags stay false and MatchesType does not look at
    // them.
    if (c.ByType)
        for (size_t i = 0; i < kTypeClasses.size(); ++i) c.Types[i] = u.chkType(kTypeClasses[i])->Value() == 1;
    c.Unread = u.chkSelectUnread.Value() == 1;
    return c;
}

// Reads all the controls for a single item; a loop over many rows should take Criteria() once and
// use the other overload.
bool FilterPanel::Check_Filtered_Record(int32_t nodeIndex, int32_t folderIndex, int32_t itemIndex) {
    return Check_Filtered_Record(Criteria(), nodeIndex, folderIndex, itemIndex);
}

bool FilterPanel::Check_Filtered_Record(const FilterCriteria& criteria, int32_t nodeIndex, int32_t folderIndex,
                                        int32_t itemIndex) {
    // Asked of every row in a pass: its name goes on the trail only when it
    // fails (nothing below pushes a name), which leaves the trail as a
    // guard would have left it.
    try {
        const FolderRecord& rec = u.cache.FolderData(folderIndex);
        // An item index past the cached items means not selected, and it returns before the node
        // is looked at.
        if (itemIndex > rec.Items.UBound()) return false;
        const ItemData& item = rec.Items(itemIndex);
        // The node is read even when the item does not match: a bad index surfaces.
        const bool marked = u.trvFolders.Nodes(nodeIndex).Checked();
        const bool match = Matches(criteria, item);
        return marked && match;
    } catch (...) {
        u.es.PUSH("Check_Filtered_Record");
        throw;
    }
}

bool FilterPanel::Check_Subject(const std::string& subject) {
    ProcGuard g(u.es, "Check_Subject");
    return MatchesSubject(Criteria(), subject);
}

bool FilterPanel::Check_Date(VbDate itemDate) {
    ProcGuard g(u.es, "Check_Date");
    return MatchesDate(Criteria(), itemDate);
}

bool FilterPanel::Check_Type(int32_t classNumber) {
    ProcGuard g(u.es, "Check_Type");
    return MatchesType(Criteria(), classNumber);
}

// The handler name serves both the guard and the error report. The command buttons are updated
// after the rows, so that they see the new marks. Redraw is switched on again in the catch as
// well, because an error may strike while it is off and the grid would stay frozen.
void FilterPanel::Refresh(const char* handler, bool commandButtons) {
    ProcGuard g(u.es, handler);
    try {
        u.grdItems.setRedraw(false);
        u.Change_Filtered_Rows();
        if (commandButtons) u.options.Enable_Command_Buttons();
        u.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        g.Trap(e, handler);
        u.grdItems.setRedraw(true);
    }
}

void FilterPanel::chkMatchCase_Click() { Refresh("chkMatchCase_Click", true); }
void FilterPanel::chkMatchWord_Click() { Refresh("chkMatchWord_Click", true); }
void FilterPanel::chkSelectUnread_Click() { Refresh("chkSelectUnread_Click", true); }
void FilterPanel::chkType_Click(int) { Refresh("chkType_Click", true); }
void FilterPanel::dtpCutoffDate_CloseUp() { Refresh("dtpCutoffDate_CloseUp", true); }

void FilterPanel::dtpCutoffDate_KeyDown(int& keyCode, int) {
    // 13 is the Enter key; other keys leave the rows alone.
    if (keyCode == 13) Refresh("dtpCutoffDate_KeyDown", true);
}

// The two Validate handlers refresh the rows but leave the command buttons as they are, and they
// never set the cancel flag, so focus may always move on.
void FilterPanel::dtpCutoffDate_Validate(bool&) { Refresh("dtpCutoffDate_Validate", false); }
void FilterPanel::txtSelectSubject_Validate(bool&) { Refresh("txtSelectSubject_Validate", false); }

// Spells out the steps of Refresh because only Enter may re-mark the rows; for other keys redraw
// just goes off and on.
void FilterPanel::txtSelectSubject_KeyPress(int& keyAscii) {
    ProcGuard g(u.es, "txtSelectSubject_KeyPress");
    try {
        u.grdItems.setRedraw(false);
        // Typing alone changes nothing: the filter follows the text on Enter.
        if (keyAscii == 13) {
            u.Change_Filtered_Rows();
            u.options.Enable_Command_Buttons();
        }
        u.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        g.Trap(e, "txtSelectSubject_KeyPress");
        u.grdItems.setRedraw(true);
    }
}

// The date picker follows its box before the refresh, outside the guarded part, so an error in
// setEnabled is not trapped here.
void FilterPanel::chkSelectDate_Click() {
    u.dtpCutoffDate.setEnabled(u.chkSelectDate.Value() == 1);
    Refresh("chkSelectDate_Click", true);
}

void FilterPanel::chkSelectSubject_Click() {
    const bool on = u.chkSelectSubject.Value() == 1;
    u.txtSelectSubject.setEnabled(on);
    u.chkMatchCase.setEnabled(on);
    u.chkMatchWord.setEnabled(on);
    // While the subject filter is off the text box takes the form's own colour, so it looks as
    // inactive as it is.
    u.txtSelectSubject.setBackColor(on ? ui::kWindowBackground : u.form.BackColor());
    Refresh("chkSelectSubject_Click", true);
}

void FilterPanel::chkSelectType_Click() {
    ProcGuard g(u.es, "chkSelectType_Click");
    try {
        // All six type boxes follow the main box; their own values are kept, so switching the
        // filter on again brings back the earlier choice.
        for (int cls : kTypeClasses) u.chkType(cls)->setEnabled(u.chkSelectType.Value() == 1);
        u.Change_Filtered_Rows();
        u.options.Enable_Command_Buttons();
    } catch (const std::exception& e) {
        g.Trap(e, "chkSelectType_Click");
    }
}

// The handlers capture this, so the panel must stay at its address and live as long as the
// controls can raise events. The type boxes share one handler, each passing its own class number.
void FilterPanel::Bind() {
    u.chkMatchCase.Click = [this] { chkMatchCase_Click(); };
    u.chkMatchWord.Click = [this] { chkMatchWord_Click(); };
    u.chkSelectUnread.Click = [this] { chkSelectUnread_Click(); };
    for (int cls : kTypeClasses) u.chkType(cls)->Click = [this, cls] { chkType_Click(cls); };
    u.dtpCutoffDate.CloseUp = [this] { dtpCutoffDate_CloseUp(); };
    u.dtpCutoffDate.KeyDown = [this](int& key, int shift) { dtpCutoffDate_KeyDown(key, shift); };
    u.dtpCutoffDate.Validate = [this](bool& cancel) { dtpCutoffDate_Validate(cancel); };
    u.txtSelectSubject.KeyPress = [this](int& key) { txtSelectSubject_KeyPress(key); };
    u.txtSelectSubject.Validate = [this](bool& cancel) { txtSelectSubject_Validate(cancel); };
    u.chkSelectDate.Click = [this] { chkSelectDate_Click(); };
    u.chkSelectSubject.Click = [this] { chkSelectSubject_Click(); };
    u.chkSelectType.Click = [this] { chkSelectType_Click(); };
}

}  // namespace quillon
