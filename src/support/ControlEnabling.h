#pragma once
// The options panel's enablement rules, as the subsystems that change what
// they depend on ask for them again.
namespace quillon {

class ControlEnabling {
public:
    virtual ~ControlEnabling() = default;
    // Every control after the cleaning state changed.
    virtual void Enable_All_Controls() = 0;
    virtual void Enable_Check_Boxes() = 0;
    virtual void Enable_Command_Buttons() = 0;
};

}  // namespace quillon
