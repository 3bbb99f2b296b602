#pragma once
// An IMAP account as the user names it, and what the session asks of its
// surroundings to log in: the secret and a verdict on the server's
// certificate. No password is ever kept here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillon::imap {

enum class Tls { Implicit, StartTls, None };  // None: only ever to 127.0.0.1 in tests
enum class Auth { Automatic, Plain, Login, XOAuth2, OAuthBearer };

struct ImapAccount {
    std::string user, host;
    uint16_t port = 0;  // 0: 993 for imaps://, 143 for imap://
    Tls tls = Tls::Implicit;
    Auth auth = Auth::Automatic;
    std::string passCmd;         // run by the shell; its first line of output is the secret
    std::string acceptedSha256;  // hex SHA-256 of a certificate the user accepted
    // "imaps://user@host:port", the account's name in the tree and settings.
    [[nodiscard]] std::string Url() const;
    // Parses imap://user@host[:port] and imaps://...; empty when `url` is not one.
    [[nodiscard]] static std::optional<ImapAccount> Parse(const std::string& url);
};

// What the session asks of the program while it logs in.
class LoginHost {
public:
    virtual ~LoginHost() = default;
    // The password (or OAuth token) of the account; empty when the user gave none.
    [[nodiscard]] virtual std::string Secret(const ImapAccount& account, bool retryAfterFailure) = 0;
    // The server's certificate did not verify: true accepts this one
    // (`sha256` hex), which the program then keeps for the account.
    [[nodiscard]] virtual bool AcceptCertificate(const ImapAccount& account, const std::string& sha256,
                                                 const std::string& why) = 0;
};

}  // namespace quillon::imap
