// libFuzzer target: the summary reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "store/maildir/ItemSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto s = quillon::maildir::ParseSummary(reinterpret_cast<const char*>(data), size, 1600000000);
    // Touch the results so that nothing is optimised away.
    volatile size_t sink = s.subject.size() + s.senderName.size() + s.body.size();
    (void)sink;
    return 0;
}
