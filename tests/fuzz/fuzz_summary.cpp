// libFuzzer target: the summary reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "store/maildir/ItemSummary.h"

using namespace quillon;

// The last argument is a constant, so the same bytes give the same summary and a failing input can
// be replayed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto s = maildir::ParseSummary(reinterpret_cast<const char*>(data), size, 1600000000);
    fuzz::RequireUtf8(s.subject, "subject");
    fuzz::RequireUtf8(s.senderName, "sender name");
    fuzz::RequireUtf8(s.body, "body");
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and fail
    // the comparison with 0x20.
    for (char c : s.subject) fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "subject is one line");
    for (char c : s.senderName) fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "sender is one line");
    return 0;
}
