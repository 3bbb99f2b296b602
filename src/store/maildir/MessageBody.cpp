// The whole text body for the viewer: a full MIME parse is fine here.
#include <fcntl.h>
#include <gmime/gmime.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "store/maildir/Charset.h"
#include "store/maildir/HtmlText.h"
#include "store/maildir/ItemSummary.h"
#include "store/maildir/MessageFile.h"
#include "base/AppError.h"
#include "base/Text.h"

namespace quillon::maildir {
namespace {

template <typename T>
struct GObjectRef {
    T* p = nullptr;
    explicit GObjectRef(T* o) : p(o) {}
    ~GObjectRef() { if (p) g_object_unref(p); }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

bool isAttachment(GMimeObject* part) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(part);
    return d && g_mime_content_disposition_is_attachment(d);
}

// GMime converts a part that names another charset than UTF-8; the bytes of
// one that names none, or UTF-8, come out unchecked.
std::string utf8Text(GMimeContentType* ct, const char* text) {
    const std::string_view t(text);
    if (text::IsValidUtf8(t)) return std::string(t);
    const char* cs = g_mime_content_type_get_parameter(ct, "charset");
    std::string out;
    if (cs && *cs) Charset::appendUtf8("utf-8", t, out);  // bad bytes become U+FFFD
    else Charset::appendRaw(t, out);                       // the rule of unlabelled 8-bit text
    return out;
}

struct Search {
    const char* subtype;
    std::string* out;
    bool found = false;
};

void visit(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* s = static_cast<Search*>(data);
    if (s->found || !GMIME_IS_TEXT_PART(part) || isAttachment(part)) return;
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (!ct || !g_mime_content_type_is_type(ct, "text", s->subtype)) return;
    if (char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part))) {
        *s->out = utf8Text(ct, text);
        g_free(text);
        s->found = true;
    }
}

// First text part of `subtype` that is not an attachment, as UTF-8.
bool firstText(GMimeMessage* msg, const char* subtype, std::string& out) {
    Search s{subtype, &out};
    g_mime_message_foreach(msg, visit, &s);
    return s.found;
}

}  // namespace

std::string ReadBody(const std::string& path) { return ReadBodyAt(AT_FDCWD, path); }

std::string ReadBodyAt(int dirFd, const std::string& name) {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    struct stat st {};
    const int fd = OpenMessageFileAt(dirFd, name.c_str(), st);
    if (fd < 0) {
        const std::string why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        throw AppError(ErrNo::IoFailure, "Quillon", "Cannot read " + name + ": " + why);
    }
    GObjectRef<GMimeStream> stream(g_mime_stream_fs_new(fd));  // owns fd from here
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GObjectRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    if (!msg.p) return {};
    std::string text;
    if (firstText(msg.p, "plain", text)) return text;
    if (firstText(msg.p, "html", text)) return HtmlText::of(text);
    return {};
}

}  // namespace quillon::maildir
