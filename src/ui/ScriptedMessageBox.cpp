/*
 * Answers message boxes from a queue in place of a user. Show settles the answer, records the box,
 * hands it to onBox and only then returns or throws; Format turns a record into a single line of
 * text.
 */
#include "ui/ScriptedMessageBox.h"

namespace quillon::ui {
namespace {
const char* AnswerName(int a) {
    switch (a) {
        case vbOK: return "OK";
        case vbCancel: return "Cancel";
        case vbYes: return "Yes";
        case vbNo: return "No";
        default: return "(unanswered)";
    }
}
}  // namespace

int ScriptedMessageBox::Show(const std::string& text, int style, const std::string& title) {
    RecordedBox b{text, style, title, 0};
    if (!answers_.empty()) {
        b.answer = answers_.front();
        answers_.pop_front();
    } else if (autoOk && (style & 7) == vbOKOnly) {
        b.answer = vbOK;
    }
    // Recorded and reported before the throw below, so an unanswered box still appears in boxes()
    // and reaches onBox.
    boxes_.push_back(b);
    if (onBox) onBox(b);
    if (b.answer == 0) throw Unanswered();
    return b.answer;
}

std::string ScriptedMessageBox::Format(const RecordedBox& b) {
    // Buttons sit in the low three bits, the icon in the four high ones: style 68 gives 64,
    // information, and 4, YesNo.
    const int icon = b.style & 0xF0;
    const char* iconName = icon == vbCritical ? "critical" : icon == vbInformation ? "information" : "none";
    const char* buttons = "OK";
    switch (b.style & 7) {
        case vbOKCancel: buttons = "OKCancel"; break;
        case vbYesNo: buttons = "YesNo"; break;
        case vbYesNoCancel: buttons = "YesNoCancel"; break;
        default: break;
    }
    std::string t;
    for (size_t i = 0; i < b.text.size(); ++i) {
        const char c = b.text[i];
        // CR LF counts as one break; a lone CR is copied unchanged.
        if (c == '\r' && i + 1 < b.text.size() && b.text[i + 1] == '\n') {
            t += "\\n";
            ++i;
        } else if (c == '\n') t += "\\n";
        else if (c == '\t') t += "\\t";
        else t += c;
    }
    return std::string("MSG ") + iconName + " " + buttons + " \"" + t + "\" -> " + AnswerName(b.answer);
}

}  // namespace quillon::ui
