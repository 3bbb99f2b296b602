/*
 * Turns the command line or the remembered settings into a list of stores, hands it to an
 * AccountConnector, and adds further accounts from a dialog. The constructor collects and filters
 * the stores and sets noStore if none is left. wire() has to follow once the main window exists:
 * it gives the login prompt its parent and the window the handler that leads to addAccount().
 * Certificates accepted at login reach settings_ through the keep callback, and addAccount() reads
 * them back from there.
 */
#include "qt/ProgramStores.h"

#include <QMessageBox>

#include <cstdio>

#include "app/AccountLogin.h"
#include "app/ImapAccountSettings.h"
#include "app/StoreArguments.h"
#include "qt/ImapAccountDialog.h"
#include "qt/QtLoginPrompt.h"
#include "qt/QtMainWindow.h"
#include "qt/QtProgram.h"
#include "store/StoreRoots.h"
#include "store/maildir/EarlyCounts.h"

namespace quillon::app {

ProgramStores::ProgramStores(const std::vector<std::string>& args, std::shared_ptr<ItemViewer> viewer,
                             Registry_Routines settings, ImapOpener opener, std::shared_ptr<maildir::EarlyCounts> early)
    : settings_(std::move(settings)), prompt_(std::make_shared<ui::qt::QtLoginPrompt>()) {
    ImapAccountSettings kept(settings_);
    StoreArguments given = SplitStoreArguments(args);
    std::vector<std::string> problems = given.problems;
    const std::vector<std::string> paths = MaildirPaths(args, settings_);
    std::vector<StoreSpec> stores;
    if (args.empty()) {
        // The Maildir stores last opened from the window, else the default
        // Maildir; and every account kept from earlier runs.
        for (const std::string& r : paths) given.stores.push_back(StoreSpec{r, std::nullopt});
        for (const imap::ImapAccount& a : kept.Load(&problems)) given.stores.push_back(StoreSpec{a.Url(), a});
    }
    const CheckedRoots checked = CheckStoreRoots(paths);
    problems.insert(problems.end(), checked.problems.begin(), checked.problems.end());
    for (StoreSpec& s : given.stores) {
        if (s.account) {
            // An account skips the folder check, but picks up what the settings keep for it, such
            // as a certificate accepted in an earlier run.
            stores.push_back(StoreSpec{s.path, kept.WithKept(*s.account)});
            continue;
        }
        // Compared as exact text, so a folder is opened only if CheckStoreRoots() hands its path
        // back spelled as it was given. The order of given.stores is kept, folders and accounts
        // mixed.
        for (const std::string& u : checked.usable)
            if (u == s.path) {
                stores.push_back(s);
                break;
            }
    }
    for (const std::string& p : problems) std::fprintf(stderr, "quillon: %s\n", p.c_str());
    // Nothing named and nothing wrong gets advice on usage, printed here because the loop above
    // had nothing to print. If stores were named but none is left, the problems are listed
    // instead. An account counts as a store before any login, so noStore can be empty although the
    // login fails later.
    if (given.stores.empty() && problems.empty()) {
        noStore =
            "No mail store was given: name the folder of a Maildir or an IMAP account (quillon PATH, quillon "
            "imaps://USER@HOST), or set MAILDIR.";
        std::fprintf(stderr, "quillon: %s\n", noStore.c_str());
    } else if (stores.empty()) {
        noStore = "No mail store could be opened:\n";
        for (const std::string& p : problems) noStore += "\n" + p;
    }

    // Captures this and is handed on with the login to connector_, so the object must stay where
    // it is. settings_ is declared before connector_ and therefore outlives it.
    auto keep = [this](const imap::ImapAccount& a) {
        if (!ImapAccountSettings(settings_).Save(a))
            std::fprintf(stderr, "quillon: %s: the accepted certificate could not be kept in %s\n", a.Url().c_str(),
                         settings_.File().c_str());
    };
    auto login = std::make_shared<AccountLogin>(prompt_, keep);
    connector_ = std::make_unique<AccountConnector>(std::move(stores), std::move(login), std::move(viewer),
                                                    std::move(opener), std::move(early));
    connector_->onAccountFailed = [](const std::string& url, const std::string& why) {
        std::fprintf(stderr, "quillon: %s: %s\n", url.c_str(), why.c_str());
        QMessageBox::warning(nullptr, "Quillon",
                             QString::fromStdString("The account " + url + " could not be opened:\n\n" + why));
    };
}

ProgramStores::~ProgramStores() = default;

// The constructor takes its folders from here too, so counts begun early for this result match the
// roots it checks. Accounts and problems in the arguments are passed over; the constructor has
// them from its own split.
std::vector<std::string> ProgramStores::MaildirPaths(const std::vector<std::string>& args, Registry_Routines settings) {
    if (args.empty()) return StoreRoots({}, settings.RememberedStores());
    std::vector<std::string> paths;
    for (const StoreSpec& s : SplitStoreArguments(args).stores)
        if (!s.account) paths.push_back(s.path);
    return paths;
}

// The handler holds this and a reference to program, so both must live as long as the window can
// call it.
void ProgramStores::wire(ui::qt::QtProgram& program) {
    prompt_->setParent(program.mainWindow.get());
    program.mainWindow->setAddAccountHandler([this, &program] { addAccount(program); });
}

void ProgramStores::addAccount(ui::qt::QtProgram& program) {
    ui::qt::ImapAccountDialog d(program.mainWindow.get());
    if (d.exec() != QDialog::Accepted) return;
    std::optional<imap::ImapAccount> a = d.account();
    if (!a) return;
    ImapAccountSettings kept(settings_);
    // A certificate accepted for this address before stays accepted.
    a->acceptedSha256 = kept.WithKept(*a).acceptedSha256;
    try {
        // The login in here may run the keep callback, which saves the account with a newly
        // accepted certificate. The save below is reached only if nothing is thrown.
        connector_->AddAccount(*a);
    } catch (const AppError& e) {
        QMessageBox::critical(program.mainWindow.get(), "Quillon",
                              QString::fromStdString("The account " + a->Url() + " could not be opened:\n\n" +
                                                     e.Description));
        return;
    }
    // One accepted while it logged in is kept already.
    imap::ImapAccount unset = *a;
    // With the field empty, a value that comes back is the one in the settings. It has to be
    // copied before Save(), because the account still carries the value looked up before the login
    // and would write that over a newer one.
    unset.acceptedSha256.clear();
    if (const std::string now = kept.WithKept(unset).acceptedSha256; !now.empty()) a->acceptedSha256 = now;
    // The account is open by now, so a failed save only warns and the account is still shown.
    if (!kept.Save(*a))
        QMessageBox::warning(program.mainWindow.get(), "Quillon",
                             QString::fromStdString("The account " + a->Url() + " could not be kept in " +
                                                    settings_.File().string() + "."));
    // Shown as Refresh All shows new folders.
    program.w->mnuRefresh.userClick();
}

}  // namespace quillon::app
