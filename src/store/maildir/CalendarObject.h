#pragma once
// What a summary needs of an iCalendar object.
#include <string>
#include <string_view>

#include "base/VbDate.h"

namespace quillon::maildir {

class CalendarObject {
public:
    enum class Component { None, Event, Todo, Journal };
    enum class Method { None, Publish, Request, Reply, Cancel, Other };
    enum class PartStat { None, Accepted, Declined, Tentative, Other };

    // Parses `text` (UTF-8). A text libical cannot read leaves component None.
    explicit CalendarObject(std::string_view text);

    [[nodiscard]] Component component() const { return component_; }
    [[nodiscard]] Method method() const { return method_; }
    [[nodiscard]] PartStat partStat() const { return partStat_; }  // of the first attendee
    [[nodiscard]] const std::string& summary() const { return summary_; }
    [[nodiscard]] const std::string& description() const { return description_; }
    // kNoDate when the object does not say.
    [[nodiscard]] VbDate end() const { return end_; }  // DTEND, else DTSTART + DURATION, else DTSTART
    [[nodiscard]] VbDate due() const { return due_; }
    [[nodiscard]] VbDate completed() const { return completed_; }
    [[nodiscard]] VbDate lastModified() const { return lastModified_; }  // LAST-MODIFIED, else DTSTAMP

private:
    Component component_ = Component::None;
    Method method_ = Method::None;
    PartStat partStat_ = PartStat::None;
    std::string summary_;
    std::string description_;
    VbDate end_ = kNoDate;
    VbDate due_ = kNoDate;
    VbDate completed_ = kNoDate;
    VbDate lastModified_ = kNoDate;
};

}  // namespace quillon::maildir
