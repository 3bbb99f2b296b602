/*
 * Plays a text script, one command per line, against the window logic and writes what happens to a
 * stream. Each line is split into words; setup commands such as store and tls-fingerprint collect
 * accounts and paths, and the first command that needs the window builds it and its connector from
 * them, after which those two are refused until a kill or restart. User actions go through the
 * controls' own event handlers, while the show commands print state as text that can be compared.
 * Actions queued with during wait for the next ordinary command and run at chosen pumps inside it.
 * A bad line ends the run, but a kill only sets the window and its connector aside, so a later
 * start builds new ones over the same stores.
 */
#include "ScenarioRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "app/AccountLogin.h"
#include "app/ImapAccountSettings.h"
#include "base/VbDate.h"
#include "clean/CleanJournal.h"
#include "store/imap/ImapSession.h"
#include "store/imap/ImapUrl.h"

#if __has_include("store/maildir/MaildirConnector.h")
#include "store/maildir/MaildirConnector.h"
// Decides which default factory gets compiled below, so the runner still builds where the Maildir
// header is absent.
#define QUILLON_HAVE_MAILDIR 1
#endif

namespace quillon::scenario {
namespace fs = std::filesystem;

// Blanks separate words, and a quote or # is special only where a word begins. For example, set
// box "a b" # note gives set, box and a b, while a#b stays one word. An empty pair of quotes gives
// an empty word, which callers must expect. Text directly after a closing quote starts a new word.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                // A backslash inside quotes makes the next character literal, so \" puts a quote
                // into the word instead of ending it.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                w += line[i++];
            }
            // The loop above also stops at the end of the line, so this check tells a closing
            // quote from a missing one before the index steps over it.
            if (i >= line.size()) throw ScenarioRunner::BadScenario("unterminated quote");
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        words.push_back(w);
    }
    return words;
}

std::string NodeName(const std::string& text) {
    // Searching from the right cuts only the last suffix: "A - (b) - (3)" becomes "A - (b)". Text
    // without the suffix is returned whole.
    const size_t p = text.rfind(" - (");
    return p == std::string::npos ? text : text.substr(0, p);
}

namespace {
// One field of a tab-separated line: breaks and tabs written as \n, \t.
std::string Field(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        // A CR LF pair counts as one break, so it yields a single \n rather than two.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            r += "\\n";
            ++i;
        } else if (s[i] == '\n' || s[i] == '\r') r += "\\n";
        else if (s[i] == '\t') r += "\\t";
        else r += s[i];
    }
    return r;
}
// Captions carry & as the mark of an access key; with it dropped, "&Quit" can be compared and
// printed as "Quit".
std::string StripAmp(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '&') r += c;
    return r;
}
// The whole word must be a decimal number: "12" passes, "12x" and an empty word throw. A sign is
// accepted, so "-3" gets through and callers check the range themselves.
long ToNumber(const std::string& s, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end) throw ScenarioRunner::BadScenario(std::string("expected a number for ") + what);
    return v;
}
}  // namespace

namespace {
// The login questions of a script: a password is only ever the account's
// password command's; a certificate only the one `tls-fingerprint` gave.
class ScriptedLoginPrompt : public app::LoginPrompt {
public:
    // Keeps only a reference, so the stream must outlive the prompt and the login host that holds
    // it.
    explicit ScriptedLoginPrompt(std::ostream& out) : out_(out) {}
    std::string AskSecret(const imap::ImapAccount& account, const std::string& why) override {
        out_ << "LOGIN " << account.Url() << " asks for a password" << (why.empty() ? "" : ": " + why)
             << " -> (none)\n";
        // The question is logged and answered with an empty secret, so a script never waits for
        // someone to type.
        return {};
    }
    bool AskCertificate(const imap::ImapAccount& account, const std::string& sha256, const std::string& why) override {
        out_ << "CERTIFICATE " << account.Url() << " " << sha256 << " \"" << why << "\" -> refused\n";
        return false;
    }

private:
    std::ostream& out_;
};
}  // namespace

// An empty factory is replaced by the Maildir one. Nothing is opened here: the factory first runs
// when win() builds a window, which lets the script name its stores beforehand.
ScenarioRunner::ScenarioRunner(std::ostream& out, ConnectorFactory makeConnector)
    : out_(out), factory_(std::move(makeConnector)) {
    // Boxes are written as they are reported, so they appear in the output in order with the text
    // of the commands around them.
    box.onBox = [this](const ui::RecordedBox& b) { out_ << ui::ScriptedMessageBox::Format(b) << "\n"; };
    if (!factory_) {
        factory_ = [](const std::vector<std::string>& roots) -> std::unique_ptr<MailConnector> {
#ifdef QUILLON_HAVE_MAILDIR
            return std::make_unique<maildir::MaildirConnector>(roots);
#else
            (void)roots;
            // Thrown when the connector is first needed, not on construction, so run() can report
            // it against the script line that caused it.
            throw BadScenario("this build has no Maildir binding");
#endif
        };
    }
}

namespace {
// Thrown through the window logic, which traps only std::exception.
struct Killed {};
}  // namespace

// Order matters here: the global hook first, then the live window, then the connector that window
// refers to.
ScenarioRunner::~ScenarioRunner() {
    // The hook is shared by the whole program and may hold a lambda that captured this runner, so
    // it must not outlive it.
    CleanJournal::AfterBatch = nullptr;
    // The windows of killed runs go last, after the live one.
    window_.reset();
    connector_.reset();
    // Releasing the pointer gives up the object without running its destructor. The connectors of
    // killed runs are still destroyed with the members, which does no harm as these windows never
    // run again.
    for (auto& w : killed_) (void)w.release();  // never shut down, as a killed program
}

// Builds the window on first use and returns the same one until kill or restart clears it. Almost
// every command comes through here, so even a show command without a prior start creates the
// window, though without running Form_Load.
frmRemoveItems& ScenarioRunner::win() {
    if (!window_) {
        if (accounts_.empty()) {
            // Without accounts the factory receives the plain list of roots. As soon as one
            // account is named, the factory is bypassed and AccountConnector handles all stores,
            // local paths included.
            connector_ = factory_(stores_);
        } else {
            std::vector<app::StoreSpec> specs;
            for (const std::string& st : stores_) {
                // A store is paired with its account by comparing address strings; a local path
                // matches none and keeps an empty account. This relies on addAccount() putting the
                // same Url() text in both lists.
                app::StoreSpec spec{st, std::nullopt};
                for (const imap::ImapAccount& a : accounts_)
                    if (a.Url() == st) spec.account = a;
                specs.push_back(std::move(spec));
            }
            auto c = std::make_unique<app::AccountConnector>(std::move(specs), loginHost(), nullptr, imapOpener);
            c->onAccountFailed = [this](const std::string& url, const std::string& why) {
                out_ << "ACCOUNT " << url << " not opened: " << why << "\n";
            };
            connector_ = std::move(c);
        }
        // The window gets a reference to the connector, not ownership, so connector_ has to stay
        // alive as long as the window does.
        window_ = std::make_unique<frmRemoveItems>(WindowServices{box, pump, *connector_});
        // The folder the user picks in Open Store's chooser: `choose PATH`.
        window_->chooseStoreFolder = [this] {
            // Answers are used up in the order they were queued; with none left the chooser
            // returns an empty path.
            if (chosen_.empty()) return std::string();
            std::string p = chosen_.front();
            chosen_.erase(chosen_.begin());
            return p;
        };
    }
    return *window_;
}

// Lines are counted from 1, blank and comment lines included, so the number in an ERROR line
// matches the script. The first bad line or scripted abort ends the run; a kill does not.
ScenarioRunner::Status ScenarioRunner::run(std::istream& in) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Scripts saved with CR LF endings would otherwise carry the CR into the last word of each
        // line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        try {
            execute(line);
        } catch (const Killed&) {
            // The program is gone: its window stays as it was.
            CleanJournal::AfterBatch = nullptr;
            out_ << "KILLED\n";
            // Moving the pointer out leaves window_ null, so the next command that needs a window
            // builds a new one.
            killed_.push_back(std::move(window_));
            // The set-aside window still refers to this connector. Moving the owning pointer keeps
            // the object at its address, so that reference stays valid.
            killedConnectors_.push_back(std::move(connector_));
        } catch (const BadScenario& e) {
            out_ << "ERROR line " << number << ": " << e.what() << "\n";
            return BadLine;
        } catch (const ui::ScriptedAbort&) {
            // No ERROR line is written for this case; the caller tells it apart by the returned
            // status.
            out_.flush();
            return Unanswered;
        }
    }
    return Ok;
}

// Either stores a during action or runs a command with the stored actions attached. Blank and
// comment lines return early, so they do not use up the queue. It is re-entered from the pump when
// a queued action fires in the middle of a command.
void ScenarioRunner::execute(const std::string& line) {
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty()) return;
    if (words[0] == "during") {
        if (words.size() < 3) throw BadScenario("during N COMMAND");
        // The word count was checked above, so a missing command part gives the usage text rather
        // than a failed number.
        const long n = ToNumber(words[1], "during");
        if (n < 1) throw BadScenario("during counts pumps from 1");
        // The rest of the line, as written.
        size_t p = line.find(words[1], line.find("during") + 6) + words[1].size();
        during_.emplace_back(n, line.substr(p));
        return;
    }
    // Actions queued with `during` run at the given pumps of this command.
    for (auto& [n, cmd] : during_) {
        // The lambda below needs its own copy, as during_ is emptied before the action runs.
        std::string c = cmd;
        // A bad scenario line inside a pump cannot unwind through the window
        // logic as a scenario error, so check it now.
        const auto w = SplitWords(c);
        if (w.empty()) throw BadScenario("during without a command");
        pump.at(n, [this, c] { execute(c); });
    }
    // Must happen before runCommand(): an action fired by the pump calls execute() again, and a
    // queue still full would be registered a second time.
    during_.clear();
    runCommand(words, line);
}

// Walks down one level per round, taking at each level the longest node name that fits at pos.
// With roots "A" and "A/B", the path "A/B/C" takes "A/B", since 3 characters beat 1, and then
// looks for "C" among its children. The choice at a level is final; a shorter name is not tried
// later. Throws if a level has no match, so callers always get a real node.
ui::TreeNode& ScenarioRunner::nodeByPath(const std::string& path) {
    frmRemoveItems& w = win();
    if (path.empty()) throw BadScenario("empty node path");
    const std::vector<ui::TreeNode*>* level = &w.trvFolders.Roots();
    ui::TreeNode* found = nullptr;
    // Names are taken whole, the longest that fits: an account's node is
    // named by its address, which holds slashes itself.
    size_t pos = 0;
    while (true) {
        found = nullptr;
        size_t taken = 0;
        for (ui::TreeNode* n : *level) {
            const std::string name = NodeName(n->Text());
            const size_t end = pos + name.size();
            // A name counts only if it ends at a slash or at the end of the path, so "In" does not
            // match "Inbox".
            if (path.compare(pos, name.size(), name) != 0 || (end != path.size() && path[end] != '/')) continue;
            // Only a strictly longer name replaces the current one, so among siblings with equal
            // names the first in order wins.
            if (!found || name.size() > taken) {
                found = n;
                taken = name.size();
            }
        }
        if (!found) throw BadScenario("no node \"" + path + "\"");
        pos += taken;
        if (pos == path.size()) break;
        if (++pos == path.size()) break;  // past the slash: a trailing one names the node itself
        level = &found->OrderedChildren();
    }
    return *found;
}

// The name must match exactly, case included. Null means no such control; set and key turn that
// into a bad line.
ui::Control* ScenarioRunner::controlByName(const std::string& name) {
    frmRemoveItems& w = win();
    for (ui::Control* c : w.AllControls())
        if (c->Name == name) return c;
    return nullptr;
}

// Replays one mouse click as the sequence of events a user would cause: down, up, click, and for a
// double click then the double click and a second up. Handlers that are not set are skipped.
void ScenarioRunner::gridMouse(int row, int col, int shift, bool dbl) {
    frmRemoveItems& w = win();
    ui::Grid& g = w.grdItems;
    // A disabled grid or form swallows the click without an error, as it would for a user. This
    // comes before the range checks, so a bad row goes unreported in that state.
    if (!g.Enabled() || !w.form.Enabled()) return;
    if (row < 0 || row >= g.Rows()) throw BadScenario("no grid row " + std::to_string(row));
    if (col < 0 || col >= g.Cols()) throw BadScenario("no grid column " + std::to_string(col));
    // The position is set before any event fires, so that handlers can read which cell was hit.
    g.MouseRow = row;
    g.MouseCol = col;
    // Row 0 is the header: a click there raises the events but leaves the current cell where it
    // was.
    if (row >= 1) {
        g.setRow(row);
        g.setCol(col);
    }
    if (g.MouseDown) g.MouseDown(1, shift, 0, 0);
    if (g.MouseUp) g.MouseUp(1, shift, 0, 0);
    if (g.Click) g.Click();
    if (dbl) {
        if (g.DblClick) g.DblClick();
        if (g.MouseUp) g.MouseUp(1, shift, 0, 0);
    }
}

// Runs one command that is already split. A malformed command throws BadScenario, while an action
// on a disabled form is mostly dropped quietly, so a script can show that the window ignored it.
void ScenarioRunner::runCommand(const std::vector<std::string>& words, const std::string& line) {
    const std::string& cmd = words[0];
    // The count includes the command word itself: need(3, ...) asks for a command and two
    // arguments.
    auto need = [&](size_t n, const char* usage) {
        if (words.size() < n) throw BadScenario(std::string("usage: ") + usage);
    };
    if (cmd == "store") {
        need(2, "store PATH");
        if (window_) throw BadScenario("store comes before start");
        // The store list is read when the window is built, hence the refusal once one exists. Only
        // account addresses take the extra words passcmd and auth.
        if (imap::LooksLikeImapUrl(words[1])) addAccount(words);
        else stores_.push_back(words[1]);
    } else if (cmd == "tls-fingerprint") {
        need(2, "tls-fingerprint SHA256");
        if (window_) throw BadScenario("tls-fingerprint comes before start");
        if (accounts_.empty()) throw BadScenario("tls-fingerprint follows the store imap://... it is for");
        const std::string fp = app::NormalSha256(words[1]);
        if (fp.empty()) throw BadScenario("a SHA-256 fingerprint is 64 hex digits (colons allowed)");
        // The fingerprint goes to the account added last, so the line has to follow its own store
        // line and precede the next account's.
        accounts_.back().acceptedSha256 = fp;
    } else if (cmd == "today") {
        need(2, "today YYYY-MM-DD");
        VbDate d;
        if (!ParseDate(words[1], d)) throw BadScenario("bad date " + words[1]);
        // Fixes the current date for the program, so results that depend on it do not change from
        // day to day.
        SetToday(d);
    } else if (cmd == "answer") {
        need(2, "answer OK|Cancel|Yes|No");
        const std::string& a = words[1];
        // Answers are queued ahead of the box they are for, so this line goes before the command
        // that raises the box.
        if (a == "OK") box.queue(ui::vbOK);
        else if (a == "Cancel") box.queue(ui::vbCancel);
        else if (a == "Yes") box.queue(ui::vbYes);
        else if (a == "No") box.queue(ui::vbNo);
        else throw BadScenario("bad answer " + a);
    } else if (cmd == "start") {
        win().Form_Load();
    } else if (cmd == "kill") {
        need(4, "kill after N batches");
        if (words[1] != "after" || words[3] != "batches") throw BadScenario("usage: kill after N batches");
        // Counts down once per batch: with 2, the first batch leaves 1, and the second reaches 0
        // and throws. Starting below 1 would never hit 0 on the way down.
        killAfter_ = ToNumber(words[2], "kill after");
        if (killAfter_ < 1) throw BadScenario("kill after counts batches from 1");
        CleanJournal::AfterBatch = [this] {
            // Thrown from inside the cleaning work and caught in run(), so the code between is
            // left at that point as if the program had stopped.
            if (--killAfter_ == 0) throw Killed{};
        };
    } else if (cmd == "restart") {
        // A new program over the same stores; `start` follows.
        if (window_) {
            // The form's unload handler may write to this flag, but the value is not looked at:
            // the window goes in any case.
            int cancel = 0;
            window_->startUp.Form_Unload(cancel);
        }
        // The window goes before the connector it refers to. Stores and accounts are kept, so the
        // next window opens the same ones.
        window_.reset();
        connector_.reset();
    } else if (cmd == "click" || cmd == "check") {
        need(2, "click|check \"A/B\"");
        // The node is looked up before the form's state is checked, so a wrong path is an error
        // even while the form is disabled.
        ui::TreeNode& n = nodeByPath(words[1]);
        if (!win().form.Enabled()) return;
        if (cmd == "click") win().trvFolders.userClickNode(n);
        else win().trvFolders.userToggleCheck(n);
    } else if (cmd == "expand" || cmd == "collapse") {
        need(2, "expand|collapse \"A/B\"");
        ui::TreeNode& n = nodeByPath(words[1]);
        if (win().form.Enabled()) win().trvFolders.userExpand(n, cmd == "expand");
    } else if (cmd == "set") {
        need(3, "set CONTROL VALUE");
        frmRemoveItems& w = win();
        ui::Control* c = controlByName(words[1]);
        if (!c) throw BadScenario("no control " + words[1]);
        // The control's actual type decides how the value is read: 0 or 1 for a check box, a date
        // for a date picker, any text for a text box.
        if (auto* b = dynamic_cast<ui::CheckBox*>(c)) {
            const long v = ToNumber(words[2], "a check box");
            if (v != 0 && v != 1) throw BadScenario("check boxes take 0 or 1");
            // A user can only toggle a box, so a box that already has the wanted value is left
            // alone and raises no event.
            if (b->Value() != v && w.form.Enabled()) b->userToggle();
        } else if (auto* t = dynamic_cast<ui::TextBox*>(c)) {
            if (t->Enabled() && w.form.Enabled()) t->setText(words[2]);
        } else if (auto* d = dynamic_cast<ui::DatePicker*>(c)) {
            VbDate v;
            if (!ParseDate(words[2], v)) throw BadScenario("bad date " + words[2]);
            if (d->Enabled() && w.form.Enabled()) d->setValue(v);
        } else {
            throw BadScenario("cannot set " + words[1]);
        }
    } else if (cmd == "key") {
        need(3, "key CONTROL enter|tab");
        ui::Control* c = controlByName(words[1]);
        if (!c) throw BadScenario("no control " + words[1]);
        const bool enter = words[2] == "enter";
        if (!enter && words[2] != "tab" && words[2] != "closeup") throw BadScenario("keys: enter, tab, closeup");
        // A disabled control or form takes no keys; the line is then accepted without effect.
        if (!c->Enabled() || !win().form.Enabled()) return;
        if (auto* t = dynamic_cast<ui::TextBox*>(c)) {
            if (enter) {
                // 13 is the code of the Enter key, passed as a variable so the handler can be
                // given something it may change.
                int k = 13;
                if (t->KeyPress) t->KeyPress(k);
            } else {
                // Tab stands for leaving the field, which runs its Validate handler; the cancel
                // flag is not used further, as no focus is tracked here.
                bool cancel = false;
                if (t->Validate) t->Validate(cancel);
            }
        } else if (auto* d = dynamic_cast<ui::DatePicker*>(c)) {
            if (enter) {
                int k = 13;
                if (d->KeyDown) d->KeyDown(k, 0);
            } else if (words[2] == "closeup") {
                if (d->CloseUp) d->CloseUp();
            } else {
                bool cancel = false;
                if (d->Validate) d->Validate(cancel);
            }
        } else {
            throw BadScenario("no keys for " + words[1]);
        }
    } else if (cmd == "menu") {
        need(2, "menu \"File/Quit\"");
        frmRemoveItems& w = win();
        const std::string& path = words[1];
        // Only the first slash splits the path, so an entry caption may contain slashes itself.
        const size_t slash = path.find('/');
        if (slash == std::string::npos) throw BadScenario("menu path is Menu/Entry");
        const std::string top = path.substr(0, slash), entry = path.substr(slash + 1);
        std::vector<ui::MenuItem*> items;
        if (top == "File")
            items = {&w.mnuOpenStore, &w.mnuRefreshCurrent,  &w.mnuRefresh,       &w.mnuResetOptions,
                     &w.mnuUnmark,    &w.mnuExportSelection, &w.mnuUndoLastClean, &w.mnuQuit};
        else if (top == "Help") items = {&w.mnuQuillonHelp, &w.mnuOnlineHelp, &w.mnuAbout, &w.mnuWhatsThis};
        else throw BadScenario("no menu " + top);
        ui::MenuItem* hit = nullptr;
        // Entries are found by their current caption without the &, so a script has to use the
        // text the menu shows at that moment.
        for (ui::MenuItem* m : items)
            if (StripAmp(m->Caption()) == entry) hit = m;
        if (!hit) throw BadScenario("no menu entry " + path);
        ui::MenuItem& parent = top == "File" ? w.mnuFile : w.mnuHelp;
        // Both the top menu and the form must be enabled; otherwise the click is dropped, as the
        // menu could not be opened.
        if (parent.Enabled() && w.form.Enabled()) hit->userClick();
    } else if (cmd == "choose") {
        need(2, "choose PATH");
        chosen_.push_back(words[1]);
    } else if (cmd == "export") {
        // Export Selection..., with the file the user would name.
        need(2, "export FILE");
        frmRemoveItems& w = win();
        // Calls the exporter directly with the file name and so skips the menu click; the enabled
        // states are therefore checked here by hand.
        if (w.mnuFile.Enabled() && w.mnuExportSelection.Enabled() && w.form.Enabled())
            w.exporter.Export_Selection(words[1]);
    } else if (cmd == "client") {
        // Another mail client at work on the files, between two commands.
        need(3, "client rename FROM TO | client remove PATH");
        // Failures come back through the error code and are turned into a bad line. Removing a
        // path that does not exist counts as success, while renaming one fails.
        std::error_code ec;
        if (words[1] == "rename" && words.size() == 4) fs::rename(words[2], words[3], ec);
        else if (words[1] == "remove" && words.size() == 3) fs::remove_all(words[2], ec);
        else throw BadScenario("usage: client rename FROM TO | client remove PATH");
        if (ec) throw BadScenario("client " + words[1] + ": " + ec.message());
    } else if (cmd == "press") {
        need(2, "press cmdRun");
        if (words[1] != "cmdRun") throw BadScenario("only cmdRun can be pressed");
        if (win().form.Enabled()) win().cmdRun.userClick();
    } else if (cmd == "grid") {
        need(3, "grid click ROW [shift|ctrl|ctrl+shift] | grid header COL | grid dblclick ROW");
        frmRemoveItems& w = win();
        if (words[1] == "click" || words[1] == "dblclick") {
            const int row = static_cast<int>(ToNumber(words[2], "a row"));
            int shift = 0;
            if (words.size() > 3) {
                // The modifiers are bits: 1 for shift, 2 for ctrl, and 3 for both together.
                if (words[3] == "shift") shift = 1;
                else if (words[3] == "ctrl") shift = 2;
                else if (words[3] == "ctrl+shift" || words[3] == "shift+ctrl") shift = 3;
                else throw BadScenario("modifiers: shift, ctrl, ctrl+shift");
            }
            // Clicks land in column 2 if the grid has one, otherwise in column 0; showGrid() reads
            // its marks from the same column.
            gridMouse(row, 2 < w.grdItems.Cols() ? 2 : 0, shift, words[1] == "dblclick");
        } else if (words[1] == "header") {
            // Accepts a column number or a header caption. "3" means column 3 even if some caption
            // reads "3"; other words are searched for in row 0 and the first match wins. A number
            // beyond the last column is rejected in gridMouse().
            int col = -1;
            char* end = nullptr;
            const long v = std::strtol(words[2].c_str(), &end, 10);
            if (!words[2].empty() && !*end) col = static_cast<int>(v);
            else
                for (int c = 0; c < w.grdItems.Cols(); ++c)
                    if (w.grdItems.TextMatrix(0, c) == words[2]) {
                        col = c;
                        break;
                    }
            if (col < 0) throw BadScenario("no column " + words[2]);
            gridMouse(0, col, 0, false);
        } else {
            throw BadScenario("grid click|header|dblclick");
        }
    } else if (cmd == "show") {
        need(2, "show tree|grid|status|options|cache|store");
        const std::string& what = words[1];
        if (what == "tree") showTree();
        else if (what == "grid") showGrid();
        else if (what == "status") showStatus();
        else if (what == "options") showOptions();
        else if (what == "cache") {
            need(3, "show cache \"A/B\"");
            // Needs a folder path, whereas show store takes an optional prefix and lists
            // everything without one.
            showCache(words[2]);
        } else if (what == "store") showStore(words.size() > 2 ? words[2] : "");
        else if (what == "memory") showMemory();
        else if (what == "menu") showMenu();
        else throw BadScenario("show what?");
    } else {
        throw BadScenario("unknown command " + cmd);
    }
    (void)line;
}

// Prints parents before children, using a stack of nodes still to do instead of recursion.
void ScenarioRunner::showTree() {
    frmRemoveItems& w = win();
    std::vector<std::pair<ui::TreeNode*, int>> todo;
    const auto& roots = w.trvFolders.Roots();
    // The stack hands back the last node pushed, so pushing in reverse makes the first root come
    // out first. Children are pushed the same way below, which puts a node's whole subtree ahead
    // of its next sibling.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.push_back({*it, 0});
    while (!todo.empty()) {
        auto [n, depth] = todo.back();
        todo.pop_back();
        out_ << std::string(static_cast<size_t>(depth) * 2, ' ') << (n->Checked() ? "[x] " : "[ ] ") << n->Text();
        if (n->Bold()) out_ << " {bold}";
        // The unloaded state is read from the text colour, compared with the one the cache uses
        // for it, so the output reflects what the user sees.
        if (n->ForeColor() == w.cache.UnloadedFolderColour) out_ << " {unloaded}";
        if (n->Expanded()) out_ << " {expanded}";
        if (w.trvFolders.SelectedItem() == n) out_ << " {selected}";
        out_ << "\n";
        const auto& ch = n->OrderedChildren();
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) todo.push_back({*it, depth + 1});
    }
}

// Row 0 is the header and is printed without marks. For the other rows, marked and bold are read
// from a single cell that stands for the whole row.
void ScenarioRunner::showGrid() {
    frmRemoveItems& w = win();
    const ui::Grid& g = w.grdItems;
    for (int r = 0; r < g.Rows(); ++r) {
        std::string line;
        for (int c = 0; c < g.Cols(); ++c) {
            if (c) line += " | ";
            line += g.TextMatrix(r, c);
        }
        if (r >= 1) {
            const int c = g.Cols() > 2 ? 2 : 0;
            if (g.CellBackColorAt(r, c) == w.gridState.SelectedRowColour) line += " {marked}";
            if (g.CellFontBoldAt(r, c)) line += " {bold}";
        }
        out_ << line << "\n";
    }
}

void ScenarioRunner::showMenu() {
    frmRemoveItems& w = win();
    // Lists the File entries with the same stripped captions that the menu command accepts.
    for (ui::MenuItem* m : {&w.mnuOpenStore, &w.mnuRefreshCurrent, &w.mnuRefresh, &w.mnuResetOptions, &w.mnuUnmark,
                            &w.mnuExportSelection, &w.mnuUndoLastClean, &w.mnuQuit})
        out_ << "File/" << StripAmp(m->Caption()) << " " << (m->Enabled() ? "enabled" : "disabled") << "\n";
}

void ScenarioRunner::showMemory() {
    // Resident set size, for the benchmarks.
    long pages = 0, resident = 0;
    // The second number in this file is the resident size in pages. If it cannot be opened or
    // read, the printed size is 0 and the script goes on.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // Pages times the page size gives bytes.
    out_ << "memory: rss=" << resident * sysconf(_SC_PAGESIZE) << "\n";
}

void ScenarioRunner::showStatus() {
    frmRemoveItems& w = win();
    out_ << "panel1: " << w.sbStatusBar.Panel(1) << "\n";
    out_ << "panel2: " << w.sbStatusBar.Panel(2) << "\n";
}

void ScenarioRunner::showOptions() {
    frmRemoveItems& w = win();
    for (ui::CheckBox* b : w.OptionBoxes())
        out_ << b->Name << "=" << b->Value() << " " << (b->Enabled() ? "enabled" : "disabled") << "\n";
    out_ << "dtpCutoffDate=" << FormatDate(w.dtpCutoffDate.Value()) << " "
         << (w.dtpCutoffDate.Enabled() ? "enabled" : "disabled") << "\n";
    out_ << "txtSelectSubject=\"" << w.txtSelectSubject.Text() << "\" "
         << (w.txtSelectSubject.Enabled() ? "enabled" : "disabled") << "\n";
    out_ << "cmdRun \"" << w.cmdRun.Caption() << "\" " << (w.cmdRun.Enabled() ? "enabled" : "disabled") << "\n";
}

// Prints the cached record of one folder, not what the store holds now; show store gives that
// other view. Items are counted from 1 up to UBound, so a record with UBound 0 prints only its
// summary line.
void ScenarioRunner::showCache(const std::string& path) {
    frmRemoveItems& w = win();
    const FolderRecord& r = w.cache.RecordOf(nodeByPath(path));
    out_ << "ItemCount=" << r.ItemCount << " Loaded=" << (r.Loaded ? 1 : 0) << " UBound=" << r.Items.UBound() << "\n";
    for (int32_t i = 1; i <= r.Items.UBound(); ++i) {
        const ItemData& s = r.Items(i);
        // A date of 0 means none is set and prints as an empty column, which keeps the number of
        // tabs the same on every line. Text that may hold tabs or breaks goes through Field() for
        // the same reason.
        out_ << i << "\t" << s.ItemClass << "\t" << (s.ItemDate != 0 ? FormatDate(s.ItemDate) : "") << "\t"
             << (s.Unread ? 1 : 0) << "\t" << Field(s.Subject.view()) << "\t" << Field(s.Excerpt.view()) << "\t"
             << Field(s.EntryID.view()) << "\n";
    }
}

namespace {
// The Message-ID as the server sent its header field: the value, unfolded.
std::string MessageIdValue(const std::string& field) {
    std::string v = field;
    // "message-id" has 10 characters, so its colon is at index 10. A colon further along belongs
    // to the value, as in an id that holds one, and nothing is cut off there.
    if (const size_t colon = v.find(':'); colon != std::string::npos && colon < 12) {
        std::string name = v.substr(0, colon);
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // above 127 may be.
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "message-id") v = v.substr(colon + 1);
    }
    std::string out;
    // Dropping the line breaks and turning tabs into spaces joins a folded field into one line:
    // "Message-ID:", a break and a tab before <a@b> give <a@b> once the ends are trimmed.
    for (const char c : v)
        if (c != '\r' && c != '\n') out += c == '\t' ? ' ' : c;
    // If only blanks are left, both searches find nothing and the result is empty.
    const size_t b = out.find_first_not_of(' '), e = out.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}
}  // namespace

// Created on first use and then shared by the window's connector and showAccount(), also across
// kill and restart.
std::shared_ptr<imap::LoginHost> ScenarioRunner::loginHost() {
    // No keyring: a script's outcome depends on nothing but the script.
    if (!login_)
        login_ = std::make_shared<app::AccountLogin>(std::make_shared<ScriptedLoginPrompt>(out_), nullptr, false);
    return login_;
}

// Adds one account from a store line. Nothing is stored until all its words have been checked, so
// a bad line leaves both lists as they were.
void ScenarioRunner::addAccount(const std::vector<std::string>& words) {
    const std::string& url = words[1];
    std::optional<imap::ImapAccount> a = imap::ImapAccount::Parse(url);
    // The message carries the redacted address, as the raw one may hold a password and the output
    // is plain text.
    if (!a) throw BadScenario(imap::RedactedUrl(url) + ": " + imap::ImapUrlProblem(url));
    // Options come in pairs of name and value from the third word on, in either order; a name
    // without a value is a usage error.
    for (size_t i = 2; i < words.size(); i += 2) {
        if (i + 1 >= words.size())
            throw BadScenario("usage: store imap://user@host:port [auth MECH] [passcmd \"COMMAND\"]");
        if (words[i] == "passcmd") a->passCmd = words[i + 1];
        else if (words[i] == "auth") {
            if (!app::AuthFromName(words[i + 1], a->auth))
                throw BadScenario("auth: Automatic, PLAIN, LOGIN, XOAUTH2 or OAUTHBEARER");
        } else {
            throw BadScenario("store imap://...: passcmd or auth, not " + words[i]);
        }
    }
    // Accounts are found again by address alone, so two with the same one could not be told apart.
    for (const imap::ImapAccount& k : accounts_)
        if (k.Url() == a->Url()) throw BadScenario("the account " + a->Url() + " is given twice");
    // Stores the address as the parsed account writes it, not as the script typed it; win() and
    // showStore() compare against exactly this text. It is read before the account is moved away
    // on the next line.
    stores_.push_back(a->Url());
    accounts_.push_back(std::move(*a));
}

// Lists mailboxes by name and messages by UID, each with its Message-ID and flags, sorted so that
// the output does not depend on the order of the server's replies.
void ScenarioRunner::showAccount(const imap::ImapAccount& account, const std::string& only) {
    // The server's own view, through a connection of our own that selects
    // read-only and so changes nothing (not even \Recent).
    out_ << "store " << account.Url() << "\n";
    try {
        std::unique_ptr<imap::ImapSession> s = imap::ImapSession::Open(account, *loginHost());
        std::vector<imap::ListedMailbox> boxes = s->List();
        std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const imap::ListedMailbox& m : boxes) {
            // A plain prefix test: "In" lets through "Inbox" and "Inbox/Old" alike, and an empty
            // filter lets through everything.
            if (!only.empty() && m.name.rfind(only, 0) != 0) continue;
            out_ << "  " << m.name << (m.noselect ? " {noselect}" : "") << "\n";
            // Such a mailbox exists only as a name and cannot be selected, so it is listed without
            // messages.
            if (m.noselect) continue;
            s->Select(m.name, true);
            std::vector<uint32_t> uids = s->SearchAll();
            std::sort(uids.begin(), uids.end());
            if (uids.empty()) continue;
            // Replies are collected by UID first, since ids and flags arrive from separate fetches
            // and in chunks.
            std::map<uint32_t, std::string> ids;
            std::map<uint32_t, std::string> flags;
            for (const auto& chunk : imap::ChunkUids(uids, 900, 1000)) {
                for (auto& [uid, id] : s->FetchMessageIds(chunk)) ids[uid] = MessageIdValue(id);
                for (auto& [uid, list] : s->FetchFlags(chunk))
                    for (const std::string& f : list) flags[uid] += " " + f;
            }
            // Looking up a UID that had no reply yields an empty string, so the message still gets
            // its line.
            for (uint32_t uid : uids) out_ << "    " << uid << " " << Field(ids[uid]) << flags[uid] << "\n";
        }
        s->Logout();
    } catch (const AppError& e) {
        // A failing server becomes a line of output, not a bad scenario: what was listed so far
        // stays and the script goes on.
        out_ << "  (not read: " << e.Description << ")\n";
    }
}

// Reads the stores afresh instead of asking the window, so it works before start and does not
// create a window.
void ScenarioRunner::showStore(const std::string& only) {
    // What is on disk now, below every store root: folders and message
    // files; an account's mailboxes as its server lists them. Stores opened
    // from the window come after the named ones.
    std::vector<std::string> roots = stores_;
    if (connector_)
        for (const std::string& p : connector_->StorePaths())
            if (std::find(roots.begin(), roots.end(), p) == roots.end()) roots.push_back(p);
    for (const std::string& root : roots) {
        const imap::ImapAccount* account = nullptr;
        for (const imap::ImapAccount& a : accounts_)
            if (a.Url() == root) account = &a;
        if (account) {
            showAccount(*account, only);
            continue;
        }

        out_ << "store " << root << "\n";
        std::vector<std::string> lines;
        std::error_code ec;
        // With an error code instead of exceptions, a root that cannot be opened gives the end
        // iterator at once, and only its heading is printed.
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // Lexically: fs::relative would resolve a link to where it points.
            const fs::path rel = it->path().lexically_relative(root);
            // Uses forward slashes on every platform, so prefixes in scripts and the printed lines
            // look alike.
            std::string s = rel.generic_string();
            if (!only.empty() && s.rfind(only, 0) != 0) continue;
            // Links are tested first because is_directory() follows them, and a link to a folder
            // would be listed as a folder.
            if (it->is_symlink()) lines.push_back(s + " -> " + fs::read_symlink(it->path(), ec).string());
            else if (it->is_directory()) lines.push_back(s + "/");
            else lines.push_back(s);
            // A link is shown with its target but not entered, which keeps files outside the root
            // and loops out of the listing.
            if (it->is_symlink()) it.disable_recursion_pending();
        }
        // Directory iteration has no defined order, so the lines are sorted to give the same
        // output on each run.
        std::sort(lines.begin(), lines.end());
        for (const auto& l : lines) out_ << "  " << l << "\n";
    }
}

}  // namespace quillon::scenario
