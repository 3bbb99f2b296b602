// libFuzzer target: vCards.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "store/maildir/VCard.h"

using namespace quillon;

// Whatever bytes the card is built from, both texts it hands out must be valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const maildir::VCard card(fuzz::Bytes(data, size));
    fuzz::RequireUtf8(card.fullName(), "full name");
    fuzz::RequireUtf8(card.note(), "note");
    return 0;
}
