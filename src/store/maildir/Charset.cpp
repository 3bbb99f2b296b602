/*
 * Turns mail text in a named or missing charset into UTF-8 appended to the caller's string.
 * appendUtf8 cleans the label, then takes the cheapest route that fits: a plain copy for ASCII,
 * repair for UTF-8, a guess between UTF-8 and Windows-1252 for Latin-1, ASCII or missing labels,
 * and iconv for the rest. Converters come from a per-thread cache, and a charset iconv does not
 * know falls back to the same guess. Earlier content of the output string is left as it was.
 */
#include "store/maildir/Charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"

namespace quillon::maildir {
namespace {

// Windows-1252 0x80..0x9F; the rest of the range is Latin-1.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Latin-1 byte values equal their code points, so only 0x80 to 0x9F needs the table: 0x93 reads
// entry 19, U+201C, while 0xE9 becomes U+00E9 directly.
void appendCp1252(std::string_view bytes, std::string& out) {
    for (unsigned char c : bytes) {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0xA0) text::AppendUtf8(out, kCp1252High[c - 0x80]);
        else text::AppendUtf8(out, c);
    }
}

// Reduces a label to the form compared below: "UTF-8*en", quotes included, becomes utf-8.
std::string normalName(std::string_view charset) {
    std::string n;
    for (char c : charset) {
        if (c == '*') break;  // RFC 2231 language suffix
        if (c == '"' || c == ' ' || c == '\t') continue;
        n += text::AsciiLower(c);
    }
    return n;
}

// Names mail uses that iconv knows under another name, or wider sets that
// senders meant when they wrote the narrower one.
std::string iconvName(const std::string& n) {
    static const std::pair<std::string_view, std::string_view> kAliases[] = {
        {"ks_c_5601-1987", "CP949"},
        {"ks_c_5601", "CP949"},
        {"euc-kr", "CP949"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"x-gbk", "GB18030"},
        {"cp936", "GB18030"},
        {"x-euc-tw", "EUC-TW"},
        {"big5", "BIG5-HKSCS"},
        {"shift_jis", "CP932"},
        {"shift-jis", "CP932"},
        {"x-sjis", "CP932"},
        {"sjis", "CP932"},
        {"windows-31j", "CP932"},
        {"iso-8859-8-i", "ISO-8859-8"},
        {"iso-8859-6-i", "ISO-8859-6"},
        {"x-mac-roman", "MACINTOSH"},
        {"macintosh", "MACINTOSH"},
        {"x-mac-cyrillic", "MAC-CYRILLIC"},
        {"tis-620", "CP874"},
        {"windows-874", "CP874"},
        {"x-user-defined", "WINDOWS-1252"},
        {"iso-2022-jp-2", "ISO-2022-JP-2"},
        {"iso-8859-9", "CP1254"},
        {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
        {"utf-7", "UTF-7"},
        {"unicode-1-1-utf-7", "UTF-7"},
    };
    for (const auto& [from, to] : kAliases)
        if (n == from) return std::string(to);
    // For example, cp-1251 becomes CP1251. Other names go to iconv unchanged.
    if (n.rfind("cp-", 0) == 0) return "CP" + n.substr(3);
    return n;
}

// A few converters stay open: opening one costs far more than converting a subject.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& e : entries_)
            if (e.cd != kInvalid) iconv_close(e.cd);
    }
    // The converter to UTF-8, or kInvalid when iconv does not know the charset.
    iconv_t get(const std::string& name) {
        // A hit moves its entry one place forward, so names in steady use drift away from the
        // back, where entries are evicted. The returned index follows the swap. Keys are the
        // cleaned labels, not iconv's names, so two aliases of one charset hold two entries.
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].name == name) {
                if (i > 0) std::swap(entries_[i], entries_[i - 1]);
                return entries_[i > 0 ? i - 1 : 0].cd;
            }
        }
        iconv_t cd = iconv_open("UTF-8", iconvName(name).c_str());
        if (entries_.size() >= kSize) {
            if (entries_.back().cd != kInvalid) iconv_close(entries_.back().cd);
            entries_.pop_back();
        }
        // Failed opens are stored too, so an unknown charset does not cost another iconv_open
        // while its entry stays.
        entries_.push_back({name, cd});
        return cd;
    }
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

private:
    static constexpr size_t kSize = 12;
    struct Entry {
        std::string name;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

// Converts through a 1 KB buffer, with one U+FFFD for each byte iconv rejects. Once the input is
// used up, iconv is called without input until it writes nothing more, which ends the loop; empty
// input goes straight there.
void appendIconvRaw(iconv_t cd, std::string_view bytes, std::string& out) {
    // A cached converter may still be in the shift state of the previous text, so it is reset
    // first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[1024];
    for (;;) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = inLeft ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
        // Saved before the append, which may change errno.
        const int err = errno;
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0 && o == buf) break;
            if (inLeft == 0) continue;  // flushed shift state; call once more to be sure
            continue;
        }
        // A full buffer is no error in the text: its content is already appended, so the loop goes
        // on with an empty one.
        if (err == E2BIG) continue;
        out += text::kReplacementUtf8;
        if (err == EILSEQ && inLeft > 0) {
            ++in;
            --inLeft;
            continue;
        }
        break;  // EINVAL: a sequence cut at the end
    }
}

// iconv's own output is not always UTF-8: glibc writes UCS-4 values past
// U+10FFFF as five- and six-byte sequences. What it wrote is checked.
void appendIconv(iconv_t cd, std::string_view bytes, std::string& out) {
    // Only the part added here is checked and, if needed, repaired; whatever the caller had in the
    // string before is not touched.
    const size_t start = out.size();
    appendIconvRaw(cd, bytes, out);
    if (text::IsValidUtf8(std::string_view(out).substr(start))) return;
    const std::string converted = out.substr(start);
    out.resize(start);
    text::AppendRepairedUtf8(out, converted);
}

}  // namespace

// The choice is made for the text as a whole. C3 A9 alone is valid UTF-8 and stays é, but with a
// stray E9 after it all three bytes are read as Windows-1252, giving Ã©é.
void Charset::appendRaw(std::string_view bytes, std::string& out) {
    if (text::IsValidUtf8(bytes)) out.append(bytes);
    else appendCp1252(bytes, out);
}

void Charset::appendUtf8(std::string_view charset, std::string_view bytes, std::string& out) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Stateful encodings write other characters with ASCII bytes: ISO-2022-JP switches sets by
    // escape sequences, and UTF-7 writes é as +AOk-. An all-ASCII text in one of these must still
    // be converted.
    const std::string n = normalName(charset);
    // ASCII-compatible charsets need no converter for ASCII text.
    const bool stateful = n.find("2022") != std::string::npos || n.find("utf-7") != std::string::npos ||
                          n.find("utf-16") != std::string::npos || n.find("utf-32") != std::string::npos ||
                          n.find("ucs") != std::string::npos || n == "hz-gb-2312";
    if (ascii && !stateful) {
        out.append(bytes);
        return;
    }
    if (n == "utf-8" || n == "utf8") {
        text::AppendRepairedUtf8(out, bytes);
        return;
    }
    if (n == "iso-8859-1" || n == "latin1" || n == "l1" || n == "iso8859-1" || n == "iso_8859-1" ||
        n == "windows-1252" || n == "cp1252" || n == "us-ascii" || n == "ascii") {
        // Mail labelled Latin-1 or ASCII is often Windows-1252, sometimes UTF-8.
        appendRaw(bytes, out);
        return;
    }
    // Must come before the cache: glibc's iconv_open takes an empty name as the locale's charset.
    if (n.empty()) {
        appendRaw(bytes, out);
        return;
    }
    // One cache per thread, because a converter carries state and cannot serve two conversions at
    // once.
    static thread_local ConverterCache cache;
    iconv_t cd = cache.get(n);
    if (cd == ConverterCache::kInvalid) {
        appendRaw(bytes, out);
        return;
    }
    appendIconv(cd, bytes, out);
}

}  // namespace quillon::maildir
