#include "app/StoreArguments.h"

#include "store/imap/ImapUrl.h"

namespace quillon::app {

StoreArguments SplitStoreArguments(const std::vector<std::string>& args) {
    StoreArguments out;
    for (const std::string& a : args) {
        if (!imap::LooksLikeImapUrl(a)) {
            out.stores.push_back(StoreSpec{a, std::nullopt});
            continue;
        }
        std::optional<imap::ImapAccount> account = imap::ImapAccount::Parse(a);
        if (!account) {
            out.problems.push_back(a + ": not an IMAP account address: " + imap::ImapUrlProblem(a));
            continue;
        }
        bool twice = false;
        for (const StoreSpec& s : out.stores) twice = twice || (s.account && s.account->Url() == account->Url());
        if (twice) continue;  // the same account once
        out.stores.push_back(StoreSpec{account->Url(), std::move(account)});
    }
    return out;
}

}  // namespace quillon::app
