/*
 * Runs an IMAP session over a byte transport: it dials and secures the connection, logs in, and
 * turns libetpan's calls and results into plain C++ values. A Transport sits under libetpan's
 * mailstream and sees the incoming bytes first, so it can cap and capture them before any parser
 * does. Simple commands go through libetpan, a few go out as raw text through Raw, and pipelined
 * fetches are written and framed here and handed on as FetchReply. These paths share one stream,
 * one tag counter and the broken_ flag, which marks a connection whose position in the stream is
 * lost. Errors funnel into ConnectionLost for a dead connection and AppError for a refusal. A
 * session must be greeted, know its capabilities and be logged in before mailbox commands, and a
 * mailbox must be selected before UID commands.
 */
#include "store/imap/ImapSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libetpan/libetpan.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Text.h"
#include "base/VbDate.h"

// Exported by libetpan, not declared in its public headers.
extern "C" int mailimap_crlf_send(mailstream* fd);

namespace quillon::imap {

namespace {

constexpr const char* kSource = "IMAP";

// ---- transports -------------------------------------------------------

class Socket {
public:
    // Owns the descriptor and closes it when the last holder lets go. It is held by shared_ptr
    // because STARTTLS puts a second transport over the same connection while the first one still
    // exists.
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// Plain TCP transport. End of stream, a receive timeout and a refusal by Admit all come out as -1,
// and ended_ keeps it that way for later reads, so nothing is read past a refused chunk.
class SocketTransport : public Transport {
public:
    explicit SocketTransport(std::shared_ptr<Socket> s) : s_(std::move(s)) {}
    ssize_t Read(void* buf, size_t n) override {
        if (ended_) return -1;
        for (;;) {
            const ssize_t r = ::recv(s_->fd(), buf, n, 0);
            if (r < 0 && errno == EINTR) continue;
            // recv gives 0 when the peer has closed. That is turned into -1 here, so the layer
            // above sees a failure instead of an empty read.
            if (r <= 0 || !Admit(buf, r)) {
                ended_ = true;
                return -1;
            }
            return r;
        }
    }
    ssize_t Write(const void* buf, size_t n) override {
        for (;;) {
            // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
            // SIGPIPE, which would end the process by default. A short count is handed back as it
            // is.
            const ssize_t r = ::send(s_->fd(), buf, n, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }
    [[nodiscard]] const std::shared_ptr<Socket>& socket() const { return s_; }

private:
    std::shared_ptr<Socket> s_;
    bool ended_ = false;
};

// TLS transport that owns both the SSL object and its context, and shares the socket. The socket
// must outlive the SSL object, because the destructor still writes a shutdown notice; s_ is
// released after the destructor body has run, which keeps that order.
class TlsTransport : public Transport {
public:
    TlsTransport(std::shared_ptr<Socket> s, SSL_CTX* ctx, SSL* ssl) : s_(std::move(s)), ctx_(ctx), ssl_(ssl) {}
    ~TlsTransport() override {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        if (ctx_) SSL_CTX_free(ctx_);
    }
    ssize_t Read(void* buf, size_t n) override {
        if (ended_) return -1;
        // SSL_read takes an int length, so a larger request is cut to 2^30 bytes. Callers have to
        // accept a short read anyway.
        const int r = SSL_read(ssl_, buf, int(std::min<size_t>(n, 1 << 30)));
        if (r > 0 && Admit(buf, r)) return r;
        ended_ = true;
        return -1;
    }
    ssize_t Write(const void* buf, size_t n) override {
        const int r = SSL_write(ssl_, buf, int(std::min<size_t>(n, 1 << 30)));
        return r > 0 ? r : -1;
    }

private:
    std::shared_ptr<Socket> s_;
    SSL_CTX* ctx_;
    SSL* ssl_;
    bool ended_ = false;
};

}  // namespace

// Passes judgement on a chunk just received, before libetpan parses it: false means the read must
// fail, with the reason left in refusal_. It enforces two limits, the total bytes in one reply and
// the size of a single announced literal, because libetpan would otherwise allocate whatever the
// server names.
bool Transport::Admit(const void* buf, ssize_t n) {
    if (n <= 0) return true;
    const std::string_view got(static_cast<const char*>(buf), size_t(n));
    // The cap is tested before the append, so the chunk that crosses it is still kept whole and
    // later ones are dropped. The captured text can therefore exceed kCaptureCap by up to one
    // chunk.
    if (capturing_ && captured_.size() < kCaptureCap) captured_.append(got);
    sinceReply_ += uint64_t(n);
    if (sinceReply_ > replyCap_) {
        refusal_ = "the server sent more than " + std::to_string(replyCap_) + " bytes in answer to one command";
        return false;
    }
    // "{digits}" (or "{digits+}") naming more than the cap. (A message's own
    // text holding such a marker is refused too: telling it apart would
    // take a parse of our own.)
    std::string look = tail_;
    // A marker can be split between two reads, so the remembered end of the last chunk is put in
    // front of this one. With "{12" left over and "34}" arriving, the scan below sees "{1234}" and
    // reads 1234.
    look.append(got);
    for (size_t open = look.find('{'); open != std::string::npos; open = look.find('{', open + 1)) {
        size_t i = open + 1;
        uint64_t v = 0;
        bool big = false;
        while (i < look.size() && look[i] >= '0' && look[i] <= '9') {
            v = v * 10 + uint64_t(look[i] - '0');
            if (v > kMaxLiteral) big = true;
            // Holds the value at 2^60 so that a long run of digits cannot overflow: 2^60 times 10
            // plus 9 still fits in 64 bits. The message below uses the same bound to tell whether
            // v is the exact number.
            if (v > (uint64_t(1) << 60)) v = uint64_t(1) << 60;
            ++i;
        }
        if (i < look.size() && look[i] == '+') ++i;
        // libetpan allocates on the closing brace, whatever follows it.
        if (big && i < look.size() && look[i] == '}') {
            refusal_ = "the server announced a literal of " +
                       (v < (uint64_t(1) << 60) ? std::to_string(v) : "more than " + std::to_string(kMaxLiteral)) +
                       " bytes, more than is taken";
            return false;
        }
    }
    // A marker still open at the end is kept whole for the next read, however
    // slowly its digits come; a long run of digits as one that is too big.
    const size_t open = look.rfind('{');
    // True when nothing but digits, with perhaps a final plus sign, follows the last brace, so the
    // marker may continue in the next read. An npos result also satisfies the comparison, which
    // covers a chunk that ends in digits or in the brace itself.
    if (open != std::string::npos &&
        look.find_first_not_of("0123456789", open + 1) >= (look.back() == '+' ? look.size() - 1 : look.size())) {
        const bool plus = look.back() == '+';
        std::string digits = look.substr(open + 1, look.size() - open - 1 - (plus ? 1 : 0));
        // Leading zeros are dropped so that padding cannot make the kept tail grow: "{000123" is
        // kept as "{123". The last digit stays even when it is a zero, so "{000" becomes "{0".
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() ? digits.size() - 1 : 0));
        // More than 20 significant digits are replaced by 21 nines. The tail stays short, and the
        // value still counts as too big when the closing brace comes.
        if (digits.size() > 20) digits = std::string(21, '9');
        tail_ = "{" + digits + (plus ? "+" : "");
    } else {
        tail_ = look.substr(look.size() > 24 ? look.size() - 24 : 0);
    }
    return true;
}

ssize_t ScriptTransport::Read(void* buf, size_t n) {
    // Serves the scripted replies in slices of at most step_ bytes, which lets a reply be split at
    // any place, even inside a literal marker. Once the script is used up or Admit has refused a
    // chunk, reads fail like those of a closed connection.
    if (at_ >= replies_.size() || !Refusal().empty()) return -1;
    const size_t take = std::min({n, step_, replies_.size() - at_});
    std::memcpy(buf, replies_.data() + at_, take);
    at_ += take;
    if (!Admit(buf, ssize_t(take))) return -1;
    return ssize_t(take);
}

namespace {

// The driver functions below find their Transport in the data pointer that NewLow stored. From
// then on the mailstream_low owns it, and LowFree is where it is deleted.
Transport* Of(mailstream_low* low) { return static_cast<Transport*>(low->data); }

ssize_t LowRead(mailstream_low* low, void* buf, size_t n) { return Of(low)->Read(buf, n); }
ssize_t LowWrite(mailstream_low* low, const void* buf, size_t n) {
    // A write means a command is going out, so the reply accounting is restarted here. Pipelined
    // replies cannot rely on this, as several commands are written before the first reply is read;
    // ReadReply restarts it itself.
    Of(low)->ReplyBegins();
    return Of(low)->Write(buf, n);
}
// Closing does nothing because the connection ends when LowFree deletes the transport and with it
// the transport's hold on the socket.
int LowClose(mailstream_low*) { return 0; }
int LowFd(mailstream_low*) { return -1; }
void LowFree(mailstream_low* low) {
    delete Of(low);
    // mailstream_low_new allocates the struct with malloc, so it goes back through free, while the
    // Transport came from C++ and needs delete.
    free(low);
}
void LowCancel(mailstream_low*) {}
struct mailstream_cancel* LowGetCancel(mailstream_low*) {
    return nullptr;
}
carray* LowCerts(mailstream_low*) { return nullptr; }

// The slots are positional and must follow the field order of libetpan's mailstream_low_driver.
// The last three belong to IDLE support, which this driver leaves out.
mailstream_low_driver kDriver = {LowRead,      LowWrite, LowClose, LowFd,   LowFree, LowCancel,
                                 LowGetCancel, LowCerts, nullptr,  nullptr, nullptr};

mailstream_low* NewLow(Transport* t) { return mailstream_low_new(t, &kDriver); }

// ---- connecting -------------------------------------------------------

bool IsLoopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

// Tries the resolved addresses in turn and returns the first that connects. The timeout applies to
// each address, so a host with three dead addresses can take three times timeoutSeconds. On
// failure the error names the last reason recorded.
std::shared_ptr<Socket> Dial(const std::string& host, uint16_t port, int timeoutSeconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (const int e = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res); e != 0)
        throw AppError(ErrNo::IoFailure, kSource, "Cannot find the server " + host + ": " + gai_strerror(e),
                       ErrorScope::Store);
    std::string why = "no address";
    for (addrinfo* a = res; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Wrapped at once, so that the continue below closes the descriptor of a failed attempt.
        auto s = std::make_shared<Socket>(fd);
        // Connect within the timeout, then block with the timeout on each read and write.
        const int flags = ::fcntl(fd, F_GETFL);
        (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally reports EINPROGRESS. Writability alone does not mean
        // success, so SO_ERROR is read after the poll: 0 is a connection, anything else the reason
        // it failed.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            r = ::poll(&p, 1, timeoutSeconds * 1000);
            int err = 0;
            socklen_t len = sizeof err;
            if (r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) r = 0;
            else {
                // Folds three failures into errno for the message below: poll returning 0 is a
                // timeout, a non-zero err is the socket's own error, and otherwise errno from the
                // failed call stands.
                errno = r == 0 ? ETIMEDOUT : (err ? err : errno);
                r = -1;
            }
        }
        if (r != 0) {
            why = std::strerror(errno);
            continue;
        }
        (void)::fcntl(fd, F_SETFL, flags);
        // With these options a blocked recv or send fails after the timeout instead of hanging,
        // and the transport reports that as a failed read or write. The limit covers one call, not
        // a whole command.
        timeval tv{timeoutSeconds, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Commands are small writes that then wait for an answer. Without TCP_NODELAY the kernel
        // might hold a small segment back until earlier data is acknowledged.
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::freeaddrinfo(res);
        return s;
    }
    ::freeaddrinfo(res);
    throw AppError(ErrNo::IoFailure, kSource, "Cannot connect to " + host + ":" + service + ": " + why,
                   ErrorScope::Store);
}

std::string Hex(const unsigned char* p, size_t n) {
    static const char* const kHex = "0123456789abcdef";
    std::string s;
    // Two digits per byte, high half first: 0xAB gives "ab". The lower case matters, because
    // Secure compares this text with what NormalHex returns.
    for (size_t i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}

// "AB:CD..." or "abcd...": the hex digits in lower case.
std::string NormalHex(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Drops the separators, so that a fingerprint written as "AB:CD" or "ab cd" compares equal
        // to the "abcd" that Hex produces.
        if (c == ':' || c == ' ') continue;
        out += char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return out;
}

// TLS over the connected socket: the certificate verified against the
// system's store and the host's name, else accepted by its fingerprint.
std::unique_ptr<Transport> Secure(const std::shared_ptr<Socket>& s, const ImapAccount& account, LoginHost& login) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) throw AppError(ErrNo::IoFailure, kSource, "TLS is not available", ErrorScope::Store);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);  // the verdict is read below, after the handshake
    SSL* ssl = SSL_new(ctx);
    // The transport takes over ctx and ssl here, before the first step below that can throw, so
    // each later error path frees both.
    auto t = std::make_unique<TlsTransport>(s, ctx, ssl);
    in6_addr ip6{};
    in_addr ip4{};
    const bool isIp = ::inet_pton(AF_INET, account.host.c_str(), &ip4) == 1 ||
                      ::inet_pton(AF_INET6, account.host.c_str(), &ip6) == 1;
    // Server name indication carries DNS names, not address literals, so it is left out when the
    // account names an IP address.
    if (!isIp) SSL_set_tlsext_host_name(ssl, account.host.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A certificate lists addresses and names separately, so an IP host has to be matched as an
    // address. The expected identity must be set before the handshake, because the check happens
    // during it and a mismatch shows up in the verify result.
    if (isIp) X509_VERIFY_PARAM_set1_ip_asc(param, account.host.c_str());
    else X509_VERIFY_PARAM_set1_host(param, account.host.c_str(), 0);
    SSL_set_fd(ssl, s->fd());
    if (SSL_connect(ssl) != 1) {
        const unsigned long e = ERR_get_error();
        char buf[256] = "handshake failed";
        if (e) ERR_error_string_n(e, buf, sizeof buf);
        throw AppError(ErrNo::IoFailure, kSource, "TLS with " + account.host + " failed: " + buf, ErrorScope::Store);
    }
    X509* cert = SSL_get1_peer_certificate(ssl);
    // This check has to come before the verdict: SSL_get_verify_result also says X509_V_OK when
    // the peer presented no certificate at all.
    if (!cert) throw AppError(ErrNo::IoFailure, kSource, account.host + " sent no certificate", ErrorScope::Store);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // The SHA-256 of the whole certificate is what the user accepts and what acceptedSha256 is
    // compared with. A renewed certificate has another digest, so it has to be accepted again
    // unless it verifies.
    X509_digest(cert, EVP_sha256(), md, &mdLen);
    X509_free(cert);
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) {
        const std::string sha = Hex(md, mdLen);
        const std::string why = X509_verify_cert_error_string(verdict);
        // The stored fingerprint is tried first, and AcceptCertificate is asked only when it is
        // missing or differs. The login host gets the digest and the reason, so it can show both.
        const bool accepted = (!account.acceptedSha256.empty() && NormalHex(account.acceptedSha256) == sha) ||
                              login.AcceptCertificate(account, sha, why);
        if (!accepted)
            throw AppError(ErrNo::IoFailure, kSource,
                           "The certificate of " + account.host + " was refused: " + why + " (SHA-256 " + sha + ")",
                           ErrorScope::Store);
    }
    return t;
}

// A server that throttles (Microsoft 365: "Request is throttled. Suggested
// Backoff Time: 500 milliseconds") is asked again after the time it names,
// at most four times; empty when the refusal is not a throttle or the
// tries are used up.
std::optional<int> ThrottleWaitMs(const std::string& reply, int attempt) {
    // Callers count attempts from 1. Attempts 1 to 4 can yield a wait and the fifth refusal ends
    // it, so a request is sent at most five times in one loop.
    if (attempt > 4) return std::nullopt;
    std::string lower;
    for (char c : reply) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("throttl") == std::string::npos && lower.find("backoff") == std::string::npos &&
        lower.find("unavailable") == std::string::npos)
        return std::nullopt;
    // Without a named time the wait grows with the attempt: 1000 ms, then 2000, 3000 and 4000.
    int ms = 1000 * attempt;
    if (const size_t at = lower.find("backoff time:"); at != std::string::npos) {
        // The 13 skips the text "backoff time:" and strtol passes over the space after it, so
        // "Backoff Time: 500 milliseconds" gives 500. Zero or no number keeps the default, and a
        // longer time is cut to 30 seconds.
        const long named = std::strtol(lower.c_str() + at + 13, nullptr, 10);
        if (named > 0) ms = int(std::min<long>(named, 30000));
    }
    return ms;
}

std::string Base64(const std::string& in) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes. Five bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize drops the NUL.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(size_t(n));
    return out;
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& s) {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not
    // read again.
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// ---- libetpan values --------------------------------------------------

struct SetPtr {
    // Holds a libetpan set for the length of one call. In SetPtr(set).p the temporary lives to the
    // end of the full expression, so the pointer is valid during the call and must not be kept
    // after it.
    mailimap_set* p;
    explicit SetPtr(const std::vector<UidRange>& ranges) : p(mailimap_set_new_empty()) {
        for (const UidRange& r : ranges) mailimap_set_add_interval(p, r.first, r.last);
    }
    ~SetPtr() { mailimap_set_free(p); }
    SetPtr(const SetPtr&) = delete;
    SetPtr& operator=(const SetPtr&) = delete;
};

// Seconds since 1970 in UTC for an INTERNALDATE. A missing date, or a month or day out of range,
// gives 0, the same as the field's default.
int64_t UnixOf(const mailimap_date_time* d) {
    if (!d || d->dt_month < 1 || d->dt_month > 12 || d->dt_day < 1 || d->dt_day > 31) return 0;
    const int64_t days = DaysFromCivil(d->dt_year, unsigned(d->dt_month), unsigned(d->dt_day));
    const int zone = d->dt_zone;
    const int sign = zone < 0 ? -1 : 1;
    const int z = zone < 0 ? -zone : zone;
    // The zone is a signed number written as hhmm, so hours and minutes are split at 100. +0530
    // arrives as 530 and gives 5 * 3600 + 30 * 60 = 19800 seconds, which are subtracted to get to
    // UTC.
    const int64_t offset = sign * int64_t((z / 100) * 3600 + (z % 100) * 60);
    return days * 86400 + d->dt_hour * 3600 + d->dt_min * 60 + d->dt_sec - offset;
}

bool IsCalendarText(const mailimap_body_type_text* t) {
    return t && t->bd_media_text && strcasecmp(t->bd_media_text, "calendar") == 0;
}

// A calendar part anywhere below a multipart body (not inside an attached message).
bool HasCalendarPart(const mailimap_body* b, int depth = 0) {
    // The depth limit bounds the recursion, since the nesting comes from the server. Anything
    // below level 32 counts as holding no calendar part.
    if (!b || depth > 32) return false;
    if (b->bd_type == MAILIMAP_BODY_1PART) {
        const mailimap_body_type_1part* p = b->bd_data.bd_body_1part;
        // Only a text part can match here. An attached message is also a single part, of another
        // type, so it yields false and its own parts are not looked at.
        return p && p->bd_type == MAILIMAP_BODY_TYPE_1PART_TEXT && IsCalendarText(p->bd_data.bd_type_text);
    }
    const mailimap_body_type_mpart* m = b->bd_data.bd_body_mpart;
    if (!m || !m->bd_list) return false;
    for (clistiter* it = clist_begin(m->bd_list); it; it = clist_next(it))
        if (HasCalendarPart(static_cast<const mailimap_body*>(clist_content(it)), depth + 1)) return true;
    return false;
}

std::once_flag gInit;

}  // namespace

// ---- the session ------------------------------------------------------

ImapSession::~ImapSession() {
    // transport_ is a raw pointer to an object owned by the stream, so it dangles after this call
    // and nothing may use it from here on.
    if (imap_) mailimap_free(imap_);  // closes the stream, which frees the transport
}

// Builds a session on a ready transport and reads the greeting, without logging in. If the
// greeting fails, the exception frees the half-built session.
std::unique_ptr<ImapSession> ImapSession::Over(std::unique_ptr<Transport> transport) {
    std::unique_ptr<ImapSession> s(new ImapSession());
    s->Greet(std::move(transport));
    return s;
}

std::unique_ptr<ImapSession> ImapSession::OverAndLogin(std::unique_ptr<Transport> transport, const ImapAccount& account,
                                                       LoginHost& login) {
    std::unique_ptr<ImapSession> s = Over(std::move(transport));
    // A server may send its capabilities along with the greeting. CAPABILITY is asked for only
    // when it did not, because Login chooses its method by them.
    if (!s->imap_->imap_connection_info || !s->imap_->imap_connection_info->imap_capability) s->Capabilities();
    s->Login(account, login);
    return s;
}

void ImapSession::Greet(std::unique_ptr<Transport> transport) {
    imap_ = mailimap_new(0, nullptr);
    if (!imap_) throw AppError(ErrNo::OutOfMemory, kSource, "Out of memory", ErrorScope::Store);
    // The raw pointer is taken before release gives the transport to the stream. It stays usable
    // for captures and refusal texts for as long as the stream owns the object.
    transport_ = transport.get();
    mailstream_low* low = NewLow(transport.release());
    mailstream* stream = mailstream_new(low, 8192);
    const int r = mailimap_connect(imap_, stream);
    // Both codes are good greetings: the second is a plain OK, the first a PREAUTH from a server
    // that already regards the connection as logged in. If the transport refused the bytes, its
    // reason is added to the error.
    if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
        broken_ = true;
        const std::string& refusal = transport_->Refusal();
        throw ConnectionLost("The server did not greet as an IMAP server does" +
                             (refusal.empty() ? std::string() : " (" + refusal + ")"));
    }
}

std::unique_ptr<ImapSession> ImapSession::Open(const ImapAccount& account, LoginHost& login,
                                               const SessionOptions& options) {
    std::call_once(gInit, [] { OPENSSL_init_ssl(0, nullptr); });
    // The loopback exception exists because such traffic does not leave the machine. The test
    // comes before Dial, so a refused account opens no connection.
    if (account.tls == Tls::None && !IsLoopback(account.host))
        throw AppError(ErrNo::IoFailure, kSource,
                       "Refusing to log in to " + account.host +
                           " without TLS: the password would cross the network in clear",
                       ErrorScope::Store);
    // A port of 0 means the default for the kind of TLS: 993 when it is implicit, 143 for STARTTLS
    // and for a plain connection.
    const uint16_t port = account.port ? account.port : account.tls == Tls::Implicit ? 993 : 143;
    std::shared_ptr<Socket> sock = Dial(account.host, port, options.timeoutSeconds);
    std::unique_ptr<ImapSession> s(new ImapSession());
    // Must be set before the first use of Has, since the names listed there are hidden from both
    // the STARTTLS check and the choice of login method.
    s->without_ = options.without;
    if (account.tls == Tls::Implicit) {
        s->Greet(Secure(sock, account, login));
    } else {
        s->Greet(std::make_unique<SocketTransport>(sock));
        if (account.tls == Tls::StartTls) {
            s->Capabilities();
            if (!s->Has("STARTTLS"))
                throw AppError(ErrNo::IoFailure, kSource, account.host + " does not offer STARTTLS", ErrorScope::Store);
            s->Check(mailimap_starttls(s->imap_), "STARTTLS");
            // Bytes the server sent after its OK would be taken as sent under TLS.
            if (s->imap_->imap_stream->read_buffer_len != 0) {
                s->broken_ = true;
                throw ConnectionLost("The server sent data right after STARTTLS; the connection is not trusted");
            }
            // Swaps the transport under the live stream. Secure runs first because it may throw,
            // and then the stream still owns the old transport. The old one is freed only after
            // its replacement is in place; the shared socket stays open, because the TLS transport
            // holds it too.
            mailstream_low* old = mailstream_get_low(s->imap_->imap_stream);
            std::unique_ptr<Transport> tls = Secure(sock, account, login);
            s->transport_ = tls.get();
            mailstream_set_low(s->imap_->imap_stream, NewLow(tls.release()));
            mailstream_low_free(old);
            // What the server offered before TLS is not to be trusted.
            s->Capabilities();
        }
    }
    // Covers the paths without STARTTLS, where the greeting may or may not have carried the
    // capabilities.
    if (!s->imap_->imap_connection_info || !s->imap_->imap_connection_info->imap_capability) s->Capabilities();
    s->Login(account, login);
    s->Capabilities();  // the server may announce more once logged in
    return s;
}

void ImapSession::Capabilities() {
    mailimap_capability_data* cap = nullptr;
    const int r = mailimap_capability(imap_, &cap);
    // The returned list is not needed, because Has reads the one libetpan keeps in
    // imap_connection_info. It is freed before Check, which may throw.
    if (cap) mailimap_capability_data_free(cap);
    Check(r, "CAPABILITY");
}

// Logs in with the account's method and up to three secrets from the login host. A refusal leads
// to another try, while a lost or unreadable connection ends it through Check. The capabilities
// must be known by now.
void ImapSession::Login(const ImapAccount& account, LoginHost& login) {
    Auth auth = account.auth;
    if (auth == Auth::Automatic) {
        // PLAIN is chosen only together with SASL-IR, where the credentials fit into a single
        // command sent by Raw. In other cases the LOGIN command is used.
        if (Has("AUTH=PLAIN") && Has("SASL-IR")) auth = Auth::Plain;
        else auth = Auth::Login;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The flag is false on the first try and true after a refusal, so the host can tell that
        // its last answer did not work. An empty secret means there is none to offer and ends the
        // login.
        std::string secret = login.Secret(account, attempt > 0);
        if (secret.empty())
            throw AppError(ErrNo::IoFailure, kSource, "No password for " + account.user + "@" + account.host,
                           ErrorScope::Store);
        int r = MAILIMAP_NO_ERROR;
        switch (auth) {
            case Auth::Automatic:
            case Auth::Login:
                if (Has("LOGINDISABLED")) {
                    // Wiped here because the throw skips the common Wipe after the switch.
                    Wipe(secret);
                    throw AppError(ErrNo::IoFailure, kSource, account.host + " does not allow LOGIN here",
                                   ErrorScope::Store);
                }
                r = mailimap_login(imap_, account.user.c_str(), secret.c_str());
                break;
            case Auth::Plain: {
                if (!Has("SASL-IR")) {
                    // libetpan's own AUTHENTICATE goes through Cyrus SASL and its plugins.
                    r = mailimap_authenticate(imap_, "PLAIN", account.host.c_str(), nullptr, nullptr,
                                              account.user.c_str(), account.user.c_str(), secret.c_str(), nullptr);
                    break;
                }
                // The PLAIN message is an empty authorization name, the user and the password,
                // separated by NUL bytes. The NULs are added as one-character strings, since a
                // "\0" literal would append nothing.
                std::string plain = std::string(1, '\0') + account.user + std::string(1, '\0') + secret;
                std::string cmd = "AUTHENTICATE PLAIN " + Base64(plain);
                Wipe(plain);
                r = Raw(cmd, true);
                Wipe(cmd);
                break;
            }
            case Auth::XOAuth2: r = mailimap_oauth2_authenticate(imap_, account.user.c_str(), secret.c_str()); break;
            case Auth::OAuthBearer: {
                if (!Has("SASL-IR")) {
                    Wipe(secret);
                    throw AppError(ErrNo::IoFailure, kSource, account.host + " does not offer SASL-IR for OAUTHBEARER",
                                   ErrorScope::Store);
                }
                // The literal is split before "auth" on purpose: a hex escape takes as many hex
                // digits as follow, so "\x01auth" would swallow the "a". The \x01 bytes separate
                // the fields, and two of them end the message.
                std::string gs2 = "n,a=" + account.user + ",\x01" + "auth=Bearer " + secret + "\x01\x01";
                std::string cmd = "AUTHENTICATE OAUTHBEARER " + Base64(gs2);
                Wipe(gs2);
                r = Raw(cmd, true);
                Wipe(cmd);
                break;
            }
        }
        Wipe(secret);
        if (r == MAILIMAP_NO_ERROR) {
            // A login sent as it stands: libetpan has not seen it and keeps its own state.
            if (imap_->imap_state == MAILIMAP_STATE_NON_AUTHENTICATED) imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
            return;
        }
        // Check throws for both codes, as no further attempt can be made on such a stream. Other
        // failures go round the loop and ask for a new secret.
        if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE) Check(r, "LOGIN");
    }
    throw AppError(ErrNo::IoFailure, kSource, "The server refused the login of " + account.user + ": " + LastReply(),
                   ErrorScope::Store);
}

std::string ImapSession::LastReply() const {
    // The text libetpan kept from the last response. The next command may replace it, so it has to
    // be read right after the failure it explains.
    return imap_ && imap_->imap_response ? std::string(imap_->imap_response) : std::string();
}

// Turns a libetpan result into nothing or an exception. Stream, parse, memory and connection
// errors mark the session broken and throw ConnectionLost; any other error is a refusal that
// leaves the session usable and throws AppError with the server's words. Free what a call returned
// before calling this.
void ImapSession::Check(int r, const char* what) {
    if (r == MAILIMAP_NO_ERROR || r == MAILIMAP_NO_ERROR_AUTHENTICATED || r == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
        return;
    if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE || r == MAILIMAP_ERROR_MEMORY ||
        r == MAILIMAP_ERROR_CONNECTION_REFUSED) {
        broken_ = true;
        // When the transport stopped the reply itself, libetpan just sees a failed read. The
        // transport's own text says what really happened.
        const std::string refusal = transport_ ? transport_->Refusal() : std::string();
        throw ConnectionLost(std::string("The connection to the server was lost during ") + what +
                             (!refusal.empty()            ? " (" + refusal + ")"
                              : r == MAILIMAP_ERROR_PARSE ? " (the server's reply could not be read)"
                                                          : ""));
    }
    const std::string reply = LastReply();
    throw AppError(ErrNo::IoFailure, kSource,
                   std::string("The server refused ") + what + (reply.empty() ? "" : ": " + reply), ErrorScope::Folder);
}

// Sends a command as text and parses the reply with libetpan, so untagged data ends up in
// imap_response_info where List picks it up. The result suits Check: a tagged NO or BAD becomes
// MAILIMAP_ERROR_CUSTOM_COMMAND, which counts as a refusal and not as a lost connection.
int ImapSession::Raw(const std::string& command, bool secret) {
    if (broken_) return MAILIMAP_ERROR_STREAM;
    int r = mailimap_send_current_tag(imap_);
    if (r != MAILIMAP_NO_ERROR) return r;
    // Clearing this flag tells libetpan that the bytes are private, so its stream logger does not
    // treat credentials as ordinary traffic. It is set back right after the write.
    if (secret) mailstream_set_privacy(imap_->imap_stream, 0);
    const ssize_t w = mailstream_write(imap_->imap_stream, command.data(), command.size());
    if (secret) mailstream_set_privacy(imap_->imap_stream, 1);
    if (w < 0 || size_t(w) != command.size()) return MAILIMAP_ERROR_STREAM;
    r = mailimap_crlf_send(imap_->imap_stream);
    if (r != MAILIMAP_NO_ERROR) return r;
    if (mailstream_flush(imap_->imap_stream) == -1) return MAILIMAP_ERROR_STREAM;
    // Looks at the first line before parsing, because a continuation request has to be answered
    // before the tagged reply can come. The parser below then starts from the line that was read
    // last.
    const char* line = mailimap_read_line(imap_);
    if (!line) return MAILIMAP_ERROR_STREAM;
    if (line[0] == '+') {
        // A refused AUTHENTICATE with an initial response comes back as a
        // challenge carrying the server's error (RFC 7628): cancel the
        // exchange, and the tagged NO follows.
        if (mailstream_write(imap_->imap_stream, "*\r\n", 3) != 3 || mailstream_flush(imap_->imap_stream) == -1)
            return MAILIMAP_ERROR_STREAM;
        if (!mailimap_read_line(imap_)) return MAILIMAP_ERROR_STREAM;
    }
    mailimap_response* response = nullptr;
    r = mailimap_parse_response(imap_, &response);
    if (r != MAILIMAP_NO_ERROR) return r;
    // BAD is the starting value, so a response that ends without a tagged line, such as a fatal
    // BYE, counts as a failure.
    int state = MAILIMAP_RESP_COND_STATE_BAD;
    if (response->rsp_resp_done && response->rsp_resp_done->rsp_type == MAILIMAP_RESP_DONE_TYPE_TAGGED)
        state = response->rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
    mailimap_response_free(response);
    return state == MAILIMAP_RESP_COND_STATE_OK ? MAILIMAP_NO_ERROR : MAILIMAP_ERROR_CUSTOM_COMMAND;
}

bool ImapSession::Has(const char* capability) {
    // Names in without_ win over what the server announces, so a capability can be switched off
    // and the fallback path taken.
    for (const std::string& w : without_)
        if (strcasecmp(w.c_str(), capability) == 0) return false;
    if (!imap_ || !imap_->imap_connection_info || !imap_->imap_connection_info->imap_capability) return false;
    // Walked here: libetpan's own look-up trips over an entry without a name.
    clist* caps = imap_->imap_connection_info->imap_capability->cap_list;
    // libetpan stores "AUTH=PLAIN" as an AUTH entry holding just "PLAIN", so such a question is
    // compared from its sixth character on. Other names are compared whole, and case is ignored in
    // both.
    const bool auth = strncasecmp(capability, "AUTH=", 5) == 0;
    for (clistiter* it = caps ? clist_begin(caps) : nullptr; it; it = clist_next(it)) {
        const auto* c = static_cast<const struct mailimap_capability*>(clist_content(it));
        if (!c) continue;
        if (auth && c->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && c->cap_data.cap_auth_type &&
            strcasecmp(c->cap_data.cap_auth_type, capability + 5) == 0)
            return true;
        if (!auth && c->cap_type == MAILIMAP_CAPABILITY_NAME && c->cap_data.cap_name &&
            strcasecmp(c->cap_data.cap_name, capability) == 0)
            return true;
    }
    return false;
}

std::pair<std::string, char> ImapSession::PersonalNamespace() {
    // An empty prefix and delimiter 0 stand for no known namespace, both here and when the reply
    // names no personal one.
    if (!Has("NAMESPACE")) return {"", 0};
    // Read from the bytes: libetpan's own NAMESPACE fails on replies it does not expect.
    transport_->Capture(true);
    const int r = Raw("NAMESPACE");
    // Capturing ends before Check, since Check may throw and would otherwise leave it switched on
    // for later commands.
    transport_->Capture(false);
    Check(r, "NAMESPACE");
    const auto ns = ParsePersonalNamespace(transport_->Captured());
    transport_->Capture(false);
    return ns ? *ns : std::pair<std::string, char>{"", 0};
}

// Lists the mailboxes in the richest form the server offers: with roles and counts in one command,
// with roles only, or as a plain LIST. In the last two forms statuses stays empty, so the status
// fields are unset and a caller has to ask with Status.
std::vector<ListedMailbox> ImapSession::List() {
    clist* list = nullptr;
    std::map<std::string, MailboxStatus> statuses;
    const bool extended = Has("LIST-STATUS");
    if (extended) {
        // libetpan keeps only the last STATUS reply of a command: they are read from the bytes.
        const std::string ret = Has("SPECIAL-USE") ? "RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN UIDVALIDITY))"
                                                   : "RETURN (STATUS (MESSAGES UNSEEN UIDVALIDITY))";
        transport_->Capture(true);
        const int r = Raw("LIST \"\" \"*\" " + ret);
        transport_->Capture(false);
        Check(r, "LIST");
        statuses = ParseStatusReplies(transport_->Captured());
        transport_->Capture(false);
        list = imap_->imap_response_info ? imap_->imap_response_info->rsp_mailbox_list : nullptr;
        // Takes the list away from libetpan's response record, which would otherwise free it along
        // with itself. From here it belongs to this function, which frees it at the end.
        if (imap_->imap_response_info) imap_->imap_response_info->rsp_mailbox_list = nullptr;
    } else if (Has("SPECIAL-USE")) {
        Check(Raw("LIST \"\" \"*\" RETURN (SPECIAL-USE)"), "LIST");
        list = imap_->imap_response_info ? imap_->imap_response_info->rsp_mailbox_list : nullptr;
        if (imap_->imap_response_info) imap_->imap_response_info->rsp_mailbox_list = nullptr;
    } else {
        Check(mailimap_list(imap_, "", "*", &list), "LIST");
    }
    std::vector<ListedMailbox> out;
    if (!list) return out;
    for (clistiter* it = clist_begin(list); it; it = clist_next(it)) {
        auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
        if (!mb || !mb->mb_name) continue;
        ListedMailbox m;
        m.name = mb->mb_name;
        m.delimiter = mb->mb_delimiter;
        if (mb->mb_flag) {
            // Noselect can arrive in two shapes, as libetpan's own flag here or as an extension
            // flag in the loop below, and both end in the same field. Extension names are compared
            // without their backslash.
            if (mb->mb_flag->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
                mb->mb_flag->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
                m.noselect = true;
            for (clistiter* f = clist_begin(mb->mb_flag->mbf_oflags); f; f = clist_next(f)) {
                auto* o = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
                if (o->of_type != MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT || !o->of_flag_ext) continue;
                if (strcasecmp(o->of_flag_ext, "Trash") == 0) m.trash = true;
                else if (strcasecmp(o->of_flag_ext, "Sent") == 0) m.sent = true;
                else if (strcasecmp(o->of_flag_ext, "NonExistent") == 0 || strcasecmp(o->of_flag_ext, "Noselect") == 0)
                    m.noselect = true;
            }
        }
        // Joined by the name as it came from the server, so both parsers must yield the same
        // bytes. A mailbox without a STATUS reply keeps empty fields, which is not the same as a
        // count of 0.
        if (auto st = statuses.find(m.name); st != statuses.end()) m.status = st->second;
        out.push_back(std::move(m));
    }
    mailimap_list_result_free(list);
    return out;
}

// Asks for four values without selecting the mailbox. A value the server leaves out stays empty,
// so a caller can tell it from zero.
MailboxStatus ImapSession::Status(const std::string& mailbox) {
    mailimap_status_att_list* atts = mailimap_status_att_list_new_empty();
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_MESSAGES);
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_UNSEEN);
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_UIDVALIDITY);
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_UIDNEXT);
    mailimap_mailbox_data_status* st = nullptr;
    const int r = mailimap_status(imap_, mailbox.c_str(), atts, &st);
    mailimap_status_att_list_free(atts);
    Check(r, "STATUS");
    MailboxStatus out;
    if (st && st->st_info_list)
        for (clistiter* it = clist_begin(st->st_info_list); it; it = clist_next(it)) {
            auto* i = static_cast<mailimap_status_info*>(clist_content(it));
            switch (i->st_att) {
                case MAILIMAP_STATUS_ATT_MESSAGES: out.messages = i->st_value; break;
                case MAILIMAP_STATUS_ATT_UNSEEN: out.unseen = i->st_value; break;
                case MAILIMAP_STATUS_ATT_UIDVALIDITY: out.uidValidity = i->st_value; break;
                case MAILIMAP_STATUS_ATT_UIDNEXT: out.uidNext = i->st_value; break;
                default: break;
            }
        }
    if (st) mailimap_mailbox_data_status_free(st);
    return out;
}

const Selected& ImapSession::Select(const std::string& mailbox, bool readOnly) {
    // A read-write selection also serves a read-only request, but not the other way round, because
    // a mailbox opened with EXAMINE cannot be changed. On a hit no command is sent, so uidNext and
    // exists are as old as the first selection.
    if (selected_.mailbox == mailbox && !mailbox.empty() && (readOnly || !selected_.readOnly)) return selected_;
    // Cleared before the command: a failed SELECT leaves the server with no mailbox selected, and
    // the old entry must not satisfy a later call.
    selected_ = Selected{};
    Check(readOnly ? mailimap_examine(imap_, mailbox.c_str()) : mailimap_select(imap_, mailbox.c_str()),
          readOnly ? "EXAMINE" : "SELECT");
    selected_.mailbox = mailbox;
    selected_.readOnly = readOnly;
    if (const mailimap_selection_info* si = imap_->imap_selection_info) {
        selected_.uidValidity = si->sel_uidvalidity;
        selected_.uidNext = si->sel_uidnext;
        selected_.exists = si->sel_exists;
    }
    return selected_;
}

namespace {
// Takes over the search result and frees it. Servers may answer in any order, so the UIDs are
// sorted and made distinct, as ChunkUids expects: 7, 3, 7 becomes 3, 7. A null list gives an empty
// vector.
std::vector<uint32_t> TakeUids(clist* result) {
    std::vector<uint32_t> out;
    if (!result) return out;
    for (clistiter* it = clist_begin(result); it; it = clist_next(it))
        out.push_back(*static_cast<uint32_t*>(clist_content(it)));
    mailimap_search_result_free(result);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
}  // namespace

std::vector<uint32_t> ImapSession::SearchAll() {
    clist* result = nullptr;
    mailimap_search_key* key = mailimap_search_key_new_all();
    const int r = mailimap_uid_search(imap_, nullptr, key, &result);
    mailimap_search_key_free(key);
    Check(r, "UID SEARCH");
    return TakeUids(result);
}

namespace {
// UNDELETED takes no argument, so each other slot of the general constructor is null or 0.
mailimap_search_key* UndeletedKey() {
    return mailimap_search_key_new(MAILIMAP_SEARCH_KEY_UNDELETED, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}
// `key`, and with `undeletedOnly` only where \Deleted is not set.
mailimap_search_key* Undeleted(mailimap_search_key* key, bool undeletedOnly) {
    if (!undeletedOnly) return key;
    mailimap_search_key* both = mailimap_search_key_new_multiple_empty();
    mailimap_search_key_multiple_add(both, key);
    mailimap_search_key_multiple_add(both, UndeletedKey());
    return both;
}
}  // namespace

std::vector<uint32_t> ImapSession::SearchUndeleted() {
    clist* result = nullptr;
    mailimap_search_key* key = UndeletedKey();
    const int r = mailimap_uid_search(imap_, nullptr, key, &result);
    // Freed before Check, because Check may throw. The other searches follow the same order.
    mailimap_search_key_free(key);
    Check(r, "UID SEARCH");
    return TakeUids(result);
}

std::vector<uint32_t> ImapSession::SearchUids(const std::vector<UidRange>& set, bool undeletedOnly) {
    // An empty set has no spelling in IMAP, so no command is sent for it.
    if (set.empty()) return {};
    clist* result = nullptr;
    mailimap_set* owned = mailimap_set_new_empty();  // the key owns it
    for (const UidRange& r : set) mailimap_set_add_interval(owned, r.first, r.last);
    mailimap_search_key* key = Undeleted(mailimap_search_key_new_uid(owned), undeletedOnly);
    const int r = mailimap_uid_search(imap_, nullptr, key, &result);
    mailimap_search_key_free(key);
    Check(r, "UID SEARCH");
    return TakeUids(result);
}

std::vector<uint32_t> ImapSession::SearchMessageId(const std::string& messageId, bool undeletedOnly) {
    clist* result = nullptr;
    // The strings are copied with strdup because the key owns them and releases them with free. A
    // HEADER search matches substrings, so a result may include a message whose Message-ID merely
    // contains the one asked for.
    mailimap_search_key* key =
        Undeleted(mailimap_search_key_new_header(strdup("Message-ID"), strdup(messageId.c_str())), undeletedOnly);
    const int r = mailimap_uid_search(imap_, nullptr, key, &result);
    mailimap_search_key_free(key);
    Check(r, "UID SEARCH");
    return TakeUids(result);
}

namespace {
// The header fields behind a summary, used by both Fetch and FetchItems so that the two ways of
// fetching return the same data.
const char* const kSummaryFields[] = {"FROM",
                                      "SENDER",
                                      "SUBJECT",
                                      "DATE",
                                      "RECEIVED",
                                      "CONTENT-TYPE",
                                      "CONTENT-TRANSFER-ENCODING",
                                      "CONTENT-CLASS",
                                      "X-KOLAB-TYPE",
                                      "X-UNIFORM-TYPE-IDENTIFIER",
                                      "MESSAGE-ID"};

}  // namespace

namespace {
// The list's messages, the list freed.
std::vector<FetchedMessage> TakeFetched(clist* result, uint32_t startBytes);
}  // namespace

// One fetch through libetpan, with startBytes choosing the body part: 0 asks for the summary
// header fields and the body structure, UINT32_MAX for the whole message, and any other value for
// that many bytes from the start. The PEEK forms are used so that reading does not set \Seen.
std::vector<FetchedMessage> ImapSession::Fetch(const std::vector<UidRange>& set, uint32_t startBytes) {
    std::vector<FetchedMessage> out;
    if (set.empty()) return out;
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_internaldate());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
    if (startBytes == 0) {
        clist* hdrs = clist_new();
        // The header list frees its names together with itself, so it needs copies and not the
        // static strings.
        for (const char* n : kSummaryFields) clist_append(hdrs, strdup(n));
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(
                                                             mailimap_section_new_header_fields(
                                                                 mailimap_header_list_new(hdrs))));
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_bodystructure());
    } else if (startBytes == UINT32_MAX) {
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(
                                                             mailimap_section_new(nullptr)));
    } else {
        mailimap_fetch_type_new_fetch_att_list_add(
            type, mailimap_fetch_att_new_body_peek_section_partial(mailimap_section_new(nullptr), 0, startBytes));
    }
    clist* result = nullptr;
    int r = MAILIMAP_NO_ERROR;
    // Repeats a throttled request, sleeping on the calling thread in between. The fetch type is
    // reused in each round and so is freed only after the loop. Any result other than a fetch
    // refusal leaves at once and is judged by Check.
    for (int attempt = 1;; ++attempt) {
        result = nullptr;
        r = mailimap_uid_fetch(imap_, SetPtr(set).p, type, &result);
        // On a refusal libetpan has freed the list already and left the
        // pointer set: never touch it then.
        if (r != MAILIMAP_NO_ERROR) result = nullptr;
        const bool refused = r == MAILIMAP_ERROR_UID_FETCH || r == MAILIMAP_ERROR_FETCH;
        const std::optional<int> wait = refused ? ThrottleWaitMs(LastReply(), attempt) : std::nullopt;
        if (!wait) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(*wait));
    }
    mailimap_fetch_type_free(type);
    Check(r, "UID FETCH");
    if (!result) return out;
    return TakeFetched(result, startBytes);
}

namespace {
// Turns libetpan's fetch list into messages and frees it. A section goes into header when
// startBytes is 0 and into bytes otherwise, copied by length, so NUL bytes in a message survive.
std::vector<FetchedMessage> TakeFetched(clist* result, uint32_t startBytes) {
    std::vector<FetchedMessage> out;
    for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
        auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
        FetchedMessage m;
        bool haveSection = false;
        for (clistiter* i = clist_begin(att->att_list); i; i = clist_next(i)) {
            auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
                if (!item->att_data.att_dyn || !item->att_data.att_dyn->att_list) continue;
                for (clistiter* f = clist_begin(item->att_data.att_dyn->att_list); f; f = clist_next(f)) {
                    auto* ff = static_cast<mailimap_flag_fetch*>(clist_content(f));
                    if (ff->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !ff->fl_flag) continue;
                    if (ff->fl_flag->fl_type == MAILIMAP_FLAG_SEEN) m.seen = true;
                    else if (ff->fl_flag->fl_type == MAILIMAP_FLAG_DELETED) m.deleted = true;
                }
                continue;
            }
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static) continue;
            const mailimap_msg_att_static* st = item->att_data.att_static;
            switch (st->att_type) {
                case MAILIMAP_MSG_ATT_UID: m.uid = st->att_data.att_uid; break;
                case MAILIMAP_MSG_ATT_INTERNALDATE: m.internalDate = UnixOf(st->att_data.att_internal_date); break;
                case MAILIMAP_MSG_ATT_RFC822_SIZE: m.size = st->att_data.att_rfc822_size; break;
                case MAILIMAP_MSG_ATT_BODYSTRUCTURE:
                    m.specialPart = HasCalendarPart(st->att_data.att_bodystructure);
                    break;
                case MAILIMAP_MSG_ATT_BODY_SECTION:
                    if (const auto* sec = st->att_data.att_body_section; sec && sec->sec_body_part) {
                        (startBytes == 0 ? m.header : m.bytes).assign(sec->sec_body_part, sec->sec_length);
                    }
                    // Set even when the section came without data, so a message with an empty body
                    // is kept and not mistaken for a flag update.
                    haveSection = true;
                    break;
                default: break;
            }
        }
        // Another client's flag change arrives as a FETCH without our items.
        if (m.uid == 0 || !haveSection) continue;
        out.push_back(std::move(m));
    }
    mailimap_fetch_list_free(result);
    return out;
}
}  // namespace

// Writes a command without waiting for its answer and returns its tag, so several can be on their
// way at once. Each one needs a matching ReadReply, in the order sent, before libetpan may use the
// stream again.
std::string ImapSession::SendTagged(const std::string& command, const char* what) {
    if (broken_) Check(MAILIMAP_ERROR_STREAM, what);
    // libetpan's own numbering, so its later commands go on from here.
    ++imap_->imap_tag;
    const std::string tag = std::to_string(imap_->imap_tag);
    const std::string line = tag + " " + command + "\r\n";
    const ssize_t w = mailstream_write(imap_->imap_stream, line.data(), line.size());
    if (w < 0 || size_t(w) != line.size() || mailstream_flush(imap_->imap_stream) == -1)
        Check(MAILIMAP_ERROR_STREAM, what);
    return tag;
}

ImapSession::TaggedEnd ImapSession::ReadReply(const std::string& tag, FetchReply& out, const char* what) {
    // Frees the line buffer on every way out, since several of the calls below leave by throwing.
    struct Line {
        MMAPString* s = mmap_string_new("");
        ~Line() {
            if (s) mmap_string_free(s);
        }
    } line;
    if (!line.s) Check(MAILIMAP_ERROR_MEMORY, what);
    mailstream* stream = imap_->imap_stream;
    transport_->ReplyBegins();
    for (;;) {
        const size_t start = out.bytes.size();
        // One response: its lines, each literal ({N} at a line's end) read
        // by its count, so a literal's bytes are never taken for lines.
        for (;;) {
            // A line that does not end in a newline means the stream stopped in the middle of it,
            // so the fragment is treated as a lost connection and not as data.
            if (!mailstream_read_line(stream, line.s) || line.s->len == 0 || line.s->str[line.s->len - 1] != '\n')
                Check(MAILIMAP_ERROR_STREAM, what);
            const std::string_view l(line.s->str, line.s->len);
            out.bytes.append(l);
            // From here end is the length without the line break. For "{12}\r\n" it is 4, the
            // brace sits at index 3, and open walks back from there to 1, the first digit. The
            // walk is limited, so a stray brace at the end of a long line costs little.
            size_t end = l.size() - 1;
            if (end > 0 && l[end - 1] == '\r') --end;
            if (end == 0 || l[end - 1] != '}') break;
            size_t open = end - 1;
            while (open > 0 && l[open - 1] != '{' && end - open < 24) --open;
            if (open == 0 || l[open - 1] != '{') break;
            uint64_t n = 0;
            bool digits = false;
            for (size_t k = open; k < end - 1; ++k) {
                if (l[k] >= '0' && l[k] <= '9') {
                    n = n * 10 + uint64_t(l[k] - '0');
                    // Digits may be followed by one plus sign just before the brace. Any other
                    // character makes the brace ordinary text, and the response ends with this
                    // line.
                    digits = true;
                } else if (!(l[k] == '+' && k == end - 2)) {
                    digits = false;
                    break;
                }
            }
            if (!digits) break;
            if (n > Transport::kMaxLiteral) {
                broken_ = true;
                throw ConnectionLost(std::string("The connection to the server was lost during ") + what +
                                     " (the server announced a literal of " + std::to_string(n) +
                                     " bytes, more than is taken)");
            }
            // The literal is read by count right behind its marker. A read may return fewer bytes
            // than asked for, so it repeats until n have arrived. The loop then reads the next
            // line, which still belongs to the same response.
            const size_t at = out.bytes.size();
            out.bytes.resize(at + size_t(n));
            for (size_t got = 0; got < n;) {
                const ssize_t r = mailstream_read(stream, out.bytes.data() + at + got, size_t(n) - got);
                if (r <= 0) Check(MAILIMAP_ERROR_STREAM, what);
                got += size_t(r);
            }
        }
        // A view into out.bytes, valid only while that string is unchanged. The tagged branch
        // therefore copies its text before it shortens the string.
        const std::string_view resp = std::string_view(out.bytes).substr(start);
        const auto startsWith = [&](std::string_view p) { return text::StartsWithNoCase(resp, p); };
        if (startsWith("* BYE ") || startsWith("* BYE\r") || startsWith("* BYE\n")) {
            broken_ = true;
            throw ConnectionLost(std::string("The connection to the server was lost during ") + what +
                                 " (the server said goodbye)");
        }
        if (startsWith("* ")) {
            // The offset just behind this response. The next one starts there, so the responses
            // can be cut apart again without looking for literals a second time.
            out.ends.push_back(out.bytes.size());
            continue;
        }
        // The space after the tag is required, so that tag 12 does not match a line starting with
        // "123 ".
        if (resp.size() > tag.size() && resp.substr(0, tag.size()) == tag && resp[tag.size()] == ' ') {
            std::string_view rest = resp.substr(tag.size() + 1);
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
            const size_t sp = rest.find(' ');
            const std::string_view state = rest.substr(0, sp);
            TaggedEnd t;
            t.ok = text::EqualsNoCase(state, "OK");
            t.text = sp == std::string_view::npos ? std::string() : std::string(rest.substr(sp + 1));
            // Cuts the tagged line off again. out.bytes then holds just the untagged responses and
            // its size equals the last entry of out.ends.
            out.bytes.resize(start);
            return t;
        }
        // Not IMAP, or a reply to a command we did not send.
        Check(MAILIMAP_ERROR_PARSE, what);
    }
}

// For a reply that was framed correctly but whose content could not be parsed. It throws from
// inside the pipeline's callbacks and gives up the session, as Check does for a parse error.
void ImapSession::Unreadable(const char* what) {
    broken_ = true;
    throw ConnectionLost(std::string("The connection to the server was lost during ") + what +
                         " (the server's reply could not be read)");
}

namespace {
// The server's words without a leading [code], as libetpan keeps them.
std::string WithoutCode(const std::string& text) {
    if (text.empty() || text[0] != '[') return text;
    const size_t close = text.find(']');
    if (close == std::string::npos) return text;
    // "[LIMIT] Try later" becomes "Try later". Text without a closing bracket is returned
    // unchanged.
    size_t from = close + 1;
    while (from < text.size() && text[from] == ' ') ++from;
    return text.substr(from);
}
}  // namespace

std::string ImapSession::FetchItems(uint32_t startBytes) {
    // The same items as Fetch asks for through libetpan.
    std::string items = "(UID FLAGS INTERNALDATE RFC822.SIZE ";
    if (startBytes == 0) {
        items += "BODY.PEEK[HEADER.FIELDS (";
        // The last name is recognised by its pointer, which is the array's own entry, and gets no
        // space after it.
        for (const char* n : kSummaryFields)
            items += std::string(n) + (n == kSummaryFields[std::size(kSummaryFields) - 1] ? "" : " ");
        items += ")] BODYSTRUCTURE)";
    } else {
        // A start of 4096 bytes is written "BODY.PEEK[]<0.4096>", an offset and a length.
        items += "BODY.PEEK[]<0." + std::to_string(startBytes) + ">)";
    }
    return items;
}

void ImapSession::FetchPipelinedReplies(const std::vector<std::vector<UidRange>>& sets, uint32_t startBytes,
                                        size_t window, const std::function<void(FetchReply)>& onReply) {
    PipelineFetches(sets, FetchItems(startBytes), window, onReply);
}

// Sends up to window fetches ahead and hands each good reply to onReply. With a window of 2 and
// four sets, sets 0 and 1 go out, the reply to 0 is read, then 2 goes out, and so on. Refused sets
// are repeated at the end, so onReply may get their replies after those of later sets.
void ImapSession::PipelineFetches(const std::vector<std::vector<UidRange>>& sets, const std::string& items,
                                  size_t window, const std::function<void(FetchReply)>& onReply) {
    const auto command = [&](size_t k) { return "UID FETCH " + UidSetText(sets[k]) + " " + items; };
    // A window of 0 would send nothing while the loop waits for a reply, so it counts as 1.
    window = std::max<size_t>(window, 1);
    // The replies come back in the order sent.
    std::deque<std::string> tags;
    std::vector<size_t> refused;
    size_t next = 0;
    try {
        for (size_t done = 0; done < sets.size(); ++done) {
            while (next < sets.size() && tags.size() < window) tags.push_back(SendTagged(command(next++), "UID FETCH"));
            FetchReply reply;
            // The tag stays in the queue until its reply is complete. If reading fails, the queue
            // is not empty and the handler below marks the session broken.
            const TaggedEnd end = ReadReply(tags.front(), reply, "UID FETCH");
            tags.pop_front();
            if (end.ok) onReply(std::move(reply));
            else refused.push_back(done);
        }
    } catch (...) {
        // Replies still on their way: where the stream stands is unknown.
        if (!tags.empty()) broken_ = true;
        throw;
    }
    // A refused set is asked again alone, after the time the server names.
    for (size_t k : refused)
        for (int attempt = 1;; ++attempt) {
            FetchReply reply;
            const TaggedEnd end = ReadReply(SendTagged(command(k), "UID FETCH"), reply, "UID FETCH");
            if (end.ok) {
                onReply(std::move(reply));
                break;
            }
            const std::optional<int> wait = ThrottleWaitMs(end.text, attempt);
            if (!wait) {
                const std::string said = WithoutCode(end.text);
                // The reply was read to its end, so the stream is still in step. The error has
                // folder scope, and broken_ is left alone.
                throw AppError(ErrNo::IoFailure, kSource,
                               std::string("The server refused UID FETCH") + (said.empty() ? "" : ": " + said),
                               ErrorScope::Folder);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(*wait));
        }
}

void ImapSession::FetchPipelined(const std::vector<std::vector<UidRange>>& sets, uint32_t startBytes, size_t window,
                                 const std::function<void(std::vector<FetchedMessage>)>& onSet) {
    FetchPipelinedReplies(sets, startBytes, window, [&](FetchReply reply) {
        std::optional<std::vector<FetchedMessage>> got = ParseFetchReply(reply, startBytes == 0);
        // Unreadable throws, so got holds a value below. Each reply is parsed as it arrives, which
        // keeps at most one raw reply in memory here.
        if (!got) Unreadable("UID FETCH");
        onSet(std::move(*got));
    });
}

std::vector<FetchedMessage> ImapSession::FetchSummaries(const std::vector<UidRange>& set) { return Fetch(set, 0); }

std::vector<FetchedMessage> ImapSession::FetchStarts(const std::vector<UidRange>& set, uint32_t startBytes) {
    // In Fetch a start of 0 means the summary fields, so a request for zero bytes is raised to one
    // to stay with the body.
    return Fetch(set, startBytes == 0 ? 1 : startBytes);
}

std::map<uint32_t, std::string> ImapSession::FetchMessageIds(const std::vector<std::vector<UidRange>>& sets,
                                                             size_t window) {
    std::map<uint32_t, std::string> out;
    PipelineFetches(sets, "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])", window, [&](FetchReply reply) {
        std::optional<std::vector<FetchedMessage>> got = ParseFetchReply(reply, true);
        if (!got) Unreadable("UID FETCH");
        // The value is the fetched header text, field name included, and not the bare id. Should a
        // UID turn up twice, the later entry replaces the earlier one.
        for (FetchedMessage& m : *got) out[m.uid] = std::move(m.header);
    });
    return out;
}

// The flags of each message by UID. A message without flags is present with an empty list, while a
// UID the server did not report is missing from the map. Unlike Fetch, a throttled request is not
// repeated here.
std::map<uint32_t, std::vector<std::string>> ImapSession::FetchFlags(const std::vector<UidRange>& set) {
    std::map<uint32_t, std::vector<std::string>> out;
    if (set.empty()) return out;
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    clist* result = nullptr;
    const int r = mailimap_uid_fetch(imap_, SetPtr(set).p, type, &result);
    mailimap_fetch_type_free(type);
    Check(r, "UID FETCH");
    if (!result) return out;
    for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
        auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
        uint32_t uid = 0;
        std::vector<std::string> flags;
        for (clistiter* i = clist_begin(att->att_list); i; i = clist_next(i)) {
            auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC && item->att_data.att_static &&
                item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_UID)
                uid = item->att_data.att_static->att_data.att_uid;
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_DYNAMIC || !item->att_data.att_dyn ||
                !item->att_data.att_dyn->att_list)
                continue;
            for (clistiter* f = clist_begin(item->att_data.att_dyn->att_list); f; f = clist_next(f)) {
                auto* ff = static_cast<mailimap_flag_fetch*>(clist_content(f));
                // \Recent only says which session saw the message first.
                if (ff->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !ff->fl_flag) continue;
                const mailimap_flag* fl = ff->fl_flag;
                switch (fl->fl_type) {
                    case MAILIMAP_FLAG_ANSWERED: flags.emplace_back("\\Answered"); break;
                    case MAILIMAP_FLAG_FLAGGED: flags.emplace_back("\\Flagged"); break;
                    case MAILIMAP_FLAG_DELETED: flags.emplace_back("\\Deleted"); break;
                    case MAILIMAP_FLAG_SEEN: flags.emplace_back("\\Seen"); break;
                    case MAILIMAP_FLAG_DRAFT: flags.emplace_back("\\Draft"); break;
                    case MAILIMAP_FLAG_KEYWORD:
                        // Keywords are kept as they come, while system and extension flags get a
                        // backslash in front, so the two kinds cannot be confused.
                        if (fl->fl_data.fl_keyword) flags.emplace_back(fl->fl_data.fl_keyword);
                        break;
                    case MAILIMAP_FLAG_EXTENSION:
                        if (fl->fl_data.fl_extension) flags.push_back(std::string("\\") + fl->fl_data.fl_extension);
                        break;
                    default: break;
                }
            }
        }
        if (!uid) continue;
        // Sorted so that the list does not depend on the order in which the server names the
        // flags.
        std::sort(flags.begin(), flags.end());
        out[uid] = std::move(flags);
    }
    mailimap_fetch_list_free(result);
    return out;
}

std::optional<std::string> ImapSession::FetchWhole(uint32_t uid) {
    // The answer may hold other messages or none, so the UID is compared before the bytes are
    // taken. A message that no longer exists gives an empty optional and not an empty string.
    std::vector<FetchedMessage> m = Fetch({UidRange{uid, uid}}, UINT32_MAX);
    for (FetchedMessage& f : m)
        if (f.uid == uid) return std::move(f.bytes);
    return std::nullopt;
}

namespace {
// Pairs old and new UIDs by position and frees both sets. Sources 4:6 with targets 20:22 give 4 to
// 20, 5 to 21 and 6 to 22. If the lists differ in length no pairs are made, since a wrong pair
// would point at another message.
CopyUid MapCopyUid(uint32_t validity, mailimap_set* src, mailimap_set* dst) {
    CopyUid out;
    out.uidValidity = validity;
    std::vector<uint32_t> a, b;
    const auto expand = [](mailimap_set* s, std::vector<uint32_t>& v) {
        if (!s) return;
        for (clistiter* it = clist_begin(s->set_list); it; it = clist_next(it)) {
            auto* item = static_cast<mailimap_set_item*>(clist_content(it));
            uint32_t x = item->set_first, y = item->set_last;
            // A range may be written with its ends reversed: 6:4 names the same UIDs as 4:6.
            if (x > y) std::swap(x, y);
            // The ranges come from the server, so a huge one is not expanded. The list ends there.
            if (y - x > 10'000'000u) return;
            // Counted in 64 bits, because a 32-bit counter would wrap round and never stop when y
            // is the largest UID.
            for (uint64_t u = x; u <= y; ++u) v.push_back(uint32_t(u));
        }
    };
    expand(src, a);
    expand(dst, b);
    if (a.size() == b.size())
        for (size_t i = 0; i < a.size(); ++i) out.newUid[a[i]] = b[i];
    if (src) mailimap_set_free(src);
    if (dst) mailimap_set_free(dst);
    return out;
}
}  // namespace

CopyUid ImapSession::Move(const std::vector<UidRange>& set, const std::string& target) {
    uint32_t validity = 0;
    mailimap_set* src = nullptr;
    mailimap_set* dst = nullptr;
    const int r = mailimap_uidplus_uid_move(imap_, SetPtr(set).p, target.c_str(), &validity, &src, &dst);
    // Throws before the sets are used. After a success they go to MapCopyUid, which frees them; if
    // the server reported no UIDs they are null and the map stays empty.
    Check(r, "UID MOVE");
    return MapCopyUid(validity, src, dst);
}

CopyUid ImapSession::Copy(const std::vector<UidRange>& set, const std::string& target) {
    uint32_t validity = 0;
    mailimap_set* src = nullptr;
    mailimap_set* dst = nullptr;
    const int r = mailimap_uidplus_uid_copy(imap_, SetPtr(set).p, target.c_str(), &validity, &src, &dst);
    Check(r, "UID COPY");
    return MapCopyUid(validity, src, dst);
}

void ImapSession::StoreDeleted(const std::vector<UidRange>& set) {
    mailimap_flag_list* flags = mailimap_flag_list_new_empty();
    mailimap_flag_list_add(flags, mailimap_flag_new_deleted());
    // Adds \Deleted to the flags already set and does not replace them. The silent form asks the
    // server not to send the new flags back.
    mailimap_store_att_flags* att = mailimap_store_att_flags_new_add_flags_silent(flags);
    const int r = mailimap_uid_store(imap_, SetPtr(set).p, att);
    mailimap_store_att_flags_free(att);
    Check(r, "UID STORE");
}

void ImapSession::UidExpunge(const std::vector<UidRange>& set) {
    // Removes those messages of the set that carry \Deleted, so StoreDeleted has to come first.
    // Other deleted messages in the mailbox stay, which a plain EXPUNGE would not guarantee.
    Check(mailimap_uid_expunge(imap_, SetPtr(set).p), "UID EXPUNGE");
}

void ImapSession::Create(const std::string& mailbox) { Check(mailimap_create(imap_, mailbox.c_str()), "CREATE"); }

void ImapSession::Delete(const std::string& mailbox) {
    // Forgotten before the command and whatever its outcome, so that the next Select asks the
    // server again and does not use the cached values of a removed mailbox.
    if (selected_.mailbox == mailbox) selected_ = Selected{};
    Check(mailimap_delete(imap_, mailbox.c_str()), "DELETE");
}

void ImapSession::Logout() {
    // The result is ignored because the session ends either way. Setting broken_ afterwards makes
    // Raw and SendTagged refuse further work and a second Logout do nothing.
    if (!broken_ && imap_) (void)mailimap_logout(imap_);
    broken_ = true;
}

}  // namespace quillon::imap
