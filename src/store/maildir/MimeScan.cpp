/*
 * Walks the delimiter lines of a multipart body from the front, builds no part tree and stops at
 * the first leaf part that is not text. A stack holds the boundaries of the open multiparts,
 * outermost first; a nested multipart adds a level, and a delimiter of an outer one drops the
 * levels inside it. Parts are kept as views into the caller's buffer, still encoded, so that
 * buffer must outlive the result. No position is kept between calls: after needMore, a longer body
 * is scanned again from its start.
 */
#include "store/maildir/MimeScan.h"

#include <vector>

#include "base/Text.h"
#include "store/maildir/HeaderBlock.h"
#include "store/maildir/Rfc2047.h"

namespace quillon::maildir {
namespace {

constexpr size_t kMaxDepth = 8;

// Blanks are dropped everywhere, not just at the ends, and a parameter or comment cuts the value
// off: "Attachment; filename=x" gives "attachment".
std::string lowerTrimmed(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (text::IsBlank(c)) continue;
        if (c == ';' || c == '(') break;
        out += text::AsciiLower(c);
    }
    return out;
}

// A delimiter line "--boundary" or "--boundary--" at body[pos] (a line start).
// Returns the index in `stack` it closes or opens, -1 for none.
int delimiterAt(std::string_view body, size_t pos, const std::vector<std::string>& stack, bool& closing) {
    if (body.compare(pos, 2, "--") != 0) return -1;
    // Innermost first. With the boundaries "ab" and "a" open, "--ab" matches "a" only as a prefix;
    // the line-end test below rejects that and the loop goes on to "ab".
    for (int k = static_cast<int>(stack.size()) - 1; k >= 0; --k) {
        const std::string& b = stack[static_cast<size_t>(k)];
        if (body.compare(pos + 2, b.size(), b) != 0) continue;
        const size_t after = pos + 2 + b.size();
        closing = body.compare(after, 2, "--") == 0;
        // What follows the boundary must be the line end (blanks allowed).
        size_t e = closing ? after + 2 : after;
        while (e < body.size() && (body[e] == ' ' || body[e] == '\t')) ++e;
        if (e < body.size() && body[e] != '\r' && body[e] != '\n') continue;
        return k;
    }
    return -1;
}

// The next delimiter line at or after `from`; npos when none in `body`.
size_t nextDelimiter(std::string_view body, size_t from, const std::vector<std::string>& stack, int& level,
                     bool& closing) {
    // The loop below finds only delimiters behind a line break it has yet to pass, so one standing
    // right at `from` is tested here.
    size_t pos = from;
    if (pos == 0 || (pos < body.size() && body[pos - 1] == '\n')) {
        level = delimiterAt(body, pos, stack, closing);
        if (level >= 0) return pos;
    }
    for (;;) {
        const size_t nl = body.find("\n--", pos);
        if (nl == std::string_view::npos) return std::string_view::npos;
        pos = nl + 1;
        level = delimiterAt(body, pos, stack, closing);
        if (level >= 0) return pos;
    }
}

}  // namespace

std::string MimeScan::decodeTransfer(std::string_view encoding, std::string_view bytes) {
    const std::string e = lowerTrimmed(encoding);
    if (e == "base64") return Rfc2047::decodeBase64(bytes);
    if (e == "quoted-printable") return Rfc2047::decodeQuotedPrintable(bytes, false);
    return std::string(bytes);
}

std::string MimePart::decoded() const { return MimeScan::decodeTransfer(transferEncoding, body); }

MimeScan::Result MimeScan::scan(std::string_view body, std::string_view boundary, bool atEnd) {
    Result r;
    if (boundary.empty()) return r;
    std::vector<std::string> stack{std::string(boundary)};
    size_t pos = 0;
    for (;;) {
        int level = -1;
        bool closing = false;
        const size_t d = nextDelimiter(body, pos, stack, level, closing);
        if (d == std::string_view::npos || d > kScanLimit) {
            r.needMore = d == std::string_view::npos && !atEnd && body.size() < kScanLimit;
            return r;
        }
        // A delimiter of an outer level also ends the inner multiparts that were never closed.
        stack.resize(static_cast<size_t>(level) + 1);
        const size_t lineEnd = body.find('\n', d);
        if (lineEnd == std::string_view::npos) {
            r.needMore = !atEnd;
            return r;
        }
        if (closing) {
            stack.pop_back();
            if (stack.empty()) return r;
            pos = lineEnd + 1;
            continue;
        }
        const std::string_view rest = body.substr(lineEnd + 1);
        const HeaderBlock header(rest);
        if (!header.complete()) {
            r.needMore = !atEnd;
            return r;
        }
        MimePart part;
        part.type = ContentType("text/plain");
        header.forEach([&](std::string_view name, std::string_view raw) {
            if (HeaderBlock::nameIs(name, "content-type")) part.type = ContentType(HeaderBlock::unfold(raw));
            else if (HeaderBlock::nameIs(name, "content-transfer-encoding")) part.transferEncoding = lowerTrimmed(raw);
            else if (HeaderBlock::nameIs(name, "content-disposition"))
                part.attachment = lowerTrimmed(raw) == "attachment";
            return true;
        });
        if (part.type.empty()) part.type = ContentType("text/plain");
        const size_t bodyStart = lineEnd + 1 + header.size();
        pos = bodyStart;
        if (part.type.isMultipart()) {
            const std::string b = part.type.param("boundary");
            // Without a boundary, or with kMaxDepth levels open, the nested parts are not entered:
            // the walk resumes at the next delimiter of a level already on the stack.
            if (!b.empty() && stack.size() < kMaxDepth) stack.push_back(b);
            continue;
        }
        if (!part.type.isText()) return r;  // an attachment: nothing we look for lies beyond it
        int endLevel = -1;
        bool endClosing = false;
        const size_t end = nextDelimiter(body, bodyStart, stack, endLevel, endClosing);
        // The line break before the delimiter belongs to it.
        size_t bodyEnd = end == std::string_view::npos ? body.size() : end;
        if (bodyEnd > bodyStart && body[bodyEnd - 1] == '\n') --bodyEnd;
        if (bodyEnd > bodyStart && body[bodyEnd - 1] == '\r') --bodyEnd;
        part.body = body.substr(bodyStart, bodyEnd - bodyStart);
        part.complete = end != std::string_view::npos || atEnd;
        if (part.type.is("text/calendar")) {
            // An unfinished calendar asks for more even past kScanLimit, which bounds where parts
            // start and not how long they are. A finished one marked as attachment is kept while
            // the walk goes on, and a later calendar part takes its place.
            r.calendar = part;
            if (!part.complete) r.needMore = true;
            if (!part.attachment || !part.complete) return r;
        } else if (!r.firstText && !part.attachment && (part.type.is("text/plain") || part.type.is("text/html"))) {
            r.firstText = part;
        }
        if (end == std::string_view::npos) {
            r.needMore = !atEnd && body.size() < kScanLimit;
            return r;
        }
        // The same delimiter is read again at the top of the loop, which adjusts the stack and
        // opens the next part.
        pos = end;
    }
}

}  // namespace quillon::maildir
