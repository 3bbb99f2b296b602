// libFuzzer target: IMAP account addresses, as the command line and the
// settings file give them. An address is taken exactly when no reason is
// given against it; a taken one writes back as printable ASCII that names
// the same account, and its user holds no control character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "store/imap/ImapAccount.h"
#include "store/imap/ImapUrl.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(fuzz::Bytes(data, size));
    const std::optional<imap::ImapAccount> a = imap::ImapAccount::Parse(in);
    const std::string why = imap::ImapUrlProblem(in);
    fuzz::Check(a.has_value() == why.empty(), "taken exactly when no reason is given");
    fuzz::RequireUtf8(why, "reason is UTF-8");
    const std::string shown = imap::RedactedUrl(in);
    fuzz::Check(shown.size() <= in.size() + 3, "the shown form only hides");
    if (!a) return 0;
    fuzz::Check(shown == in, "a taken address is shown as it is");
    fuzz::Check(imap::LooksLikeImapUrl(in), "a taken address looks like one");
    fuzz::Check(!a->user.empty() && !a->host.empty(), "user and host");
    for (const char c : a->user) fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "no control in user");
    const std::string url = a->Url();
    for (const char c : url) fuzz::Check(c > 0x20 && c < 0x7f, "written back as printable ASCII");
    const std::optional<imap::ImapAccount> b = imap::ImapAccount::Parse(url);
    fuzz::Check(b.has_value(), "the written form is taken");
    fuzz::Check(b->user == a->user && b->host == a->host && b->tls == a->tls && b->Url() == url,
                "the written form names the same account");
    return 0;
}
