/*
 * Turns names in a Maildir into what the rest of the program works with, and makes new ones.
 * Folder names go from disk through the modified UTF-7 decoder and then through escaping for
 * display. Message file names are split into an EntryID and flags. New names join the time, the
 * process number, a counter and the host; the counter is the one piece of changing state, shared
 * by both name makers. Names of temporary copies also carry the process's start time, so that a
 * later run can parse them and tell whether their maker still runs.
 */
#include "store/maildir/MaildirNames.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/AppError.h"
#include "base/Text.h"

namespace quillon::maildir {

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;  // modified base64 uses ',' for '/'
    return -1;
}

// One "&...-" run: base64 of UTF-16BE.
bool DecodeRun(std::string_view b64, std::string& out) {
    // Six bits come in per character and sixteen go out per unit. At most 14 bits wait between
    // characters, so `acc` never holds more than 20. Example: "AOk" gives 18 bits, the unit 0x00E9
    // and two zero bits left over.
    std::vector<uint16_t> units;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : b64) {
        int v = Base64Value(c);
        if (v < 0) return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 16) {
            bits -= 16;
            units.push_back(uint16_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // Whole units leave 0, 2 or 4 bits. Six or more mean a surplus character, and an empty run
    // encodes nothing.
    if (bits >= 6 || acc != 0 || units.empty()) return false;  // padding must be zero bits
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            // A surrogate pair makes one code point, and `++i` consumes its second half: D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        } else if (u >= 0x20 && u <= 0x7E) {
            return false;  // printable ASCII must stand as itself
        }
        text::AppendUtf8(out, u);
    }
    return true;
}

}  // namespace

bool MaildirNames::DecodeModifiedUtf7(std::string_view in, std::string& out) {
    // Built aside, because DecodeRun may have appended characters before it rejects a run. `out`
    // changes only once the whole name has decoded.
    std::string result;
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c >= 0x80) return false;
        if (c != '&') {
            result += char(c);
            continue;
        }
        // '-' is not in the base64 alphabet, so the first one ends the run. With nothing between,
        // "&-" stands for a plain '&': "R&-D" gives "R&D".
        size_t end = in.find('-', i + 1);
        if (end == std::string_view::npos) return false;
        if (end == i + 1) {
            result += '&';
        } else if (!DecodeRun(in.substr(i + 1, end - i - 1), result)) {
            return false;
        }
        i = end;
    }
    out = std::move(result);
    return true;
}

std::string MaildirNames::ShownFolderName(std::string_view onDisk) {
    std::string decoded;
    if (!DecodeModifiedUtf7(onDisk, decoded)) decoded = std::string(onDisk);
    // Escaping comes after decoding, since a valid run can hold a control character: "&AAo-"
    // decodes to a newline, which is then shown as \n.
    return Printable(decoded);
}

// For display only: a backslash in the text is copied as it is, so the result cannot be turned
// back into the original.
std::string MaildirNames::Printable(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c == 0x7F) out.append("\\x").append(1, hex[c >> 4]).append(1, hex[c & 15]);
            else out += char(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t len = text::DecodeUtf8(text, i, cp);
        // Skips a single byte, so that a valid character right after a bad byte is still read.
        if (len == 0) {
            out += text::kReplacementUtf8;
            ++i;
            continue;
        }
        if (cp <= 0x9F) {  // C1 controls
            out.append("\\u00").append(1, hex[cp >> 4]).append(1, hex[cp & 15]);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

bool MaildirNames::IsSafeComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would cut the name short once it is passed on as a C string.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// `what` names the kind of value in the message, as in "Invalid EntryID rejected"; the name itself
// is left out.
void MaildirNames::CheckComponent(std::string_view name, const char* what) {
    if (!IsSafeComponent(name)) throw AppError(ErrNo::BadName, "Maildir", std::string("Invalid ") + what + " rejected");
}

// Example: "17.M1P2Q3.host,U=12:2,FS" gives the EntryID "17.M1P2Q3.host" and the flags "FS". An
// info part that does not start with "2," is cut off too, but leaves the flags empty.
MessageName MaildirNames::ParseMessageName(std::string_view fileName) {
    MessageName m;
    std::string_view base = fileName;
    size_t colon = fileName.find(':');
    if (colon != std::string_view::npos) {
        base = fileName.substr(0, colon);
        std::string_view info = fileName.substr(colon + 1);
        if (info.substr(0, 2) == "2,") m.flags = std::string(info.substr(2));
    }
    // mbsync keeps its UID (and a hash of the folder name) in the base name;
    // they belong to the folder the file sits in, not to the message.
    size_t start = 0;
    // The first part is kept whatever it looks like, so a name that starts with "U=" does not lose
    // it. Other parts, such as ",S=120", stay in the EntryID with their commas.
    bool first = true;
    while (start <= base.size()) {
        size_t comma = base.find(',', start);
        std::string_view part = base.substr(start, comma == std::string_view::npos ? base.npos : comma - start);
        if (first || (part.substr(0, 2) != "U=" && part.substr(0, 5) != "FMD5=")) {
            if (!first) m.entryId += ',';
            m.entryId += part;
        }
        first = false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return m;
}

std::string MaildirNames::HostPart() {
    char host[256] = {};
    // The host part must not be empty: ParseCopyTmpName refuses a name without one.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) host[0] = 'h';
    std::string h;
    for (const char* p = host; *p; ++p) {
        // '/' would split the path and ':' would start the info part, so both are written as octal
        // escapes.
        if (*p == '/') h += "\\057";
        else if (*p == ':') h += "\\072";
        else h += *p;
    }
    return h;
}

namespace {
// Keeps names apart that are made by one process within the same microsecond, also from several
// threads.
std::atomic<unsigned> uniqueCounter{0};
}  // namespace

std::string MaildirNames::UniqueBaseName() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return std::to_string(tv.tv_sec) + ".M" + std::to_string(tv.tv_usec) + "P" + std::to_string(getpid()) + "Q" +
           std::to_string(++uniqueCounter) + "." + HostPart();
}

unsigned long long MaildirNames::ProcessStart(long pid) {
    if (pid <= 0) return 0;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return 0;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // Field 22; the command name (field 2) may hold spaces and parentheses.
    const char* p = std::strrchr(buf, ')');
    // The search starts from the last ')', because the command name may hold some itself.
    if (!p || size_t(p - buf) >= n) return 0;
    ++p;
    // `p` stands before field 3, so 19 rounds skip fields 3 to 21. strtoull then passes the blank
    // and reads field 22; a text that ends early gives 0.
    for (int field = 3; field < 22 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    return std::strtoull(p, nullptr, 10);
}

std::string MaildirNames::CopyTmpName() {
    // Read once per process. Process numbers are used again, so the number and the start time
    // together identify the run.
    static const unsigned long long start = ProcessStart(getpid());
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return "quillon-copy." + std::to_string(getpid()) + "." + std::to_string(start) + "." + std::to_string(tv.tv_sec) +
           "." + std::to_string(tv.tv_usec) + "." + std::to_string(++uniqueCounter) + "." + HostPart();
}

// Reads five numbers, each ended by a dot, and takes the rest as the host, which may hold dots
// itself: "quillon-copy.42.900.17.5.1.my.host" gives pid 42, start 900 and host "my.host". `owner`
// is written only after every check has passed.
bool MaildirNames::ParseCopyTmpName(std::string_view name, CopyTmpOwner& owner) {
    constexpr std::string_view kPrefix = "quillon-copy.";
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    name.remove_prefix(kPrefix.size());
    unsigned long long nums[5] = {};  // PID START SEC USEC N
    for (unsigned long long& v : nums) {
        const size_t dot = name.find('.');
        if (dot == 0 || dot == std::string_view::npos) return false;
        for (char c : name.substr(0, dot)) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + unsigned(c - '0');
        }
        name.remove_prefix(dot + 1);
    }
    if (name.empty()) return false;
    owner.pid = long(nums[0]);
    owner.start = nums[1];
    owner.host = std::string(name);
    return true;
}

// The match is exact, including case: "calendar" gives 0, as does any other name not listed.
int32_t MaildirNames::DefaultItemType(std::string_view shownName) {
    if (shownName == "Calendar") return 1;
    if (shownName == "Contacts") return 2;
    if (shownName == "Tasks") return 3;
    if (shownName == "Journal") return 4;
    if (shownName == "Notes") return 5;
    return 0;
}

}  // namespace quillon::maildir
