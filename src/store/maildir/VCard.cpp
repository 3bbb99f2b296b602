/*
 * Reads the display name and the note out of vCard text in one pass. Each round of the constructor
 * joins the physical lines of one property, splits it at the first colon into name, parameters and
 * value, and hands FN, NOTE and N values to a helper that undoes the transfer encoding, then the
 * charset, then the backslash escapes. The first non-empty value of a property wins, and the name
 * built from N is used when no FN gave one.
 */
#include "store/maildir/VCard.h"

#include "base/Text.h"
#include "store/maildir/Charset.h"
#include "store/maildir/ContentType.h"
#include "store/maildir/Rfc2047.h"

namespace quillon::maildir {
namespace {

// A property value with its escapes undone (and its 2.1 encodings).
std::string valueOf(std::string_view params, std::string_view raw) {
    // Uppercasing ASCII keeps the offsets, so a position found in p also fits params, from which
    // the charset name is cut in its own case.
    const std::string p = text::AsciiUppered(params);
    std::string bytes(raw);
    if (p.find("QUOTED-PRINTABLE") != std::string::npos) bytes = Rfc2047::decodeQuotedPrintable(bytes, false);
    else if (p.find("ENCODING=B") != std::string::npos || p.find("BASE64") != std::string::npos)
        bytes = Rfc2047::decodeBase64(bytes);
    std::string text;
    const size_t cs = p.find("CHARSET=");
    if (cs != std::string::npos) {
        const size_t e = p.find(';', cs);
        // For CHARSET=UTF-8;X=1, cs is 0 and e is 13, so 5 characters from offset 8 give UTF-8.
        Charset::appendUtf8(params.substr(cs + 8, e == std::string::npos ? std::string::npos : e - cs - 8), bytes,
                            text);
    } else {
        Charset::appendRaw(bytes, text);
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

VCard::VCard(std::string_view text) {
    std::string nameFromN;
    size_t i = 0;
    while (i < text.size()) {
        // Unfold: a line break followed by a blank continues the line;
        // 2.1 quoted-printable continues after a trailing '='.
        std::string line;
        while (i < text.size()) {
            const size_t nl = text.find('\n', i);
            std::string_view part = text.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i);
            if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
            line += part;
            i = nl == std::string_view::npos ? text.size() : nl + 1;
            if (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
                ++i;
                continue;
            }
            if (!line.empty() && line.back() == '=' &&
                text::AsciiUppered(line).find("QUOTED-PRINTABLE") != std::string::npos) {
                // The break goes back in after the '=' so that the decoder gets a complete soft
                // line break; without it the '=' would run into the first characters of the next
                // line.
                line += "\r\n";
                continue;
            }
            break;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string_view head = std::string_view(line).substr(0, colon);
        // Grouped names ("item1.FN") keep the property after the dot.
        const size_t semi = head.find(';');
        std::string_view name = head.substr(0, semi);
        const size_t dot = name.rfind('.');
        if (dot != std::string_view::npos) name = name.substr(dot + 1);
        const std::string_view params = semi == std::string_view::npos ? std::string_view() : head.substr(semi + 1);
        const std::string n = text::AsciiUppered(name);
        const std::string_view value = std::string_view(line).substr(colon + 1);
        if (n == "FN" && fullName_.empty()) fullName_ = valueOf(params, value);
        else if (n == "NOTE" && note_.empty()) note_ = valueOf(params, value);
        else if (n == "N" && nameFromN.empty()) {
            // Family;Given;Middle;Prefix;Suffix, shown as "Given Family".
            const std::string v = valueOf(params, value);
            const size_t s1 = v.find(';');
            const std::string family = v.substr(0, s1);
            std::string given = s1 == std::string::npos ? std::string() : v.substr(s1 + 1);
            given = given.substr(0, given.find(';'));
            // Doe;Jane;Q gives family Doe and given Jane, hence "Jane Doe"; when one of them is
            // empty the other stands alone.
            nameFromN = given.empty() ? family : family.empty() ? given : given + " " + family;
        }
    }
    if (fullName_.empty()) fullName_ = nameFromN;
}

}  // namespace quillon::maildir
