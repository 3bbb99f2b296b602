// Faults the fuzz targets found in the readers the summary and the body are
// made of; each input is also kept among the targets' seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Text.h"
#include "store/maildir/ContentType.h"
#include "store/maildir/ItemSummary.h"

using namespace quillon::maildir;
namespace fs = std::filesystem;

namespace {

// RFC 2231 values are in the charset they name; the others as written.
TEST(SummaryPieces, ContentTypeParameters) {
    const struct {
        const char* value;
        const char* param;
        const char* text;
    } kCases[] = {
        // seeds/pieces/2-rfc2231-latin1-name
        {"text/plain; name*0*=iso-8859-1''caf%E9; name*1=.txt", "name", "caf\xC3\xA9.txt"},
        {"text/plain; name*=utf-8''caf%C3%A9", "name", "caf\xC3\xA9"},
        {"text/plain; name*0*=utf-8''caf%C3; name*1*=%A9", "name", "caf\xC3\xA9"},  // split inside a character
        {"text/plain; name*=''%E9", "name", "\xC3\xA9"},                            // no charset: unlabelled
        {"text/plain; name*0=a; name*1=b", "name", "ab"},
        {"multipart/mixed; boundary=\"=_\xE9\"", "boundary", "=_\xE9"},  // a boundary stays as written
        {"text/plain; charset=\"utf-8\"", "charset", "utf-8"},
    };
    for (const auto& c : kCases) EXPECT_EQ(ContentType(c.value).param(c.param), c.text) << c.value;
}

// GMime hands out the bytes of a part without a charset (or labelled UTF-8)
// unchecked: the body reader makes them UTF-8.
TEST(SummaryPieces, BodyReaderGivesUtf8) {
    const struct {
        const char* name;
        const char* message;
        const char* body;
    } kCases[] = {
        // seeds/body/unlabelled-8bit-body
        {"unlabelled", "Subject: x\n\nraw \xE9 bytes \xFF\n", "raw \xC3\xA9 bytes \xC3\xBF\n"},
        {"latin1", "Content-Type: text/plain; charset=iso-8859-1\n\ncaf\xE9\n", "caf\xC3\xA9\n"},
    };
    const fs::path dir = fs::temp_directory_path() / ("quillon-body-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : kCases) {
        const fs::path f = dir / c.name;
        std::ofstream(f, std::ios::binary) << c.message;
        const std::string body = ReadBody(f.string());
        EXPECT_TRUE(quillon::text::IsValidUtf8(body)) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    fs::remove_all(dir);
}

// A note's body is read only so far: the cut may split a character of an
// unlabelled UTF-8 text, which must not turn the whole text into Windows-1252.
TEST(SummaryPieces, BodyCutInsideACharacterStaysUtf8) {
    for (const char* encoding : {"8bit", "quoted-printable", "base64"}) {
        const std::string text =
            "Gr\xC3\xBC\xC3\x9F"
            "e " +
            std::string(4087, 'x') + "\xC3\xA9 and more";
        std::string body = text;
        if (std::string(encoding) == "base64") {
            static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            body.clear();
            for (size_t i = 0; i < text.size(); i += 3) {
                uint32_t v = uint32_t(uint8_t(text[i])) << 16;
                if (i + 1 < text.size()) v |= uint32_t(uint8_t(text[i + 1])) << 8;
                if (i + 2 < text.size()) v |= uint8_t(text[i + 2]);
                body += k[v >> 18];
                body += k[(v >> 12) & 63];
                body += i + 1 < text.size() ? k[(v >> 6) & 63] : '=';
                body += i + 2 < text.size() ? k[v & 63] : '=';
            }
        }
        const std::string m = std::string(
                                  "X-Uniform-Type-Identifier: com.apple.mail-note\nContent-Transfer-Encoding: ") +
                              encoding + "\n\n" + body;
        const ItemSummary s = ParseSummary(m.data(), m.size(), 1600000000);
        EXPECT_EQ(s.itemClass, 44) << encoding;
        EXPECT_TRUE(quillon::text::IsValidUtf8(s.body)) << encoding;
        EXPECT_EQ(s.body.substr(0, 8),
                  "Gr\xC3\xBC\xC3\x9F"
                  "e ")
            << encoding;
    }
}

}  // namespace
