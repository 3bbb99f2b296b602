// libFuzzer target: folder names in modified UTF-7 and message file names.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "store/maildir/MaildirNames.h"

using namespace quillon;
using maildir::MaildirNames;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = fuzz::Bytes(data, size);

    // A marker value: if a failed decoding wrote to the output, the comparison below would show
    // it.
    std::string name = "untouched";
    if (MaildirNames::DecodeModifiedUtf7(in, name)) {
        fuzz::RequireUtf8(name, "decoded folder name");
        // Eight base64 characters hold 48 bits, or three UTF-16 units, which take at most nine
        // bytes in UTF-8; twice the input leaves room for that.
        fuzz::Check(name.size() <= in.size() * 2, "decoded folder name is bounded");
    } else {
        fuzz::Check(name == "untouched", "a failed decoding leaves the output alone");
    }

    const maildir::MessageName m = MaildirNames::ParseMessageName(in);
    // The parts are checked for UTF-8 only when the input was, since a file name may hold
    // arbitrary bytes.
    if (fuzz::IsUtf8(in)) {
        fuzz::RequireUtf8(m.entryId, "EntryID");
        fuzz::RequireUtf8(m.flags, "flags");
    }
    fuzz::Check(m.entryId.find(':') == std::string::npos, "an EntryID holds no info part");
    fuzz::Check(m.entryId.size() <= in.size() && m.flags.size() <= in.size(), "parts of a name are no longer than it");
    // The EntryID of an EntryID is itself: a moved file keeps its identity.
    fuzz::Check(MaildirNames::ParseMessageName(m.entryId).entryId == m.entryId, "EntryIDs are stable");
    // Checked in one direction: a name that is refused need not contain a slash or be a dot name.
    if (MaildirNames::IsSafeComponent(in))
        fuzz::Check(in.find('/') == std::string_view::npos && in != "." && in != "..", "safe names are one component");
    return 0;
}
