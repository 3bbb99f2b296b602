// The message for the viewer and the whole text body: a full MIME parse is
// fine here. One walk of the parts serves both.
#include "store/maildir/MessageBody.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <libical/ical.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/Text.h"
#include "store/maildir/Charset.h"
#include "store/maildir/HtmlText.h"
#include "store/maildir/ItemSummary.h"
#include "store/maildir/MessageFile.h"

namespace quillon::maildir {
namespace {

template <typename T>
struct GUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// GMime converts a part that names another charset than UTF-8; the bytes of
// one that names none, or UTF-8, come out unchecked.
std::string utf8Text(GMimeContentType* ct, const char* text) {
    const std::string_view t(text);
    if (text::IsValidUtf8(t)) return std::string(t);
    const char* cs = g_mime_content_type_get_parameter(ct, "charset");
    std::string out;
    if (cs && *cs) Charset::appendUtf8("utf-8", t, out);  // bad bytes become U+FFFD
    else Charset::appendRaw(t, out);                      // the rule of unlabelled 8-bit text
    return out;
}

std::string PartText(GMimeObject* part) {
    if (!GMIME_IS_TEXT_PART(part)) return {};
    char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    std::string s = t ? utf8Text(g_mime_object_get_content_type(part), t) : "";
    g_free(t);
    return s;
}

// The decoded content of a leaf part, as bytes.
std::string Content(GMimeObject* part) {
    if (!GMIME_IS_PART(part)) return {};
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content) return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

bool IsCalendar(GMimeContentType* ct) {
    return g_mime_content_type_is_type(ct, "text", "calendar") || g_mime_content_type_is_type(ct, "application", "ics");
}

// What one walk of the parts finds: the first plain and HTML text parts
// that are not attachments, the first calendar part, the attachments.
struct Parts {
    bool listAttachments = false;
    GMimeObject* plain = nullptr;
    GMimeObject* html = nullptr;
    GMimeObject* calendar = nullptr;
    std::vector<MessageText::Attachment> attachments;
};

void Visit(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* f = static_cast<Parts*>(data);
    if (!GMIME_IS_PART(part)) return;
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    GMimeContentDisposition* disp = g_mime_object_get_content_disposition(part);
    const char* filename = g_mime_part_get_filename(GMIME_PART(part));
    const bool attached = (disp && g_mime_content_disposition_is_attachment(disp)) || (filename && *filename);
    if (IsCalendar(ct) && !f->calendar) {
        f->calendar = part;
        if (!attached) return;
    }
    if (attached) {
        if (!f->listAttachments) return;
        // Listed only: nothing of it is opened or run.
        char* type = g_mime_content_type_get_mime_type(ct);
        f->attachments.push_back({filename && *filename ? filename : "(no name)", type ? type : "",
                                  static_cast<int64_t>(Content(part).size())});
        g_free(type);
        return;
    }
    if (!GMIME_IS_TEXT_PART(part)) return;
    if (!f->plain && g_mime_content_type_is_type(ct, "text", "plain")) f->plain = part;
    else if (!f->html && g_mime_content_type_is_type(ct, "text", "html")) f->html = part;
}

Parts Walk(GMimeMessage* msg, bool listAttachments) {
    Parts f;
    f.listAttachments = listAttachments;
    GMimeObject* top = g_mime_message_get_mime_part(msg);
    if (top && GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), Visit, &f);
    else if (top) Visit(nullptr, top, &f);
    return f;
}

// The text a reader sees: the plain part, else the HTML part as text (parsed
// as text only: no images or links are loaded).
std::string BodyOf(const Parts& f) {
    if (f.plain) return PartText(f.plain);
    if (f.html) return HtmlText::of(PartText(f.html));
    return {};
}

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// A date-time as written, with its zone: "2024-03-04 10:00 UTC",
// "2024-03-04 10:00 (Europe/Berlin)", "2024-03-04 (all day)".
std::string TimeText(icalproperty* p, struct icaltimetype t) {
    if (icaltime_is_null_time(t)) return {};
    char buf[64];
    if (t.is_date) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d (all day)", t.year, t.month, t.day);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    std::string s = buf;
    if (icaltime_is_utc(t)) return s + " UTC";
    if (icalparameter* z = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr)
        if (const char* id = icalparameter_get_tzid(z)) return s + " (" + id + ")";
    return s;
}

// Start, End, Location and the description of the first event in `text`.
std::string EventText(const std::string& text) {
    std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(text.c_str()));
    if (!root) return {};
    icalcomponent* ev = icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT
                            ? root.get()
                            : icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
    if (!ev) return {};
    std::string out;
    icalproperty* startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    const struct icaltimetype start = startProp ? icalproperty_get_dtstart(startProp) : icaltime_null_time();
    const std::string startText = TimeText(startProp, start);
    if (!startText.empty()) out += "Start: " + startText + "\n";
    std::string endText;
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        endText = TimeText(p, icalproperty_get_dtend(p));
    } else if (icalproperty* d = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY);
               d && !icaltime_is_null_time(start)) {
        endText = TimeText(startProp, icaltime_add(start, icalproperty_get_duration(d)));
    }
    if (!endText.empty()) out += "End: " + endText + "\n";
    if (const char* loc = icalcomponent_get_location(ev); loc && *loc) out += std::string("Location: ") + loc + "\n";
    if (const char* desc = icalcomponent_get_description(ev); desc && *desc) {
        if (!out.empty()) out += "\n";
        out += desc;
        out += "\n";
    }
    return out;
}

std::string Header(GMimeMessage* m, const char* name) {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(m), name);
    if (!v) return {};
    char* dec = g_mime_utils_header_decode_text(nullptr, v);
    std::string s = dec ? dec : v;
    g_free(dec);
    return s;
}

// The parsed message; empty when the bytes are no message. `opened` false
// with errno set when the file cannot be opened (EINVAL: not a regular file).
GPtr<GMimeMessage> Parse(int dirFd, const std::string& name, bool& opened) {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    struct stat st {};
    const int fd = OpenMessageFileAt(dirFd, name.c_str(), st);  // regular files only: a pipe would block
    opened = fd >= 0;
    if (!opened) return {};
    GPtr<GMimeStream> stream(g_mime_stream_fs_new(fd));  // owns fd from here
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

}  // namespace

std::string ReadBody(const std::string& path) { return ReadBodyAt(AT_FDCWD, path); }

std::string ReadBodyAt(int dirFd, const std::string& name) {
    bool opened = false;
    GPtr<GMimeMessage> msg = Parse(dirFd, name, opened);
    if (!opened) {
        const std::string why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        throw AppError(ErrNo::IoFailure, "Quillon", "Cannot read " + name + ": " + why);
    }
    if (!msg) return {};
    return BodyOf(Walk(msg.get(), false));
}

MessageText ReadMessageText(const std::string& path) { return ReadMessageTextAt(AT_FDCWD, path); }

MessageText ReadMessageTextAt(int dirFd, const std::string& name) {
    bool opened = false;
    GPtr<GMimeMessage> msg = Parse(dirFd, name, opened);
    if (!opened) throw AppError(ErrNo::NotFound, "ItemViewer", "The message file cannot be opened: " + name);
    if (!msg) throw AppError(ErrNo::IoFailure, "ItemViewer", "The message file cannot be read: " + name);
    MessageText out;
    for (const char* h : {"From", "To", "Cc", "Date", "Subject"}) {
        const std::string v = Header(msg.get(), h);
        if (!v.empty()) out.headers += std::string(h) + ": " + v + "\n";
    }
    out.subject = Header(msg.get(), "Subject");
    Parts f = Walk(msg.get(), true);
    out.attachments = std::move(f.attachments);
    if (f.calendar) {
        const std::string text = GMIME_IS_TEXT_PART(f.calendar) ? PartText(f.calendar) : Content(f.calendar);
        out.event = EventText(text);
    }
    out.body = BodyOf(f);
    return out;
}

}  // namespace quillon::maildir
