/*
 * Turns HTML into plain text in one pass, without building a tree. Markup is skipped at each '<',
 * entities are decoded at each '&', and other characters go through put. Blanks are not written
 * when met but remembered in a flag that put, lineBreak and the entity branch share, so a run of
 * them becomes one space at most.
 */
#include "store/maildir/HtmlText.h"

#include <cstdint>

#include "base/Text.h"

namespace quillon::maildir {
namespace {

// The bound is checked first because substr throws when the offset is past the end; an offset
// equal to the size gives an empty view.
bool startsNoCase(std::string_view s, size_t at, std::string_view w) {
    return at <= s.size() && text::StartsWithNoCase(s.substr(at), w);
}

}  // namespace

std::string HtmlText::of(std::string_view h) {
    std::string out;
    bool space = false;
    // A remembered blank is written only before the next visible character, and not at the start
    // of the text or of a line. Blanks at the very end are therefore never written.
    const auto put = [&](char c) {
        if (text::IsBlank(c)) {
            space = true;
            return;
        }
        if (space && !out.empty() && out.back() != '\n') out += ' ';
        space = false;
        out += c;
    };
    const auto lineBreak = [&] {
        if (!out.empty() && out.back() != '\n') out += '\n';
        space = false;
    };
    for (size_t i = 0; i < h.size();) {
        const char c = h[i];
        if (c == '<') {
            if (h.compare(i, 4, "<!--") == 0) {
                const size_t e = h.find("-->", i + 4);
                // A comment that is never closed swallows the rest of the input.
                i = e == std::string_view::npos ? h.size() : e + 3;
                continue;
            }
            for (std::string_view skip : {"script", "style", "head", "title"}) {
                if (startsNoCase(h, i + 1, skip)) {
                    const std::string close = "</" + std::string(skip);
                    size_t e = i + 1;
                    while ((e = h.find("</", e)) != std::string_view::npos && !startsNoCase(h, e, close)) e += 2;
                    // Stops on the closing tag itself, which the code below then drops like other
                    // tags. Without a closing tag the rest of the input is skipped.
                    i = e == std::string_view::npos ? h.size() : e;
                    break;
                }
            }
            if (i >= h.size() || h[i] != '<') continue;
            const size_t e = h.find('>', i);
            // Names are compared by prefix, so "<br" also covers "<br/>".
            const bool block = startsNoCase(h, i, "<br") || startsNoCase(h, i, "<p") || startsNoCase(h, i, "</p") ||
                               startsNoCase(h, i, "<div") || startsNoCase(h, i, "</div") || startsNoCase(h, i, "<tr") ||
                               startsNoCase(h, i, "<li") || startsNoCase(h, i, "</h");
            if (block) lineBreak();
            i = e == std::string_view::npos ? h.size() : e + 1;
            continue;
        }
        if (c == '&') {
            const size_t e = h.find(';', i);
            // A semicolon further away than this is taken as unrelated, and the '&' stays as text.
            if (e != std::string_view::npos && e - i <= 10) {
                const std::string_view name = h.substr(i + 1, e - i - 1);
                uint32_t cp = 0;
                if (!name.empty() && name[0] == '#') {
                    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
                    for (size_t k = hex ? 2 : 1; k < name.size(); ++k) {
                        const char d = name[k];
                        const int v = hex ? text::HexValue(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
                        if (v < 0 || cp > 0x10FFFF) {
                            cp = 0xFFFD;
                            break;
                        }
                        // For "&#x41;" the digits give 4, then 4 * 16 + 1 = 65, the letter A.
                        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                    }
                } else if (name == "amp") cp = '&';
                else if (name == "lt") cp = '<';
                else if (name == "gt") cp = '>';
                else if (name == "quot") cp = '"';
                else if (name == "apos") cp = '\'';
                else if (name == "nbsp") cp = ' ';
                // Zero means nothing was decoded, as with an unknown name: the '&' is then written
                // as it stands and the scan goes on right after it.
                if (cp != 0) {
                    if (cp == ' ') put(' ');
                    else {
                        // put takes a single char, so its rule for the remembered blank is
                        // repeated here for a whole code point.
                        if (space && !out.empty() && out.back() != '\n') out += ' ';
                        space = false;
                        text::AppendUtf8(out, cp);
                    }
                    i = e + 1;
                    continue;
                }
            }
        }
        put(c);
        ++i;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace quillon::maildir
