#pragma once
// The options frame: captions, initial values, tool tips, the enablement
// rules, the cleaning-state switch and Reset Options.
#include "support/ControlEnabling.h"

namespace quillon {

class frmRemoveItems;

class OptionsPanel : public ControlEnabling {
public:
    explicit OptionsPanel(frmRemoveItems& w) : w(w) {}

    // Captions and initial values as the window is designed.
    void Design();
    void Enable_All_Controls() override;
    void Enable_Check_Boxes() override;
    void Enable_Command_Buttons() override;
    void Load_Tooltips();
    void Set_Checkbox_Values();
    void mnuResetOptions_Click();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
