/*
 * Keeps a trail of names in a 1-based array and turns it, with the pending error, into message
 * boxes. The pending error has to be set first, since the report reads it. Display shows the
 * report and the trail and then clears the error, but leaves the trail for its caller to clear, as
 * Trap does.
 */
#include "support/ErrorStack.h"

namespace quillon {

void ErrorStack::PUSH(const std::string& name) {
    // Grows by ten before the last slot is used: at depth 9 with capacity 10, capacity becomes 20
    // and the array 21 entries, index 0 included.
    if (capacity_ <= depth_ + 1) {
        capacity_ += 10;
        entries_.resize(static_cast<size_t>(capacity_) + 1);
    }
    ++depth_;
    entries_[static_cast<size_t>(depth_)] = name;
}

void ErrorStack::POP(int32_t count) {
    // Stops at zero, because an outer guard may still pop its names after a handler has cleared
    // the whole trail.
    for (int32_t i = 0; i < count; ++i)
        if (depth_ >= 1) --depth_;
}

std::string ErrorStack::StackText() const {
    std::string t;
    for (int32_t i = 1; i <= depth_; ++i) {
        t += ui::CRLF;
        t += entries_[static_cast<size_t>(i)];
    }
    return t;
}

void ErrorStack::Trap(const std::exception& e, const std::string& handler) {
    err_.Set(e);
    Display(handler);
    Clear();
}

void ErrorStack::DisplayStack() { box_.Show(StackText(), ui::vbOKOnly, ui::kAppTitle); }

std::string ErrorStack::ReportText(const std::string& trap) const {
    const std::string nl = ui::CRLF;
    const std::string number = std::to_string(err_.Number);
    std::string t;
    if (depth_ >= 1) {
        t = "An error has occurred." + nl + nl +
            "Please note the following Source, Location and Description and notify" + nl + contact_ + nl + nl +
            "Source:    \t" + err_.Source + nl + "Trap:      \t\t" + trap + nl + "Location:  \t" +
            entries_[static_cast<size_t>(depth_)] + nl + "Descripton:\t" + err_.Description + nl + "Number:    \t" +
            number;
    } else {
        t = "An un-referenced error has occurred." + nl + nl +
            "Please note the following Source and Description and notify" + nl + contact_ + nl + nl + "Source:    \t" +
            err_.Source + nl + "Trap:      \t\t" + trap + nl + "Descripton:\t" + err_.Description + nl +
            "Number:    \t" + number;
    }
    return t;
}

void ErrorStack::Display(const std::string& trap) {
    box_.Show(ReportText(trap), ui::vbOKOnly | ui::vbCritical, ui::kAppTitle);
    DisplayStack();
    err_.Clear();
}

}  // namespace quillon
