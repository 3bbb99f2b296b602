// GLib names a struct member "signals": include it before any Qt header.
#include <gmime/gmime.h>
#include <libical/ical.h>

#include "ui/qt/QtItemViewer.h"

#include "store/maildir/MessageFile.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "ui/qt/QtPlacement.h"

namespace quillon::ui::qt {
namespace {
// GMime must be initialised before its other calls; the static makes that happen once, on the
// first read, however many messages follow.
void InitGMime() {
    static const bool once = [] { g_mime_init(); return true; }();
    (void)once;
}

// Drops one reference, so a GPtr may hold only objects whose reference is ours. Parts and content
// that GMime merely lends stay raw pointers.
template <class T> struct GUnref {
    void operator()(T* p) const { if (p) g_object_unref(p); }
};
template <class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

// Gives the part's text with the transfer encoding undone and the charset converted to UTF-8.
// GMime allocates the string, hence g_free; a part that is not text gives an empty result.
std::string PartText(GMimeObject* part) {
    if (!GMIME_IS_TEXT_PART(part)) return {};
    char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

// What one walk over the message collects. The three part pointers are borrowed from the message
// and hold only while it lives, so Read takes the text out before it returns. Null means no such
// part was found.
struct BodyFinder {
    GMimeObject* plain = nullptr;
    GMimeObject* html = nullptr;
    GMimeObject* calendar = nullptr;
    std::vector<MessageText::Attachment> attachments;
};

bool IsCalendar(GMimeContentType* ct) {
    return g_mime_content_type_is_type(ct, "text", "calendar") ||
           g_mime_content_type_is_type(ct, "application", "ics");
}

// The decoded content of a leaf part, as bytes.
std::string Content(GMimeObject* part) {
    if (!GMIME_IS_PART(part)) return {};
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content) return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    // The array belongs to the memory stream, so its bytes are copied out before mem goes.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

// Called for each part of the message; the first calendar, plain and HTML parts win. Multipart
// containers fail the first test, as they have no content of their own to show.
void Visit(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* f = static_cast<BodyFinder*>(data);
    if (!GMIME_IS_PART(part)) return;
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    GMimeContentDisposition* disp = g_mime_object_get_content_disposition(part);
    const char* filename = g_mime_part_get_filename(GMIME_PART(part));
    // A file name alone makes a part an attachment, even if it is marked inline, so a named text
    // file is listed and does not become the body.
    const bool attached = (disp && g_mime_content_disposition_is_attachment(disp)) || (filename && *filename);
    if (IsCalendar(ct) && !f->calendar) {
        f->calendar = part;
        // A calendar that is also an attachment serves twice: its event is shown and it goes on to
        // the list below. An unattached one ends here.
        if (!attached) return;
    }
    if (attached) {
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
    // A time with neither UTC nor a TZID is shown bare, since no zone is known for it. p may be
    // null.
    if (icalparameter* z = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr)
        if (const char* id = icalparameter_get_tzid(z)) return s + " (" + id + ")";
    return s;
}

// Start, End, Location and the description of the first event in `text`.
std::string EventText(const std::string& text) {
    // The parsed tree owns the components, properties and strings used below, so everything is
    // copied into out before root frees it. Text that does not parse gives an empty result.
    std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(text.c_str()));
    if (!root) return {};
    // The event may be the root itself or a direct child of the calendar around it.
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
        // With no DTEND, the end is the start plus DURATION; the start property is passed on for
        // its zone. 10:00 (Europe/Berlin) plus one hour gives 11:00 (Europe/Berlin).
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

// Gives a header's value with encoded words decoded to UTF-8. v is lent by the message, while dec
// is ours to free. A missing header gives an empty string.
std::string Header(GMimeMessage* m, const char* name) {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(m), name);
    if (!v) return {};
    char* dec = g_mime_utils_header_decode_text(nullptr, v);
    std::string s = dec ? dec : v;
    g_free(dec);
    return s;
}
}  // namespace

MessageText QtItemViewer::Read(const std::string& path) { return Read(AT_FDCWD, path); }

// dirFd is the directory a relative path starts from; AT_FDCWD in the overload above means the
// working directory. Failing to open and failing to parse both throw AppError, which
// ShowMessageFile turns into a warning.
MessageText QtItemViewer::Read(int dirFd, const std::string& path) {
    InitGMime();
    struct stat st {};
    const int fd = maildir::OpenMessageFileAt(dirFd, path.c_str(), st);  // regular files only: a pipe would block
    if (fd < 0) throw AppError(ErrNo::NotFound, "ItemViewer", "The message file cannot be opened: " + path);
    // The stream owns the descriptor from here.
    GPtr<GMimeStream> stream(g_mime_stream_fs_new(fd));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) throw AppError(ErrNo::IoFailure, "ItemViewer", "The message file cannot be read: " + path);

    MessageText out;
    for (const char* h : {"From", "To", "Cc", "Date", "Subject"}) {
        const std::string v = Header(msg.get(), h);
        if (!v.empty()) out.headers += std::string(h) + ": " + v + "\n";
    }
    out.subject = Header(msg.get(), "Subject");
    BodyFinder f;
    GMimeObject* top = g_mime_message_get_mime_part(msg.get());
    // A message that is not multipart has one part, which goes through the same rules by a direct
    // call.
    if (top && GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), Visit, &f);
    else if (top) Visit(nullptr, top, &f);
    out.attachments = std::move(f.attachments);
    if (f.calendar) {
        // A text/calendar part can have its charset converted, while application/ics is no text
        // part and its decoded bytes are used as they are.
        const std::string text = GMIME_IS_TEXT_PART(f.calendar) ? PartText(f.calendar) : Content(f.calendar);
        out.event = EventText(text);
    }
    // Plain text wins over HTML, whatever order they come in.
    if (f.plain) {
        out.body = PartText(f.plain);
    } else if (f.html) {
        // Parsed as text only: no images or links are loaded.
        const QString html = QString::fromStdString(PartText(f.html));
        out.body = QTextDocumentFragment::fromHtml(html).toPlainText().toStdString();
    }
    return out;
}

// A size of 1023 gives "1023 bytes", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
std::string QtItemViewer::AttachmentLine(const MessageText::Attachment& a) {
    char size[32];
    if (a.size < 1024) std::snprintf(size, sizeof size, "%lld bytes", static_cast<long long>(a.size));
    else if (a.size < 1024 * 1024) std::snprintf(size, sizeof size, "%.1f KB", a.size / 1024.0);
    else std::snprintf(size, sizeof size, "%.1f MB", a.size / (1024.0 * 1024.0));
    return a.name + " (" + (a.type.empty() ? std::string("unknown type") : a.type) + ", " + size + ")";
}

void QtItemViewer::ShowMessageFile(int dirFd, const std::string& name) {
    MessageText t;
    try {
        // Reading comes before any window is built, so a failure leaves nothing behind but the
        // warning.
        t = Read(dirFd, name);
    } catch (const AppError& e) {
        QMessageBox::warning(QApplication::activeWindow(), "Quillon", QString::fromStdString(e.what()));
        return;
    }
    auto* win = new QWidget(nullptr, Qt::Window);
    // The window has no parent, so closing it is what frees it and its children.
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setObjectName("ItemViewer");
    win->setWindowTitle(QString::fromStdString(t.subject.empty() ? std::string("(no subject)") : t.subject));
    auto* lay = new QVBoxLayout(win);
    auto* head = new QPlainTextEdit(win);
    head->setObjectName("headers");
    head->setReadOnly(true);
    head->setPlainText(QString::fromStdString(t.headers));
    head->setMaximumHeight(head->fontMetrics().lineSpacing() * 6 + 12);
    auto* body = new QPlainTextEdit(win);
    body->setObjectName("body");
    body->setReadOnly(true);
    // An appointment's times and place come first; its description is the
    // body when the message has no text of its own.
    std::string text = t.body;
    if (!t.event.empty()) {
        text = t.event;
        // If the event text already holds the body word for word, the body is not shown a second
        // time.
        if (!t.body.empty() && t.event.find(t.body) == std::string::npos) text += "\n" + t.body;
    }
    body->setPlainText(QString::fromStdString(text));
    lay->addWidget(head);
    lay->addWidget(body, 1);
    if (!t.attachments.empty()) {
        std::string lines = "Attachments:";
        for (const auto& a : t.attachments) lines += "\n  " + AttachmentLine(a);
        auto* list = new QPlainTextEdit(win);
        list->setObjectName("attachments");
        list->setReadOnly(true);
        list->setPlainText(QString::fromStdString(lines));
        // One line for the heading and one per attachment up to six: 2 attachments give 3 rows, 10
        // give 7 and the rest scroll.
        const int rows = static_cast<int>(std::min<size_t>(t.attachments.size(), 6)) + 1;
        list->setMaximumHeight(list->fontMetrics().lineSpacing() * rows + 12);
        lay->addWidget(list);
    }
    win->resize(700, 520);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), win);
    QObject::connect(close, &QShortcut::activated, win, &QWidget::close);
    PlaceOver(*win, nullptr);
    win->show();
    lastWindow = win;
}

}  // namespace quillon::ui::qt
