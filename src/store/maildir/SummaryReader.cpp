// The fast summary reader: one read of the header block, part headers of
// the first few tens of KB where a calendar part may sit, nothing more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Text.h"
#include "store/MailStore.h"
#include "store/maildir/CalendarObject.h"
#include "store/maildir/Charset.h"
#include "store/maildir/ContentType.h"
#include "store/maildir/HeaderBlock.h"
#include "store/maildir/HtmlText.h"
#include "store/maildir/ItemSummary.h"
#include "store/maildir/MessageFile.h"
#include "store/maildir/MimeScan.h"
#include "store/maildir/Rfc2047.h"
#include "store/maildir/Rfc5322Date.h"
#include "store/maildir/SenderName.h"
#include "store/maildir/VCard.h"

namespace quillon::maildir {
namespace {

constexpr size_t kFirstRead = 16 * 1024;
constexpr size_t kHeaderCap = 1024 * 1024;  // a longer header is read this far
constexpr size_t kObjectCap = 1024 * 1024;  // a calendar or contact object
constexpr size_t kBodyBytes = 4096;         // of a text part, for a summary body

constexpr int32_t kTaskRequestAccept = 50;
constexpr int32_t kTaskRequestDecline = 51;
constexpr int32_t kTaskRequestUpdate = 52;

// The file descriptor of an open message, closed on every path.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// Reusable storage for the bytes read; grows without zero-filling.
class ReadBuffer {
public:
    [[nodiscard]] char* reserve(size_t want, size_t keep) {
        if (want > capacity_) {
            const size_t cap = std::max(want, capacity_ * 2);
            std::unique_ptr<char[]> bigger(new char[cap]);
            if (keep) std::memcpy(bigger.get(), data_.get(), keep);
            data_ = std::move(bigger);
            capacity_ = cap;
        }
        return data_.get();
    }
    // A huge buffer from one odd message is not kept for the next.
    void shrink(size_t limit) {
        if (capacity_ > limit) {
            data_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
};

// The bytes of the message seen so far, read further on demand.
class Window {
public:
    Window(const char* data, size_t size) : data_(data), size_(size), atEnd_(true) {}
    // `fileSize`, when known (>= 0), bounds the room reserved: a calendar
    // part asks for a megabyte, and a block that large is mapped and
    // unmapped per message (raising the allocator's trim threshold with it).
    Window(int fd, ReadBuffer& buffer, int64_t fileSize = -1)
        : fd_(fd), buffer_(&buffer), limit_(fileSize >= 0 ? size_t(fileSize) + 1 : 0) {}

    [[nodiscard]] std::string_view view() const { return {data_, size_}; }
    [[nodiscard]] bool atEnd() const { return atEnd_; }
    [[nodiscard]] bool failed() const { return failed_; }

    // Makes at least `want` bytes visible when the message has them.
    void grow(size_t want) {
        if (atEnd_ || want <= size_) return;
        // One byte past the size shows the end; a file grown since is read on.
        if (limit_ > size_) want = std::min(want, limit_);
        char* base = buffer_->reserve(want, size_);
        data_ = base;
        while (size_ < want) {
            const ssize_t n = ::read(fd_, base + size_, want - size_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed_ = true;
                atEnd_ = true;
                break;
            }
            if (n == 0) {
                atEnd_ = true;
                break;
            }
            size_ += static_cast<size_t>(n);
            // A regular file reads short only at its end: spare the call that returns 0.
            if (size_ < want) {
                atEnd_ = true;
                break;
            }
        }
    }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    int fd_ = -1;
    ReadBuffer* buffer_ = nullptr;
    size_t limit_ = 0;  // 0: unknown
};

// What the header says, copied out of the window (which may move).
struct Fields {
    std::string subject, from, sender, date, contentType, transferEncoding, contentClass, kolabType, uti;
    bool haveFrom = false, haveSender = false, haveSubject = false, haveDate = false, haveType = false;
    std::vector<std::string> received;  // newest first
};

// Control characters have no place in a one-line text: they become blanks.
std::string oneLine(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\0') continue;
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    return out;
}

std::string lowerToken(std::string_view s) {
    std::string out;
    for (char c : text::TrimBlanks(s)) {
        if (c == ';' || c == ' ' || c == '(') break;
        out += text::AsciiLower(c);
    }
    return out;
}

Fields readFields(const HeaderBlock& header) {
    Fields f;
    constexpr size_t kMaxReceived = 4;
    header.forEach([&](std::string_view name, std::string_view raw) {
        const auto take = [&](bool& have, std::string& into) {
            if (!have) {
                into = HeaderBlock::unfold(raw);
                have = true;
            }
        };
        switch (name.size()) {
            case 4:
                if (HeaderBlock::nameIs(name, "from")) take(f.haveFrom, f.from);
                else if (HeaderBlock::nameIs(name, "date")) take(f.haveDate, f.date);
                break;
            case 6:
                if (HeaderBlock::nameIs(name, "sender")) take(f.haveSender, f.sender);
                break;
            case 7:
                if (HeaderBlock::nameIs(name, "subject")) take(f.haveSubject, f.subject);
                break;
            case 8:
                if (HeaderBlock::nameIs(name, "received") && f.received.size() < kMaxReceived)
                    f.received.push_back(HeaderBlock::unfold(raw));
                break;
            case 12:
                if (HeaderBlock::nameIs(name, "content-type")) take(f.haveType, f.contentType);
                else if (HeaderBlock::nameIs(name, "x-kolab-type") && f.kolabType.empty())
                    f.kolabType = lowerToken(raw);
                break;
            case 13:
                if (HeaderBlock::nameIs(name, "content-class") && f.contentClass.empty())
                    f.contentClass = lowerToken(raw);
                break;
            case 25:
                if (HeaderBlock::nameIs(name, "content-transfer-encoding") && f.transferEncoding.empty())
                    f.transferEncoding = lowerToken(raw);
                else if (HeaderBlock::nameIs(name, "x-uniform-type-identifier") && f.uti.empty())
                    f.uti = lowerToken(raw);
                break;
            default: break;
        }
        return true;
    });
    return f;
}

int32_t kolabClass(const std::string& t) {
    static const std::pair<std::string_view, int32_t> kTypes[] = {
        {"application/x-vnd.kolab.event", ItemClassNo::Appointment},
        {"application/x-vnd.kolab.contact", ItemClassNo::Contact},
        {"application/x-vnd.kolab.task", ItemClassNo::Task},
        {"application/x-vnd.kolab.journal", ItemClassNo::Journal},
        {"application/x-vnd.kolab.note", ItemClassNo::Note},
        {"application/x-vnd.kolab.distribution-list", ItemClassNo::DistList},
        {"application/x-vnd.kolab.contact.distlist", ItemClassNo::DistList},  // Kolab 3
    };
    for (const auto& [name, cls] : kTypes)
        if (t == name) return cls;
    return 0;
}

CalendarObject::Method methodFromParam(const std::string& m) {
    const std::string u = text::AsciiUppered(m);
    if (u == "REQUEST") return CalendarObject::Method::Request;
    if (u == "REPLY") return CalendarObject::Method::Reply;
    if (u == "CANCEL") return CalendarObject::Method::Cancel;
    if (u == "PUBLISH") return CalendarObject::Method::Publish;
    if (u.empty()) return CalendarObject::Method::None;
    return CalendarObject::Method::Other;
}

// The class of a message carrying `cal`; 0 when the object says nothing.
int32_t calendarClass(const CalendarObject& cal, CalendarObject::Method method) {
    using M = CalendarObject::Method;
    using P = CalendarObject::PartStat;
    switch (cal.component()) {
        case CalendarObject::Component::Journal: return ItemClassNo::Journal;
        case CalendarObject::Component::Todo:
            switch (method) {
                case M::Request: return ItemClassNo::TaskRequest;
                case M::Reply:
                    return cal.partStat() == P::Accepted   ? kTaskRequestAccept
                           : cal.partStat() == P::Declined ? kTaskRequestDecline
                                                           : kTaskRequestUpdate;
                case M::Cancel:
                case M::Other: return kTaskRequestUpdate;
                default: return ItemClassNo::Task;
            }
        case CalendarObject::Component::Event:
        case CalendarObject::Component::None:
            switch (method) {
                case M::Request:
                case M::Other: return ItemClassNo::MeetingRequest;
                case M::Cancel: return ItemClassNo::MeetingCancel;
                case M::Reply:
                    // A reply without a known status reads as an acceptance.
                    return cal.partStat() == P::Declined    ? ItemClassNo::MeetingResponseNegative
                           : cal.partStat() == P::Tentative ? ItemClassNo::MeetingResponseTentative
                                                            : ItemClassNo::MeetingResponsePositive;
                default: return cal.component() == CalendarObject::Component::Event ? ItemClassNo::Appointment : 0;
            }
    }
    return 0;
}

// A text part's start as UTF-8 text, for the summary body.
// The first bytes of a character the cut split, dropped: left in, they would
// make unlabelled UTF-8 text read as Windows-1252.
void dropSplitCharacter(std::string& s) {
    const size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back) s.resize(n - back);
        return;
    }
}

std::string textOfPart(const ContentType& type, std::string_view encoding, std::string_view body) {
    std::string_view cut = body.substr(0, kBodyBytes);
    std::string bytes = MimeScan::decodeTransfer(encoding, cut);
    if (body.size() >= kBodyBytes) dropSplitCharacter(bytes);
    std::string text;
    Charset::appendUtf8(type.param("charset"), bytes, text);
    if (type.is("text/html")) text = HtmlText::of(text);
    return text;
}

void setBodyFromCalendar(ItemSummary& s, const CalendarObject& cal) {
    if (!cal.description().empty()) s.body = cal.description();
    if (s.subject.empty()) s.subject = oneLine(cal.summary());
    s.end = cal.end();
    s.dueDate = cal.due();
    s.dateCompleted = cal.completed();
    if (cal.lastModified() != kNoDate) s.lastModificationTime = cal.lastModified();
}

std::string calendarText(const ContentType& type, std::string bytes) {
    const std::string cs = type.param("charset");
    if (cs.empty()) return bytes;  // iCalendar is UTF-8 by default
    std::string text;
    Charset::appendUtf8(cs, bytes, text);
    return text;
}

ItemSummary summarize(Window& w, int64_t mtime) {
    ItemSummary s;
    s.readable = true;
    s.receivedTime = DateFromUnix(mtime);
    s.lastModificationTime = s.receivedTime;

    // The header block, read further while it has not ended.
    w.grow(kFirstRead);
    size_t headerEnd;
    for (;;) {
        headerEnd = HeaderBlock::endOf(w.view());
        if (headerEnd != std::string_view::npos || w.atEnd() || w.view().size() >= kHeaderCap) break;
        w.grow(std::min(w.view().size() * 4, kHeaderCap));
    }
    if (w.failed()) {
        s.readable = false;
        return s;
    }
    if (headerEnd == std::string_view::npos || headerEnd > kHeaderCap) {
        // No end within the cap: the header is read that far.
        const size_t capped = std::min(w.view().size(), kHeaderCap);
        const size_t end = HeaderBlock::endOf(w.view().substr(0, capped));
        headerEnd = end == std::string_view::npos ? capped : end;
    }
    const Fields f = readFields(HeaderBlock(w.view().substr(0, headerEnd)));

    s.subject = oneLine(Rfc2047::decode(f.subject));
    s.hasSender = f.haveSender || f.haveFrom;
    // The author: From, and Sender only when From names nobody (a list's
    // Sender is the list, not the one who wrote).
    if (f.haveFrom) s.senderName = oneLine(SenderName::of(f.from));
    if (s.senderName.empty() && f.haveSender) s.senderName = oneLine(SenderName::of(f.sender));

    // The newest Received header that carries a sound date, else Date.
    int64_t when = 0;
    bool dated = false;
    for (const std::string& r : f.received) {
        const size_t semi = r.rfind(';');
        if (semi != std::string::npos && Rfc5322Date::parse(std::string_view(r).substr(semi + 1), when)) {
            dated = true;
            break;
        }
    }
    if (!dated && f.haveDate) dated = Rfc5322Date::parse(f.date, when);
    if (dated) s.receivedTime = DateFromUnix(when);

    const ContentType type(f.haveType ? f.contentType : std::string("text/plain"));
    const auto bodyView = [&] { return w.view().substr(std::min(headerEnd, w.view().size())); };
    const bool calendarMessage = f.contentClass == "urn:content-classes:calendarmessage";

    int32_t cls = kolabClass(f.kolabType);
    if (cls == 0 && f.uti == "com.apple.mail-note") cls = ItemClassNo::Note;

    bool haveBody = false;
    if (type.is("text/calendar")) {
        w.grow(headerEnd + kObjectCap);
        const CalendarObject cal(calendarText(type, MimeScan::decodeTransfer(f.transferEncoding, bodyView())));
        CalendarObject::Method method = cal.method();
        if (method == CalendarObject::Method::None) method = methodFromParam(type.param("method"));
        if (cls == 0) cls = calendarClass(cal, method);
        setBodyFromCalendar(s, cal);
        haveBody = !s.body.empty();
    } else if (type.is("text/vcard") || type.is("text/x-vcard") || type.is("text/directory")) {
        w.grow(headerEnd + kObjectCap);
        std::string bytes = MimeScan::decodeTransfer(f.transferEncoding, bodyView());
        const VCard card(bytes);
        if (cls == 0) cls = ItemClassNo::Contact;
        if (s.subject.empty()) s.subject = oneLine(card.fullName());
        s.body = card.note();
        haveBody = !s.body.empty();
    } else if (type.isMultipart()) {
        const std::string boundary = type.param("boundary");
        MimeScan::Result r;
        for (;;) {
            r = MimeScan::scan(bodyView(), boundary, w.atEnd());
            if (!r.needMore || w.atEnd()) break;
            const size_t have = w.view().size();
            const size_t limit = headerEnd + (r.calendar ? kObjectCap : MimeScan::kScanLimit + 1024);
            if (have >= limit) break;
            w.grow(std::min(limit, std::max(have * 2, headerEnd + 32 * 1024)));
        }
        if (r.calendar) {
            const CalendarObject cal(calendarText(r.calendar->type, r.calendar->decoded()));
            CalendarObject::Method method = cal.method();
            if (method == CalendarObject::Method::None) method = methodFromParam(r.calendar->type.param("method"));
            // A calendar file attached to a mail without a scheduling method
            // is an attachment, not a meeting item.
            const bool itip = method != CalendarObject::Method::None && method != CalendarObject::Method::Publish;
            if (!r.calendar->attachment || itip || cls != 0 || calendarMessage) {
                if (cls == 0) cls = calendarClass(cal, method);
                if (cls != 0) {
                    setBodyFromCalendar(s, cal);
                    haveBody = !s.body.empty();
                }
            }
        }
        if (!haveBody && r.firstText) {
            s.body = textOfPart(r.firstText->type, r.firstText->transferEncoding, r.firstText->body);
            haveBody = true;
        }
    }
    if (calendarMessage && (cls == 0 || cls == ItemClassNo::Appointment)) cls = ItemClassNo::MeetingRequest;
    if (cls == 0) cls = ItemClassNo::Mail;
    s.itemClass = cls;

    if (cls != ItemClassNo::Mail && !haveBody && (type.is("text/plain") || type.is("text/html"))) {
        w.grow(headerEnd + kBodyBytes);
        s.body = textOfPart(type, f.transferEncoding, bodyView());
    }
    if (cls == ItemClassNo::Mail) s.body.clear();  // mail shows its sender, not its body
    // An appointment or journal entry without a calendar object (a Kolab XML
    // item) is dated by its file, not left at the not-set date.
    if ((cls == ItemClassNo::Appointment || cls == ItemClassNo::Journal) && s.end == kNoDate)
        s.end = DateFromUnix(mtime);
    return s;
}

}  // namespace

ItemSummary ParseSummary(const char* data, size_t size, int64_t mtime) {
    Window w(data, data ? size : 0);
    return summarize(w, mtime);
}

namespace {
ItemSummary summarizeFile(int fd, int64_t mtime, int64_t size) {
    static thread_local ReadBuffer buffer;
    Window w(fd, buffer, size);
    ItemSummary s = summarize(w, mtime);
    buffer.shrink(4 * kFirstRead);
    return s;
}
}  // namespace

// A link to a pipe, a device or a socket is not read: it is unreadable.
ItemSummary ReadSummary(const std::string& path, int64_t mtime) {
    struct stat st {};
    const Fd fd(OpenMessageFile(path, st));
    if (fd.get() < 0) return {};
    ItemSummary s = summarizeFile(fd.get(), mtime, int64_t(st.st_size));
    s.size = int64_t(st.st_size);
    return s;
}

ItemSummary ReadSummary(const std::string& path) { return ReadSummaryAt(AT_FDCWD, path); }

ItemSummary ReadSummaryAt(int dirFd, const std::string& name) { return ReadSummaryAt(dirFd, name.c_str()); }

ItemSummary ReadSummaryAt(int dirFd, const char* name) {
    struct stat st {};
    const Fd fd(OpenMessageFileAt(dirFd, name, st));
    if (fd.get() < 0) return {};
    ItemSummary s = summarizeFile(fd.get(), int64_t(st.st_mtim.tv_sec), int64_t(st.st_size));
    s.size = int64_t(st.st_size);
    return s;
}

}  // namespace quillon::maildir
