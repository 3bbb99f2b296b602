// libFuzzer target: the body reader behind an item's Body (a full MIME parse).
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "base/AppError.h"
#include "store/maildir/ItemSummary.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFile file("body");
    file.write(fuzz::Bytes(data, size));
    std::string body;
    try {
        body = maildir::ReadBody(file.path());
    } catch (const AppError&) {
        fuzz::Fail("a regular file is always readable");
    }
    fuzz::RequireUtf8(body, "body");
    return 0;
}
