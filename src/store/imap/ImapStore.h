#pragma once
// The IMAP binding of the store contract: what the program calls to open an
// account and to reach its items from outside the folder tree.
#include <cstdint>
#include <memory>
#include <string>

#include "store/MailStore.h"
#include "store/imap/ImapAccount.h"

namespace quillon::imap {

// Logs in to the account and reads its folder tree; the account's top folder
// (named by its Url()), whose subfolders are the server's mailboxes. The
// store keeps `login` to log in again after a lost connection. Throws
// AppError (scope Store) when the server cannot be reached or refuses.
[[nodiscard]] std::shared_ptr<MailFolder> OpenImapStore(const ImapAccount& account, std::shared_ptr<LoginHost> login,
                                                        std::shared_ptr<ItemViewer> viewer);

// True when `folder` is a folder of an IMAP store opened above.
[[nodiscard]] bool IsImapFolder(const std::shared_ptr<MailFolder>& folder);

// For a namespace holding the store whose top folder is `top`: the folder
// for GetDefaultFolder's `kind` (3 Deleted Items, 5 Sent Items, 6 Inbox;
// empty when the account has none), and the item with this EntryID (throws
// AppError NotFound once it is gone).
[[nodiscard]] std::shared_ptr<MailFolder> ImapDefaultFolder(const std::shared_ptr<MailFolder>& top, int32_t kind);
[[nodiscard]] std::shared_ptr<MailItem> ImapItemFromID(const std::shared_ptr<MailFolder>& top,
                                                       const std::string& entryId);

}  // namespace quillon::imap
