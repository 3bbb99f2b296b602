/*
 * Parses iCalendar text with libical and copies out the few values a summary shows, so nothing of
 * the parsed tree outlives the constructor. The constructor reads the method, picks the first
 * event, to-do or journal entry, then fills the fields through textOf and instantOf. Dates become
 * UTC seconds, with zones resolved by messageZone from the message's own definitions before
 * libical's built-in ones. A value that is missing or unreadable leaves its field at the default.
 */
#include "store/maildir/CalendarObject.h"

#include <libical/ical.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "store/maildir/Charset.h"

namespace quillon::maildir {
namespace {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// The second argument makes libical free the struct itself as well as its contents.
struct ZoneFree {
    void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};

// Expanding a VTIMEZONE's rules is the costliest part of reading an
// invitation, and senders repeat the same definition: expanded zones are kept
// per thread, keyed by the definition's whole text, so a cached zone is the
// very zone the message defines.
icaltimezone* messageZone(icalcomponent* root, const char* id) {
    // This zone belongs to root and dies with it. It is also the fallback when no cached copy can
    // be made.
    icaltimezone* own = icalcomponent_get_timezone(root, id);
    if (!own) return nullptr;
    icalcomponent* def = icaltimezone_get_component(own);
    if (!def) return own;
    // The _r form hands over a buffer the caller has to free, hence the copy into key and the free
    // before any later return.
    char* raw = icalcomponent_as_ical_string_r(def);
    if (!raw) return own;
    std::string key(raw);
    std::free(raw);
    constexpr size_t kZonesKept = 64;
    thread_local std::unordered_map<std::string, std::unique_ptr<icaltimezone, ZoneFree>> zones;
    if (auto it = zones.find(key); it != zones.end()) return it->second.get();
    // Clearing frees every cached zone, so a returned pointer holds only until the next call on
    // this thread. instantOf uses it at once and does not keep it.
    if (zones.size() >= kZonesKept) zones.clear();
    std::unique_ptr<icaltimezone, ZoneFree> z(icaltimezone_new());
    // The cached zone gets a clone because def belongs to root, which is freed when the
    // constructor ends.
    if (!z || !icaltimezone_set_component(z.get(), icalcomponent_new_clone(def))) return own;
    return zones.emplace(std::move(key), std::move(z)).first->second.get();
}

// The instant of a date-time property in UTC seconds; false when absent or unreadable.
bool instantOf(icalcomponent* root, icalcomponent* comp, icalproperty_kind kind, int64_t& out,
               struct icaltimetype* timeOut = nullptr) {
    icalproperty* p = icalcomponent_get_first_property(comp, kind);
    if (!p) return false;
    icalvalue* v = icalproperty_get_value(p);
    if (!v) return false;
    const icalvalue_kind vk = icalvalue_isa(v);
    if (vk != ICAL_DATETIME_VALUE && vk != ICAL_DATE_VALUE) return false;
    struct icaltimetype t = vk == ICAL_DATE_VALUE ? icalvalue_get_date(v) : icalvalue_get_datetime(v);
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return false;
    // Bounds the fields before the conversion: 30 February fails the day test, while second 60
    // passes as a leap second.
    if (t.year < 1900 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > icaltime_days_in_month(t.month, t.year) || t.hour > 23 || t.minute > 59 || t.second > 60)
        return false;
    icaltimezone* zone = nullptr;
    // UTC times and all-day dates skip the lookup, even if they carry a TZID. For the rest the
    // message's definition goes before a built-in zone of the same id; 10:00 in a zone two hours
    // ahead of UTC comes out as 08:00 UTC.
    if (!icaltime_is_utc(t) && !t.is_date) {
        if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            if (const char* id = icalparameter_get_tzid(tzid)) {
                zone = messageZone(root, id);
                if (!zone) zone = icaltimezone_get_builtin_timezone(id);
            }
        }
    }
    // Floating times and all-day dates have no zone: read them as UTC.
    if (!zone) zone = icaltimezone_get_utc_timezone();
    // Both outputs are written only here, after the last check, so a false return leaves the
    // caller's values untouched.
    if (timeOut) *timeOut = t;
    out = static_cast<int64_t>(icaltime_as_timet_with_zone(t, zone));
    return true;
}

std::string textOf(icalcomponent* comp, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(comp, kind);
    if (!p) return {};
    icalvalue* v = icalproperty_get_value(p);
    if (!v || icalvalue_isa(v) != ICAL_TEXT_VALUE) return {};
    const char* s = icalvalue_get_text(v);
    if (!s) return {};
    // iCalendar text is UTF-8, but senders write what they like.
    std::string out;
    Charset::appendRaw(s, out);
    return out;
}

}  // namespace

CalendarObject::CalendarObject(std::string_view text) {
    // A global switch: set once, before summaries are read on several threads.
    static std::once_flag quiet;
    // With fatal errors off, malformed input makes libical report an error instead of aborting the
    // process.
    std::call_once(quiet, [] { icalerror_set_errors_are_fatal(0); });
    // The parser wants a terminated C string, which a string_view does not promise.
    const std::string copy(text);
    ComponentPtr root(icalparser_parse_string(copy.c_str()));
    icalerror_clear_errno();
    if (!root) return;
    // A bare VEVENT (no VCALENDAR around it) is read too.
    icalcomponent* cal = root.get();

    // Read before the search for an item, so the method is known even when the calendar holds no
    // item and the constructor returns early.
    switch (icalcomponent_get_method(cal)) {
        case ICAL_METHOD_NONE: method_ = Method::None; break;
        case ICAL_METHOD_PUBLISH: method_ = Method::Publish; break;
        case ICAL_METHOD_REQUEST: method_ = Method::Request; break;
        case ICAL_METHOD_REPLY: method_ = Method::Reply; break;
        case ICAL_METHOD_CANCEL: method_ = Method::Cancel; break;
        default: method_ = Method::Other; break;
    }

    icalcomponent* item = nullptr;
    const icalcomponent_kind own = icalcomponent_isa(cal);
    if (own == ICAL_VEVENT_COMPONENT || own == ICAL_VTODO_COMPONENT || own == ICAL_VJOURNAL_COMPONENT) {
        item = cal;
    } else {
        // Takes the first match in document order: a VTIMEZONE ahead of it is passed over, and
        // further events after it are not read.
        for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind k = icalcomponent_isa(c);
            if (k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT || k == ICAL_VJOURNAL_COMPONENT) {
                item = c;
                break;
            }
        }
    }
    if (!item) return;
    switch (icalcomponent_isa(item)) {
        case ICAL_VEVENT_COMPONENT: component_ = Component::Event; break;
        case ICAL_VTODO_COMPONENT: component_ = Component::Todo; break;
        // Only the three kinds tested above reach this switch, so the default can only be a
        // journal entry.
        default: component_ = Component::Journal; break;
    }

    if (icalproperty* att = icalcomponent_get_first_property(item, ICAL_ATTENDEE_PROPERTY)) {
        // Without a PARTSTAT parameter partStat_ stays None; a value not listed below becomes
        // Other.
        if (icalparameter* ps = icalproperty_get_first_parameter(att, ICAL_PARTSTAT_PARAMETER)) {
            switch (icalparameter_get_partstat(ps)) {
                case ICAL_PARTSTAT_ACCEPTED: partStat_ = PartStat::Accepted; break;
                case ICAL_PARTSTAT_DECLINED: partStat_ = PartStat::Declined; break;
                case ICAL_PARTSTAT_TENTATIVE: partStat_ = PartStat::Tentative; break;
                default: partStat_ = PartStat::Other; break;
            }
        }
    }
    summary_ = textOf(item, ICAL_SUMMARY_PROPERTY);
    description_ = textOf(item, ICAL_DESCRIPTION_PROPERTY);

    int64_t s = 0;
    // An unreadable DTEND falls through to the start as well, not just an absent one.
    if (instantOf(cal, item, ICAL_DTEND_PROPERTY, s)) {
        end_ = DateFromUnix(s);
    } else if (instantOf(cal, item, ICAL_DTSTART_PROPERTY, s)) {
        if (icalproperty* d = icalcomponent_get_first_property(item, ICAL_DURATION_PROPERTY)) {
            // The duration is added in seconds: a start at 10:00 with PT1H30M adds 5400 and ends
            // at 11:30. A bad duration leaves the end at the start.
            const struct icaldurationtype dur = icalproperty_get_duration(d);
            if (!icaldurationtype_is_bad_duration(dur)) s += icaldurationtype_as_int(dur);
        }
        end_ = DateFromUnix(s);
    }
    // s is reused from here on, which works because it is read only after a call that returned
    // true and so has just set it.
    if (instantOf(cal, item, ICAL_DUE_PROPERTY, s)) due_ = DateFromUnix(s);
    if (instantOf(cal, item, ICAL_COMPLETED_PROPERTY, s)) completed_ = DateFromUnix(s);
    if (instantOf(cal, item, ICAL_LASTMODIFIED_PROPERTY, s) || instantOf(cal, item, ICAL_DTSTAMP_PROPERTY, s))
        lastModified_ = DateFromUnix(s);
}

}  // namespace quillon::maildir
