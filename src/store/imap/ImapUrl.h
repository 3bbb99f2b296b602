#pragma once
// Why a text is not an IMAP account address (imap://user@host[:port] or
// imaps://...), in words for the user; empty when it is one.
#include <string>

namespace quillon::imap {

[[nodiscard]] std::string ImapUrlProblem(const std::string& url);
// Whether the text is meant as an account address rather than a folder path.
[[nodiscard]] bool LooksLikeImapUrl(const std::string& text);

}  // namespace quillon::imap
