// libFuzzer target: server replies to our IMAP session. The input is what
// the server sends (a greeting, then the replies); the session runs its
// commands over it, reading what comes back as the store does. Nothing may
// crash, hang or leak whatever the server sends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "store/imap/ImapPieces.h"
#include "store/imap/ImapSession.h"
#include "store/maildir/ItemSummary.h"

using namespace quillon;
using namespace quillon::imap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte: how the replies are cut into reads.
    const size_t step = size_t(data[0] % 64) * 64 + 1;
    const std::string replies(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)ParseStatusReplies(replies);
    (void)ParsePersonalNamespace(replies);
    // Our FETCH reader over the bytes as one response, and cut at each line.
    FetchReply whole{replies, {replies.size()}};
    (void)ParseFetchReply(whole, true);
    FetchReply lines{replies, {}};
    for (size_t at = replies.find('\n'); at != std::string::npos; at = replies.find('\n', at + 1))
        lines.ends.push_back(at + 1);
    if (const auto got = ParseFetchReply(lines, true))
        for (const FetchedMessage& m : *got) {
            const maildir::ItemSummary sum = maildir::ParseSummary(m.header.data(), m.header.size(), m.internalDate);
            fuzz::RequireUtf8(sum.subject, "subject");
        }
    std::unique_ptr<ImapSession> s;
    try {
        s = ImapSession::Over(std::make_unique<ScriptTransport>(replies, step));
    } catch (const AppError&) {
        return 0;
    }
    const std::vector<UidRange> set = {UidRange{1, 1000}};
    // Each command reads its reply; a broken stream ends the run.
    const auto step1 = [&](auto&& f) {
        if (s->IsBroken()) return;
        try {
            f();
        } catch (const AppError&) {
        }
    };
    step1([&] { (void)s->PersonalNamespace(); });
    step1([&] { (void)s->List(); });
    step1([&] { (void)s->Status("INBOX"); });
    step1([&] { (void)s->Select("INBOX", true); });
    step1([&] { (void)s->SearchAll(); });
    step1([&] {
        for (const FetchedMessage& m : s->FetchSummaries(set)) {
            const maildir::ItemSummary sum = maildir::ParseSummary(m.header.data(), m.header.size(), m.internalDate);
            fuzz::RequireUtf8(sum.subject, "subject");
        }
    });
    step1([&] { (void)s->FetchStarts(set, 4096); });
    // Several sets in flight, framed here and read by our own FETCH reader.
    const std::vector<std::vector<UidRange>> sets = {{UidRange{1, 10}}, {UidRange{11, 20}}, {UidRange{21, 30}}};
    step1([&] { s->FetchPipelined(sets, 0, 2, [](std::vector<FetchedMessage>) {}); });
    step1([&] { s->FetchPipelined(sets, 4096, 8, [](std::vector<FetchedMessage>) {}); });
    step1([&] { (void)s->Move(set, "Trash"); });
    step1([&] { (void)s->Copy(set, "Trash"); });
    step1([&] { s->StoreDeleted(set); });
    step1([&] { s->UidExpunge(set); });
    step1([&] { (void)s->FetchWhole(1); });
    return 0;
}
