#pragma once
// The options frame: captions, initial values, tool tips, the enablement
// rules, the cleaning-state switch and Reset Options.
namespace quillon {

class frmRemoveItems;

class OptionsPanel {
public:
    explicit OptionsPanel(frmRemoveItems& w) : w(w) {}

    // Captions and initial values as the window is designed.
    void Design();
    void Enable_All_Controls();
    void Enable_Check_Boxes();
    void Enable_Command_Buttons();
    void Load_Tooltips();
    void Set_Checkbox_Values();
    void mnuResetOptions_Click();

private:
    frmRemoveItems& w;
};

}  // namespace quillon
