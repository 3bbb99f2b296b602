#pragma once
// The Qt program's stores: the folders and accounts of the command line
// (with none given, the default Maildir and the kept accounts), the login
// dialogs, and File > Add IMAP Account.
#include <memory>
#include <string>
#include <vector>

#include "app/AccountConnector.h"
#include "support/Registry_Routines.h"

namespace quillon::ui::qt {
class QtLoginPrompt;
class QtProgram;
}  // namespace quillon::ui::qt

namespace quillon::app {

class ProgramStores {
public:
    // `early`: counts of the Maildir folders begun before (for the roots
    // MaildirPaths gives), taken when the stores are opened.
    ProgramStores(const std::vector<std::string>& args, std::shared_ptr<ItemViewer> viewer,
                  Registry_Routines settings = Registry_Routines(), ImapOpener opener = DefaultImapOpener(),
                  std::shared_ptr<maildir::EarlyCounts> early = {});
    ~ProgramStores();

    // The Maildir roots these arguments name (the remembered or default
    // ones without any), before any is checked; nothing is shown or printed.
    [[nodiscard]] static std::vector<std::string> MaildirPaths(const std::vector<std::string>& args,
                                                               Registry_Routines settings);

    // Why no store can be opened, for the user; empty when one can. Each
    // refused folder or address has a line on standard error already.
    std::string noStore;
    [[nodiscard]] MailConnector& connector() { return *connector_; }
    [[nodiscard]] AccountConnector& accounts() { return *connector_; }

    // Dialogs over the main window, and the File menu's entry.
    void wire(ui::qt::QtProgram& program);
    // File > Add IMAP Account...: asks, opens, keeps and shows the account.
    void addAccount(ui::qt::QtProgram& program);

private:
    Registry_Routines settings_;
    std::shared_ptr<ui::qt::QtLoginPrompt> prompt_;
    std::unique_ptr<AccountConnector> connector_;
};

}  // namespace quillon::app
