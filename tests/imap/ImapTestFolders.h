// The binding over a test server's account, for the IMAP tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/MailStore.h"
#include "store/imap/ImapStoreImpl.h"
#include "testkit/ImapHosts.h"
#include "testkit/ImapServers.h"

namespace quillon::imaptest {

// The account's folder `name` through `port` (the server's, or a proxy's);
// null when it is not there. A reset late in a run waits out the session's
// timeout (twice) before the run ends: a short one keeps the cases quick.
// With `topOut`, the account's top folder too.
inline std::shared_ptr<MailFolder> OpenFolder(int port, const testkit::ImapServer& server, const std::string& name,
                                              imap::SessionOptions o = {},
                                              std::shared_ptr<MailFolder>* topOut = nullptr) {
    imap::ImapAccount a;
    a.user = server.user();
    a.host = "127.0.0.1";
    a.port = uint16_t(port);
    a.tls = imap::Tls::None;
    o.timeoutSeconds = 20;
    auto top = imap::OpenImapStoreWith(a, std::make_shared<testkit::Password>(server.password()), nullptr, o);
    if (topOut) *topOut = top;
    for (int32_t i = 1; top && i <= top->Folders()->Count(); ++i)
        if (top->Folders()->Item(i)->Name() == name) return top->Folders()->Item(i);
    return nullptr;
}

}  // namespace quillon::imaptest
