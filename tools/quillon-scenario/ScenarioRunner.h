#pragma once
// Plays a scenario against the real window logic on the scripted binding.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/AccountConnector.h"
#include "app/frmRemoveItems.h"
#include "store/MailStore.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

namespace quillon::scenario {

class ScenarioRunner {
public:
    enum Status { Ok = 0, BadLine = 2, Unanswered = 3 };

    // makeConnector turns the store roots into a connector; the default one
    // opens them as Maildir trees.
    using ConnectorFactory = std::function<std::unique_ptr<MailConnector>(const std::vector<std::string>& roots)>;
    ScenarioRunner(std::ostream& out, ConnectorFactory makeConnector = {});
    ~ScenarioRunner();

    Status run(std::istream& in);
    // One command line; throws BadScenario for a bad one.
    void execute(const std::string& line);

    [[nodiscard]] frmRemoveItems* window() { return window_.get(); }
    // How accounts are opened (tests put a stand-in for the binding here).
    app::ImapOpener imapOpener = app::DefaultImapOpener();
    ui::ScriptedMessageBox box;
    ui::ScriptedEventPump pump;

    // Not a std::exception: it must pass the window's trap handlers when a
    // queued action inside a loop is bad.
    struct BadScenario {
        explicit BadScenario(std::string m) : message(std::move(m)) {}
        std::string message;
        [[nodiscard]] const char* what() const { return message.c_str(); }
    };

private:
    std::ostream& out_;
    ConnectorFactory factory_;
    std::vector<std::string> stores_;
    // The accounts among stores_, by address, as the script describes them.
    std::vector<imap::ImapAccount> accounts_;
    std::shared_ptr<imap::LoginHost> login_;
    std::unique_ptr<MailConnector> connector_;
    std::unique_ptr<frmRemoveItems> window_;
    // Windows of runs stopped as if the program were killed: left as they
    // were, never shut down (a killed program syncs and closes nothing).
    std::vector<std::unique_ptr<frmRemoveItems>> killed_;
    std::vector<std::unique_ptr<MailConnector>> killedConnectors_;
    long killAfter_ = 0;
    std::vector<std::string>
        chosen_;  // the folder choosers' next answers  // `kill after N batches`: batches still to go
    std::vector<std::pair<long, std::string>> during_;

    frmRemoveItems& win();
    void runCommand(const std::vector<std::string>& words, const std::string& line);
    ui::TreeNode& nodeByPath(const std::string& path);
    ui::Control* controlByName(const std::string& name);
    void gridMouse(int row, int col, int shift, bool dbl);
    void showTree();
    void showGrid();
    void showStatus();
    void showMenu();
    void showOptions();
    void showCache(const std::string& path);
    void showStore(const std::string& path);
    void addAccount(const std::vector<std::string>& words);
    [[nodiscard]] std::shared_ptr<imap::LoginHost> loginHost();
    void showAccount(const imap::ImapAccount& account, const std::string& only);
    void showMemory();
};

// Splits a line into words; "quoted text" is one word (quotes removed).
std::vector<std::string> SplitWords(const std::string& line);
// A node's name: its text without the " - (count)" suffix.
std::string NodeName(const std::string& text);

}  // namespace quillon::scenario
