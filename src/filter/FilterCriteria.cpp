#include "filter/FilterCriteria.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "app/frmRemoveItems.h"

namespace quillon {
namespace {

std::string RTrim(const std::string& s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Case tables do not depend on the user's locale settings.
locale_t CaseLocale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

wint_t Upper(wint_t c) {
    if (locale_t loc = CaseLocale()) return towupper_l(c, loc);
    return std::towupper(c);
}

// Length of a well-formed UTF-8 sequence at s[i] and its code point; 0 if not well-formed.
size_t Decode(const std::string& s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string FilterCriteria::UpperCase(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = Decode(text, i, cp);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        i += n;
        if (cp < 0x80) {
            out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
        } else if (cp == 0xDF || cp == 0x1E9E) {
            // Sharp s has no one-letter upper case in common use: "straße" matches "STRASSE".
            out += "SS";
        } else {
            Encode(static_cast<char32_t>(Upper(static_cast<wint_t>(cp))), out);
        }
    }
    return out;
}

bool FilterCriteria::Check_Filtered_Record(int32_t nodeIndex, int32_t folderIndex, int32_t itemIndex) {
    ProcGuard g(w.es(), "Check_Filtered_Record");
    const FolderRecord& rec = w.cache.FolderData(folderIndex);
    if (itemIndex > rec.Items.UBound()) return false;
    const ItemData& item = rec.Items(itemIndex);
    // No short cut: every term is read, so a failing read surfaces whatever the others say.
    const bool marked = w.trvFolders.Nodes(nodeIndex).Checked();
    const bool subject = Check_Subject(item.Subject);
    const bool date = Check_Date(item.ItemDate);
    const bool type = Check_Type(item.ItemClass);
    const bool unread = !item.Unread || w.chkSelectUnread.Value() == 1;
    return marked && subject && date && type && unread;
}

bool FilterCriteria::Check_Subject(const std::string& subject) {
    ProcGuard g(w.es(), "Check_Subject");
    if (w.chkSelectSubject.Value() != 1) return true;
    std::string f = RTrim(w.txtSelectSubject.Text());
    std::string s = RTrim(subject);
    if (w.chkMatchCase.Value() == 0) {
        f = UpperCase(Trim(f));
        s = UpperCase(Trim(s));
    }
    // Byte prefixes of valid UTF-8 agree with character prefixes.
    if (w.chkMatchWord.Value() == 0) return s.compare(0, f.size(), f) == 0;
    return s == f;
}

bool FilterCriteria::Check_Date(VbDate itemDate) {
    ProcGuard g(w.es(), "Check_Date");
    if (w.chkSelectDate.Value() != 1) return true;
    // The cut-off day is included whatever time of day the picker carries.
    return !(DateOnly(itemDate) > DateOnly(w.dtpCutoffDate.Value()));
}

bool FilterCriteria::Check_Type(int32_t classNumber) {
    ProcGuard g(w.es(), "Check_Type");
    if (w.chkSelectType.Value() != 1) return true;
    for (int cls : frmRemoveItems::kTypeClasses)
        if (cls == classNumber && w.chkType(cls)->Value() == 1) return true;
    return false;
}

void FilterCriteria::Refresh(const char* handler, bool commandButtons) {
    ProcGuard g(w.es(), handler);
    try {
        w.grdItems.setRedraw(false);
        w.gridRows.Change_Filtered_Rows();
        if (commandButtons) w.options.Enable_Command_Buttons();
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display(handler);
        w.es().Clear();
        w.grdItems.setRedraw(true);
        g.release();
    }
}

void FilterCriteria::chkMatchCase_Click() { Refresh("chkMatchCase_Click", true); }
void FilterCriteria::chkMatchWord_Click() { Refresh("chkMatchWord_Click", true); }
void FilterCriteria::chkSelectUnread_Click() { Refresh("chkSelectUnread_Click", true); }
void FilterCriteria::chkType_Click(int) { Refresh("chkType_Click", true); }
void FilterCriteria::dtpCutoffDate_CloseUp() { Refresh("dtpCutoffDate_CloseUp", true); }

void FilterCriteria::dtpCutoffDate_KeyDown(int& keyCode, int) {
    if (keyCode == 13) Refresh("dtpCutoffDate_KeyDown", true);
}

void FilterCriteria::dtpCutoffDate_Validate(bool&) { Refresh("dtpCutoffDate_Validate", false); }
void FilterCriteria::txtSelectSubject_Validate(bool&) { Refresh("txtSelectSubject_Validate", false); }

void FilterCriteria::txtSelectSubject_KeyPress(int& keyAscii) {
    ProcGuard g(w.es(), "txtSelectSubject_KeyPress");
    try {
        w.grdItems.setRedraw(false);
        // Typing alone changes nothing: the filter follows the text on Enter.
        if (keyAscii == 13) {
            w.gridRows.Change_Filtered_Rows();
            w.options.Enable_Command_Buttons();
        }
        w.grdItems.setRedraw(true);
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("txtSelectSubject_KeyPress");
        w.es().Clear();
        w.grdItems.setRedraw(true);
        g.release();
    }
}

void FilterCriteria::chkSelectDate_Click() {
    w.dtpCutoffDate.setEnabled(w.chkSelectDate.Value() == 1);
    Refresh("chkSelectDate_Click", true);
}

void FilterCriteria::chkSelectSubject_Click() {
    const bool on = w.chkSelectSubject.Value() == 1;
    w.txtSelectSubject.setEnabled(on);
    w.chkMatchCase.setEnabled(on);
    w.chkMatchWord.setEnabled(on);
    w.txtSelectSubject.setBackColor(on ? ui::kWindowBackground : w.form.BackColor());
    Refresh("chkSelectSubject_Click", true);
}

void FilterCriteria::chkSelectType_Click() {
    ProcGuard g(w.es(), "chkSelectType_Click");
    try {
        for (int cls : frmRemoveItems::kTypeClasses) w.chkType(cls)->setEnabled(w.chkSelectType.Value() == 1);
        w.gridRows.Change_Filtered_Rows();
        w.options.Enable_Command_Buttons();
    } catch (const std::exception& e) {
        w.Err.Set(e);
        w.es().Display("chkSelectType_Click");
        w.es().Clear();
        g.release();
    }
}

void FilterCriteria::Bind() {
    w.chkMatchCase.Click = [this] { chkMatchCase_Click(); };
    w.chkMatchWord.Click = [this] { chkMatchWord_Click(); };
    w.chkSelectUnread.Click = [this] { chkSelectUnread_Click(); };
    for (int cls : frmRemoveItems::kTypeClasses) w.chkType(cls)->Click = [this, cls] { chkType_Click(cls); };
    w.dtpCutoffDate.CloseUp = [this] { dtpCutoffDate_CloseUp(); };
    w.dtpCutoffDate.KeyDown = [this](int& key, int shift) { dtpCutoffDate_KeyDown(key, shift); };
    w.dtpCutoffDate.Validate = [this](bool& cancel) { dtpCutoffDate_Validate(cancel); };
    w.txtSelectSubject.KeyPress = [this](int& key) { txtSelectSubject_KeyPress(key); };
    w.txtSelectSubject.Validate = [this](bool& cancel) { txtSelectSubject_Validate(cancel); };
    w.chkSelectDate.Click = [this] { chkSelectDate_Click(); };
    w.chkSelectSubject.Click = [this] { chkSelectSubject_Click(); };
    w.chkSelectType.Click = [this] { chkSelectType_Click(); };
}

}  // namespace quillon
