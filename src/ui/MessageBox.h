#pragma once
// Modal message boxes: text, buttons, icon and title to an answer code.
#include <string>

namespace quillon::ui {

// Buttons and icon are added into one style value, as the window logic writes them.
inline constexpr int vbOKOnly = 0, vbOKCancel = 1, vbYesNoCancel = 3, vbYesNo = 4;
inline constexpr int vbCritical = 16, vbInformation = 64;
inline constexpr int vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7;

inline constexpr const char* kAppTitle = "Quillon";
inline constexpr const char* CRLF = "\r\n";

// Thrown by a scripted binding when a scenario cannot go on (a box with no
// answer). Not a std::exception, so the window's trap handlers let it pass.
struct ScriptedAbort {};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // style = buttons + icon, as the window logic writes them.
    virtual int Show(const std::string& text, int style, const std::string& title) = 0;
    int Show(const std::string& text, int style = vbOKOnly) { return Show(text, style, kAppTitle); }
};

}  // namespace quillon::ui
