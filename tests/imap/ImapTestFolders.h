// The binding over a test server's account, for the IMAP tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A batch of the folder's items first..count, every `step`-th one.
inline std::vector<ItemChange> ChangesOf(const std::shared_ptr<MailFolder>& folder, int32_t count, size_t step = 1) {
    std::vector<ItemChange> batch;
    const std::vector<std::string> ids = folder->Items()->EntryIDs(1, count);
    for (size_t i = 0; i < ids.size(); i += step) {
        ItemChange c;
        c.EntryID = ids[i];
        batch.push_back(c);
    }
    return batch;
}

// The undo of a move to Deleted Items back into `folder`, as the journal
// keeps it.
inline std::vector<ItemRestore> RestoresOf(const std::vector<ItemChange>& batch,
                                           const std::shared_ptr<MailFolder>& folder) {
    std::vector<ItemRestore> undo;
    for (const ItemChange& c : batch) {
        ItemRestore r;
        r.EntryID = c.NewEntryID;
        r.Folder = folder->EntryID();
        r.Before = c.Before;
        r.After = c.After;
        undo.push_back(r);
    }
    return undo;
}

}  // namespace quillon::imaptest
