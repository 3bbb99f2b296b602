#include "store/imap/ImapAccount.h"

#include <arpa/inet.h>

#include <cctype>

#include "store/imap/ImapUrl.h"

namespace quillon::imap {
namespace {

bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// RFC 3986 sub-delims, less ';' (RFC 5092 puts ";AUTH=" there, which we do not take).
bool IsSubDelim(unsigned char c) { return std::string_view("!$&'()*+,=").find(char(c)) != std::string_view::npos; }

// Gives -1 for anything but a hex digit, which DecodeUser tests for. Both letter cases count, so
// %4a and %4A decode alike.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string LowerAscii(std::string s) {
    // The cast is needed because tolower is undefined for negative values other than EOF, and char
    // may be signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decodes the user part; `why` says what is wrong with it.
std::string DecodeUser(const std::string& raw, std::string& why) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == '%') {
            // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, so it
            // passes, while "%4" yields -1 twice and ends in the error below.
            const int hi = i + 2 < raw.size() ? HexValue(raw[i + 1]) : -1;
            const int lo = i + 2 < raw.size() ? HexValue(raw[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                why = "a % in the user name must be followed by two hexadecimal digits";
                return {};
            }
            const auto b = static_cast<unsigned char>(hi * 16 + lo);
            // ParseUrl has refused raw control characters by now, but %0D or %00 could still bring
            // one in, so the decoded byte is tested too. %20 passes.
            if (b < 0x20 || b == 0x7f) {
                why = "the user name holds a control character";
                return {};
            }
            out += char(b);
            i += 2;
        } else if (c == ':') {
            // Only a raw ':' counts as the start of a password; a user name that holds one is
            // written with %3A, which the branch above decodes.
            why =
                "a password does not belong in the address (it is asked for, or taken from the keyring or the "
                "password command)";
            return {};
        } else if (IsUnreserved(c) || IsSubDelim(c)) {
            out += char(c);
        } else {
            // Spells out the escape to type instead: '@' is 0x40, so c >> 4 is 4 and c & 15 is 0,
            // which gives %40.
            const std::string hex = std::string("%") + "0123456789ABCDEF"[c >> 4] + "0123456789ABCDEF"[c & 15];
            why = (c > 0x20 && c < 0x7f ? std::string("the user name holds '") + char(c) + "'"
                                        : "the user name holds the byte " + hex) +
                  ": write it as " + hex;
            return {};
        }
    }
    // An empty name sets `why` as well, so the caller can tell success from failure by `why`
    // alone.
    if (out.empty()) why = "the user name is empty";
    return out;
}

// Text from the address as a message shows it: printable ASCII, anything
// else as '?', so that a reason is always safe to print.
std::string Shown(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        out += c >= 0x20 && c < 0x7f ? ch : '?';
    }
    return out;
}

bool IsHostName(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    size_t start = 0;
    while (true) {
        const size_t dot = h.find('.', start);
        // For "a." the second round starts at 2, the size of the text, and finds no further dot,
        // the one case where an empty label passes. "a..b" and ".a" have an empty label with a dot
        // after it and fail.
        const std::string label = h.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // A trailing dot (fully qualified) leaves an empty last label: allowed once.
        if (label.empty()) return dot == std::string::npos && start > 0 && start == h.size();
        if (label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// One half is filled: the account on success, otherwise a reason that is not empty.
struct Split {
    std::optional<ImapAccount> account;
    std::string why;
};

Split ParseUrl(const std::string& url) {
    Split r;
    auto fail = [&r](std::string why) {
        r.why = std::move(why);
        return r;
    };
    ImapAccount a;
    // Blanks and control characters belong to no part of an address (a NUL
    // would also cut what inet_pton reads short).
    for (const char ch : url)
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f)
            return fail("the address holds a blank or a control character (write it in a user name as %20 and so on)");
    const std::string lower = LowerAscii(url.substr(0, 8));
    size_t pos;
    if (lower.rfind("imaps://", 0) == 0) {
        a.tls = Tls::Implicit;
        pos = 8;
    } else if (lower.rfind("imap://", 0) == 0) {
        a.tls = Tls::StartTls;
        pos = 7;
    } else {
        return fail("the address must begin with imap:// or imaps://");
    }
    std::string rest = url.substr(pos);
    // Nothing after the server but an optional slash: no mailbox, query or fragment.
    if (const size_t end = rest.find_first_of("/?#"); end != std::string::npos) {
        if (rest.substr(end) != "/") return fail("nothing may follow the server and port (no mailbox, ? or #)");
        rest.resize(end);
    }
    // The last '@' splits, so an extra one lands in the user part, where DecodeUser refuses it and
    // names the escape.
    const size_t at = rest.rfind('@');
    if (at == std::string::npos) return fail("the address names no user (imap://user@host)");
    std::string why;
    a.user = DecodeUser(rest.substr(0, at), why);
    if (!why.empty()) return fail(why);
    std::string hostPort = rest.substr(at + 1);
    std::string portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string::npos) return fail("the IPv6 address lacks its closing ]");
        const std::string v6 = hostPort.substr(1, close - 1);
        in6_addr bin{};
        if (v6.find('%') != std::string::npos) return fail("an IPv6 zone (%) is not supported");
        if (inet_pton(AF_INET6, v6.c_str(), &bin) != 1) return fail("\"" + Shown(v6) + "\" is not an IPv6 address");
        // Printing the address back from its binary form gives one spelling: 0:0:0:0:0:0:0:1 and
        // ::1 both become ::1 and so lead to the same Url().
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &bin, text, sizeof text);
        a.host = text;
        const std::string after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("only :port may follow the IPv6 address");
            portText = after.substr(1);
            if (portText.empty()) return fail("the port after : is missing");
        }
    } else {
        const size_t colon = hostPort.find(':');
        // One colon parts server from port. With a second one this can only be an unbracketed IPv6
        // address, whose colons cannot be told from the port's.
        if (colon != std::string::npos && hostPort.find(':', colon + 1) != std::string::npos)
            return fail("\"" + Shown(hostPort) + "\" is not a server and port (an IPv6 address goes in [ ])");
        std::string host = hostPort.substr(0, colon);
        if (colon != std::string::npos) {
            portText = hostPort.substr(colon + 1);
            if (portText.empty()) return fail("the port after : is missing");
        }
        if (host.empty()) return fail("the address names no server");
        host = LowerAscii(host);
        // Digits and dots alone must form a full IPv4 address. Without this branch "10.1" would
        // pass IsHostName as a name.
        if (host.find_first_not_of("0123456789.") == std::string::npos) {
            in_addr bin{};
            if (inet_pton(AF_INET, host.c_str(), &bin) != 1)
                return fail("\"" + Shown(host) + "\" is not an IPv4 address");
        } else if (!IsHostName(host)) {
            return fail("\"" + Shown(host) + "\" is not a server name (letters, digits, - and . only; IPv6 in [ ])");
        }
        a.host = host;
    }
    if (!portText.empty()) {
        // At most five digits reach stol, so it can neither throw nor overflow; the range is
        // tested afterwards, as 99999 still gets through here.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return fail("the port \"" + Shown(portText) + "\" is not a number from 1 to 65535");
        const long port = std::stol(portText);
        if (port < 1 || port > 65535)
            return fail("the port \"" + Shown(portText) + "\" is not a number from 1 to 65535");
        a.port = uint16_t(port);
    }
    r.account = a;
    return r;
}

std::string EncodeUser(const std::string& user) {
    std::string out;
    for (const char ch : user) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || IsSubDelim(c)) out += ch;
        else {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out;
}

}  // namespace

// An empty result means that the address is valid.
std::string ImapUrlProblem(const std::string& url) {
    Split s = ParseUrl(url);
    return s.account ? std::string() : s.why;
}

std::string RedactedUrl(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", from);
    const std::string authority = url.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const size_t at = authority.rfind('@');
    if (at == std::string::npos) return url;
    const size_t colon = authority.find(':');
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, from + colon + 1) + "***" + url.substr(from + at);
}

// Looks at the scheme alone, in either case, so "imap:host" counts as an attempt at an address
// although ParseUrl refuses it.
bool LooksLikeImapUrl(const std::string& text) {
    const std::string lower = LowerAscii(text.substr(0, 8));
    return lower.rfind("imap://", 0) == 0 || lower.rfind("imaps://", 0) == 0 || lower.rfind("imap:", 0) == 0 ||
           lower.rfind("imaps:", 0) == 0;
}

std::string ImapAccount::Url() const {
    const uint16_t p = port ? port : (tls == Tls::Implicit ? 993 : 143);
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls == Tls::Implicit ? "imaps://" : "imap://") + EncodeUser(user) + "@" +
           (v6 ? "[" + host + "]" : host) + ":" + std::to_string(p);
}

std::optional<ImapAccount> ImapAccount::Parse(const std::string& url) { return ParseUrl(url).account; }

}  // namespace quillon::imap
