#pragma once
// The filter's criteria as a plain value, and whether one cached item meets
// them. The filter panel reads the value from its controls; nothing here
// touches a control, so the rules can be checked on their own.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/VbDate.h"
#include "cache/FolderRecords.h"
#include "ui/Control.h"

namespace quillon {

// Item class numbers of the type boxes, in the boxes' order: 43 Mail,
// 26 Appointments, 44 Notes, 40 Contacts, 48 Tasks, 42 Journals.
inline constexpr std::array<int, 6> kTypeClasses{43, 26, 44, 40, 48, 42};

// The six type boxes; chkType(n) is the box of item class n.
class TypeCheckBoxes {
public:
    [[nodiscard]] ui::CheckBox* operator()(int classNumber) {
        for (size_t i = 0; i < kTypeClasses.size(); ++i)
            if (kTypeClasses[i] == classNumber) return &boxes_[i];
        return nullptr;
    }
    [[nodiscard]] auto begin() { return boxes_.begin(); }
    [[nodiscard]] auto end() { return boxes_.end(); }

private:
    std::array<ui::CheckBox, 6> boxes_{ui::CheckBox{"chkType(43)"}, ui::CheckBox{"chkType(26)"},
                                       ui::CheckBox{"chkType(44)"}, ui::CheckBox{"chkType(40)"},
                                       ui::CheckBox{"chkType(48)"}, ui::CheckBox{"chkType(42)"}};
};

struct FilterCriteria {
    bool BySubject = false;
    // The text to match, made ready once: trailing spaces dropped, and
    // without Match Case leading ones too, in upper case (SubjectKey).
    std::string Subject;
    bool MatchCase = false, MatchWord = false;
    bool ByDate = false;
    VbDate CutoffDate = 0;  // included
    bool ByType = false;
    std::array<bool, 6> Types{};  // by kTypeClasses
    bool Unread = false;          // unread items may be selected

    // Upper case of UTF-8 text for the case-blind subject match (any script;
    // invalid bytes are kept as they are).
    [[nodiscard]] static std::string UpperCase(const std::string& text);
    // Subject as Matches compares it, from the text as typed.
    [[nodiscard]] static std::string SubjectKey(const std::string& typed, bool matchCase);
};

[[nodiscard]] bool MatchesSubject(const FilterCriteria& c, std::string_view subject);
[[nodiscard]] bool MatchesDate(const FilterCriteria& c, VbDate itemDate);
[[nodiscard]] bool MatchesType(const FilterCriteria& c, int32_t classNumber);
// The item meets every criterion that is on.
[[nodiscard]] bool Matches(const FilterCriteria& c, const ItemData& item);

}  // namespace quillon
