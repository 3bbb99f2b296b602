#pragma once
// The options frame: captions, initial values, tool tips, the enablement
// rules, the cleaning-state switch and Reset Options.
#include "support/ControlEnabling.h"

namespace quillon {

class ErrorStack;
class FolderMarking;
class RowMarking;
struct CleaningPlan;
struct MainControls;

class OptionsPanel : public ControlEnabling {
public:
    struct Uses {
        ErrorStack& es;
        CleaningPlan& plan;
        // The enablement rules and Reset Options reach every control.
        MainControls& controls;
        RowMarking& rowMarking;
        FolderMarking& marking;
    };
    explicit OptionsPanel(Uses uses) : u(uses), c(uses.controls) {}

    // Captions and initial values as the window is designed.
    void Design();
    void Enable_All_Controls() override;
    void Enable_Check_Boxes() override;
    void Enable_Command_Buttons() override;
    void Load_Tooltips();
    void Set_Checkbox_Values();
    void mnuResetOptions_Click();

private:
    Uses u;
    MainControls& c;
};

}  // namespace quillon
