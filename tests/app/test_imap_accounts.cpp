// IMAP accounts around the session: the command line, the settings file,
// the password command, the login questions and the stores side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/AccountConnector.h"
#include "app/AccountLogin.h"
#include "app/ImapAccountSettings.h"
#include "app/KeyringSecret.h"
#include "app/PasswordCommand.h"
#include "app/StoreArguments.h"
#include "store/StoreSetNamespace.h"
#include "store/maildir/EarlyCounts.h"
#include "testkit/FakeStore.h"
#include "testkit/TempDir.h"
#include "testkit/WindowFixture.h"

using namespace quillon;
using namespace quillon::app;
using namespace std::chrono_literals;

namespace {

using testkit::TempDir;

// Reads in binary mode so the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What the process writes to its standard error while `f` runs.
template <class F>
std::string StderrOf(F f) {
    // The capture works on descriptor 2 itself, not on a C++ stream, so what child processes and
    // libraries write is caught as well.
    TempDir d;
    const std::string file = (d.path / "err").string();
    // Text buffered earlier must go to the real standard error, not into the captured file.
    fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    // Flushed again while descriptor 2 still points at the file; otherwise buffered text would
    // come out after the restore and be missing from the result.
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return ReadAll(file);
}

// Parses an address the test relies on. A typo in a test throws here instead of dereferencing an
// empty optional.
imap::ImapAccount Account(const std::string& url) {
    std::optional<imap::ImapAccount> a = imap::ImapAccount::Parse(url);
    if (!a) throw std::runtime_error("bad test address " + url);
    return *a;
}

// Seven arguments give four stores and two problems. The one left over is the second anna address:
// its explicit :993 is the default port of imaps, so it names an account already listed and is
// dropped without a complaint.
TEST(StoreArguments, AccountsAndFoldersInTheOrderGivenBadAddressesRefused) {
    const StoreArguments a = SplitStoreArguments({"/mail/one", "imaps://anna@mail.example.org",
                                                  "imap://bob@[::1]:10143", "imaps://anna@mail.example.org:993",
                                                  "imaps://u:pw@h", "imap:/x@h", "relative/Maildir"});
    ASSERT_EQ(a.stores.size(), 4u);
    EXPECT_EQ(a.stores[0].path, "/mail/one");
    EXPECT_FALSE(a.stores[0].account);
    ASSERT_TRUE(a.stores[1].account);
    // Url() writes the port out even when the argument left it to the default, which is what makes
    // two spellings of one account comparable.
    EXPECT_EQ(a.stores[1].account->Url(), "imaps://anna@mail.example.org:993");
    ASSERT_TRUE(a.stores[2].account);
    EXPECT_EQ(a.stores[2].account->Url(), "imap://bob@[::1]:10143");
    EXPECT_EQ(a.stores[3].path, "relative/Maildir");
    ASSERT_EQ(a.problems.size(), 2u);
    // The password typed into the address is not repeated.
    EXPECT_EQ(a.problems[0].rfind("imaps://u:***@h: not an IMAP account address: a password does not belong", 0), 0u)
        << a.problems[0];
    EXPECT_NE(a.problems[1].find("imap:// or imaps://"), std::string::npos);
}

// Saves two accounts, changes one and saves it again, then reads the file through a second
// registry object, so that the values compared come from the disk and not from memory.
TEST(ImapAccountSettings, RoundTripKeepsEverythingButThePassword) {
    TempDir d;
    Registry_Routines reg(d.path / "settings");
    ImapAccountSettings kept(reg);
    imap::ImapAccount a = Account("imaps://anna%40example.org@mail.example.org");
    a.auth = imap::Auth::XOAuth2;
    // The quotes and the pipe check that the settings file can hold shell text; the later save
    // replaces this command.
    a.passCmd = "oauth2-token --account \"anna\" | head -1";
    // Four digits with colons plus 60 times e make the 64 hex digits of a SHA-256. It is loaded
    // back in lower case without colons, as "abcd" and the 60 e.
    a.acceptedSha256 = "AB:CD:" + std::string(60, 'e');
    ASSERT_TRUE(kept.Save(a));
    imap::ImapAccount b = Account("imap://bob@127.0.0.1:10143");
    ASSERT_TRUE(kept.Save(b));
    // Saving again updates the one entry.
    a.passCmd = "pass show mail/anna";
    ASSERT_TRUE(kept.Save(a));

    Registry_Routines again(d.path / "settings");
    std::vector<std::string> problems;
    const std::vector<imap::ImapAccount> loaded = ImapAccountSettings(again).Load(&problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Url(), "imaps://anna%40example.org@mail.example.org:993");
    // The address keeps %40 escaped, as a bare @ would end the user name there, while the user
    // field holds the decoded form.
    EXPECT_EQ(loaded[0].user, "anna@example.org");
    EXPECT_EQ(loaded[0].auth, imap::Auth::XOAuth2);
    EXPECT_EQ(loaded[0].passCmd, "pass show mail/anna");
    EXPECT_EQ(loaded[0].acceptedSha256, "abcd" + std::string(60, 'e'));
    EXPECT_EQ(loaded[1].Url(), "imap://bob@127.0.0.1:10143");
    EXPECT_EQ(loaded[1].auth, imap::Auth::Automatic);
    EXPECT_TRUE(loaded[1].passCmd.empty());

    // What the command line leaves unset comes from the kept entry.
    const imap::ImapAccount given = ImapAccountSettings(again).WithKept(
        Account("imaps://anna%40example.org@mail.example.org:993"));
    // The address passed to WithKept sets neither authentication nor command, so both values can
    // only have come from the saved entry.
    EXPECT_EQ(given.auth, imap::Auth::XOAuth2);
    EXPECT_EQ(given.passCmd, "pass show mail/anna");

    const std::string file = ReadAll(d.path / "settings");
    // The search leaves out the first letter to match either case of it, and ends in a tab because
    // the file puts one after a value's name.
    EXPECT_EQ(file.find("assword\t"), std::string::npos) << file;  // no Password value
    // The file doubles each backslash of a key, and the C++ literal doubles them once more.
    // Entries are numbered from 1 in the order first saved.
    EXPECT_NE(file.find("Software\\\\Quillon\\\\Accounts\\\\1\tPassCmd"), std::string::npos) << file;
}

// Writes three entries by hand. The first has a port out of range and the second an unknown
// authentication; both are dropped with a reason. The third has only a bad fingerprint, which
// costs it the fingerprint but not the account.
TEST(ImapAccountSettings, EntriesThatDoNotReadAsAccountsAreLeftOutWithAReason) {
    TempDir d;
    Registry_Routines reg(d.path / "settings");
    const std::string key = ImapAccountSettings::Key();
    reg.SetValue(Registry_Routines::kHive, key, "Count", 3.0);
    reg.SetValue(Registry_Routines::kHive, key + "\\1", "Url", std::string("imaps://u@h:99999"));
    reg.SetValue(Registry_Routines::kHive, key + "\\2", "Url", std::string("imaps://u@h"));
    reg.SetValue(Registry_Routines::kHive, key + "\\2", "Auth", std::string("CRAM-MD5"));
    reg.SetValue(Registry_Routines::kHive, key + "\\3", "Url", std::string("imaps://ok@h"));
    // Authentication names are accepted in lower case too.
    reg.SetValue(Registry_Routines::kHive, key + "\\3", "Auth", std::string("oauthbearer"));
    reg.SetValue(Registry_Routines::kHive, key + "\\3", "CertificateSHA256", std::string("not hex"));
    std::vector<std::string> problems;
    const auto loaded = ImapAccountSettings(reg).Load(&problems);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].user, "ok");
    EXPECT_EQ(loaded[0].auth, imap::Auth::OAuthBearer);
    // An unreadable fingerprint is treated as none accepted, and it adds nothing to the problems,
    // which stay at two.
    EXPECT_TRUE(loaded[0].acceptedSha256.empty());
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("1 to 65535"), std::string::npos);
    EXPECT_NE(problems[1].find("unknown authentication \"CRAM-MD5\""), std::string::npos);
}

// The secret is what stands before the first line break. The carriage return goes with the break,
// but the inner space stays, and $HOME is not expanded because the shell sees it in single quotes.
TEST(PasswordCommand, FirstLineOfOutputOnlyAndNothingOnStandardError) {
    PasswordCommandResult r;
    const std::string err = StderrOf(
        [&] { r = PasswordCommand::Run("echo 'noise on stderr' >&2; printf 's3cr et$HOME\\r\\nsecond line\\n'"); });
    EXPECT_EQ(r.secret, "s3cr et$HOME");
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(err, "");
    // No line break at the end, and standard input is empty.
    EXPECT_EQ(PasswordCommand::Run("printf tok; cat").secret, "tok");
}

// Each command that prints hunter2 does so to prove that its output never gets into the error
// text, where a real password would be shown to the user.
TEST(PasswordCommand, FailuresSayWhyWithoutTheOutput) {
    struct Case {
        const char* command;
        const char* why;
    } cases[] = {
        {"echo hunter2; exit 3", "failed (exit status 3)"},
        {"printf '\\nhunter2\\n'", "gave no password"},
        {"true", "gave no password"},
        {"echo hunter2; kill -TERM $$", "ended by signal 15"},
        {"/nonexistent/pass-helper", "exit status 127"},
        {"", "no password command"},
    };
    // The second case has an empty first line, which counts as no password; the line after it is
    // not tried. Signal 15 is SIGTERM, which the shell sends to itself through $$, and 127 is the
    // shell's status for a command it cannot find.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string err;
        PasswordCommandResult r;
        err = StderrOf([&] { r = PasswordCommand::Run(c.command); });
        EXPECT_EQ(r.secret, "");
        EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("hunter2"), std::string::npos);
        EXPECT_EQ(err, "");
    }
}

// The command starts a background child that would create the marker after 3 seconds, then sleeps
// for 30 itself. Killing only the shell would leave that child running and holding the output
// pipe.
TEST(PasswordCommand, ACommandThatHangsIsEndedWithWhatItStarted) {
    TempDir d;
    const auto marker = d.path / "still-running";
    const auto start = std::chrono::steady_clock::now();
    // The child keeps the output open; the whole group goes at the timeout.
    const PasswordCommandResult r =
        PasswordCommand::Run("(sleep 3; touch '" + marker.string() + "') & echo early; sleep 30", 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    // The command had already printed "early", but output from a command that timed out is not
    // used as a password.
    EXPECT_EQ(r.secret, "");
    EXPECT_NE(r.error.find("did not finish within 300 ms"), std::string::npos) << r.error;
    // Well below both sleeps, so Run waited neither for the command nor for the child to close the
    // output.
    EXPECT_LT(took, 2s);
    // Waits past the 3 seconds at which a surviving child would have made the marker; checking
    // sooner would prove nothing.
    std::this_thread::sleep_for(3500ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Answers the login questions with preset values and logs each as one line: the kind, the address,
// the fingerprint if there is one, and the reason. An empty reason leaves a trailing space, which
// the expected strings include.
struct RecordingPrompt : LoginPrompt {
    std::vector<std::string> asked;
    std::string answer;
    bool accept = false;
    std::string AskSecret(const imap::ImapAccount& a, const std::string& why) override {
        asked.push_back("secret " + a.Url() + " " + why);
        return answer;
    }
    bool AskCertificate(const imap::ImapAccount& a, const std::string& sha, const std::string& why) override {
        asked.push_back("cert " + a.Url() + " " + sha + " " + why);
        return accept;
    }
};

// Walks down the sources one at a time. The prompt always has an answer ready, so the log of
// questions, and not the secret alone, shows whether an earlier source was enough.
TEST(AccountLogin, KeyringThenPasswordCommandThenTheUser) {
    auto prompt = std::make_shared<RecordingPrompt>();
    prompt->answer = "typed";
    AccountLogin login(prompt, {}, false);
    std::string keyring;
    // Replaces the lookup in the real keyring. The lambda refers to the local string, so changing
    // that string changes what the next call finds.
    login.keyring = [&](const imap::ImapAccount&) { return keyring; };
    imap::ImapAccount a = Account("imaps://anna@h");

    keyring = "from-keyring";
    a.passCmd = "echo from-command";
    // Both the keyring and the command could answer here; the keyring wins.
    EXPECT_EQ(login.Secret(a, false), "from-keyring");
    keyring.clear();
    EXPECT_EQ(login.Secret(a, false), "from-command");
    // Neither of the two calls so far has bothered the user.
    EXPECT_TRUE(prompt->asked.empty());

    a.passCmd = "exit 1";
    // A failing command does not end the login; its error becomes the reason shown with the
    // question.
    EXPECT_EQ(login.Secret(a, false), "typed");
    a.passCmd.clear();
    EXPECT_EQ(login.Secret(a, false), "typed");
    // A refused secret is not fetched again from the same place.
    a.passCmd = "echo from-command";
    // The second argument says that the last secret was refused. The command would still print
    // one, yet the user is asked, since running it again could repeat the same wrong password.
    EXPECT_EQ(login.Secret(a, true), "typed");
    // Of the five calls only the last three asked: after the failed command, with no command, and
    // after the refusal.
    ASSERT_EQ(prompt->asked.size(), 3u);
    EXPECT_EQ(prompt->asked[0],
              "secret imaps://anna@h:993 The password command gave no password: the password command failed (exit "
              "status 1).");
    // With no command set there is nothing to explain, so the reason is empty.
    EXPECT_EQ(prompt->asked[1], "secret imaps://anna@h:993 ");
    EXPECT_EQ(prompt->asked[2], "secret imaps://anna@h:993 The server did not accept the password.");

    // Without anyone to ask: nothing.
    AccountLogin headless(nullptr, {}, false);
    EXPECT_EQ(headless.Secret(Account("imaps://anna@h"), false), "");
}

// Follows one account through a refusal, an acceptance, a reconnect and a changed certificate. The
// callback stands for saving the account, so its list shows when a decision would be made
// permanent.
TEST(AccountLogin, ACertificateIsTakenOnlyWhenAcceptedAndThenKept) {
    auto prompt = std::make_shared<RecordingPrompt>();
    std::vector<imap::ImapAccount> keptAccounts;
    AccountLogin login(
        prompt, [&](const imap::ImapAccount& a) { keptAccounts.push_back(a); }, false);
    const std::string fp(64, 'a'), other(64, 'b');
    imap::ImapAccount a = Account("imaps://anna@h");

    EXPECT_FALSE(login.AcceptCertificate(a, fp, "self-signed certificate"));
    // A refusal is not stored.
    EXPECT_TRUE(keptAccounts.empty());
    EXPECT_FALSE(login.AcceptCertificate(a, "not a fingerprint", "x"));
    prompt->accept = true;
    // The fingerprint comes in upper case and is kept in lower case, so the later call with small
    // letters matches it.
    EXPECT_TRUE(login.AcceptCertificate(a, std::string(64, 'A'), "self-signed certificate"));
    ASSERT_EQ(keptAccounts.size(), 1u);
    EXPECT_EQ(keptAccounts[0].acceptedSha256, fp);
    // The same certificate again (a reconnect) is not asked about; another is.
    prompt->asked.clear();
    EXPECT_TRUE(login.AcceptCertificate(a, fp, "self-signed certificate"));
    // The prompt would still accept at this point, so only the empty log shows that the earlier
    // answer was reused.
    EXPECT_TRUE(prompt->asked.empty());
    prompt->accept = false;
    // Acceptance belongs to one fingerprint, not to the account: a different certificate for the
    // same address is a new question.
    EXPECT_FALSE(login.AcceptCertificate(a, other, "certificate has expired"));
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0], "cert imaps://anna@h:993 " + other + " certificate has expired");
    // Kept from an earlier run.
    a.acceptedSha256 = other;
    EXPECT_TRUE(login.AcceptCertificate(a, other, "certificate has expired"));
}

// Runs every step that handles a secret with saving switched on, then looks through the settings
// file and the captured standard error. The typed and the printed secret differ, so a leak can be
// told apart by its source.
TEST(AccountLogin, NoSecretReachesTheSettingsFile) {
    TempDir d;
    Registry_Routines reg(d.path / "settings");
    ImapAccountSettings kept(reg);
    auto prompt = std::make_shared<RecordingPrompt>();
    prompt->answer = "typed-hunter2";
    prompt->accept = true;
    // The accepted certificate is what triggers this save, at a time when both secrets have
    // already passed through the login.
    AccountLogin login(
        prompt, [&](const imap::ImapAccount& a) { ASSERT_TRUE(kept.Save(a)); }, false);
    imap::ImapAccount a = Account("imaps://anna@h");
    a.passCmd = "echo command-hunter2";
    ASSERT_TRUE(kept.Save(a));
    std::string err = StderrOf([&] {
        EXPECT_EQ(login.Secret(a, false), "command-hunter2");
        // Marked as refused, so the command is passed over and the typed answer is returned.
        EXPECT_EQ(login.Secret(a, true), "typed-hunter2");
        EXPECT_TRUE(login.AcceptCertificate(a, std::string(64, 'c'), "self-signed certificate"));
    });
    EXPECT_EQ(err, "");
    const std::string file = ReadAll(d.path / "settings");
    EXPECT_EQ(file.find("hunter2\n"), std::string::npos);
    EXPECT_EQ(file.find("typed"), std::string::npos);
    // The fingerprint must be in the file; it proves that the save took place and that the
    // searches above had something to look through.
    EXPECT_NE(file.find(std::string(64, 'c')), std::string::npos);
    // The command line itself is a setting and is kept word for word; only what comes from running
    // it or from the user must stay out.
    EXPECT_EQ(ImapAccountSettings(reg).Load().at(0).passCmd, "echo command-hunter2");
}

// An IMAP binding stand-in: each account one fake store named by its address.
struct FakeAccounts {
    testkit::FakeWorld world;
    std::vector<std::string> opened;
    std::string refuse;  // an address that fails to open
    // The returned function holds a pointer to this object, so the object has to outlive the
    // connector that calls it.
    ImapOpener opener() {
        return [this](const imap::ImapAccount& a, std::shared_ptr<imap::LoginHost> login,
                      std::shared_ptr<ItemViewer>) -> std::shared_ptr<MailNamespace> {
            // Thrown before the address is recorded, so a refused account does not show up in
            // `opened`.
            if (a.Url() == refuse) throw AppError(ErrNo::IoFailure, "IMAP", "connection refused", ErrorScope::Store);
            EXPECT_NE(login, nullptr);
            opened.push_back(a.Url());
            // A world per account, so that accounts share no folders or items; the list keeps each
            // world alive after the opener returns.
            auto w = std::make_shared<testkit::FakeWorld>();
            worlds.push_back(w);
            auto top = testkit::AddStore(*w, a.Url());
            auto inbox = top->AddFolder("Inbox");
            inbox->AddItem({.subject = "on " + a.Url()});
            return std::make_shared<testkit::FakeNamespace>(*w);
        };
    }
    std::vector<std::shared_ptr<testkit::FakeWorld>> worlds;
};

// The root's text followed by its direct children in the order shown; deeper folders are left out.
// Nodes are counted from 1, and the first is the root.
std::vector<std::string> TopNames(frmRemoveItems& w) {
    std::vector<std::string> v;
    ui::TreeNode& root = w.trvFolders.Nodes(1);
    v.push_back(root.Text());
    for (ui::TreeNode* c = root.Child(); c; c = c->Next()) v.push_back(c->Text());
    return v;
}

// Opens one Maildir and three accounts, one of which fails, and checks that the failure is
// reported without keeping the others out of the tree.
TEST(AccountConnector, FoldersAndAccountsSideBySideUnderOneRootAndAddedWhileRunning) {
    FakeAccounts fake;
    // Compared with Url(), which includes the port, so :993 has to be spelled out here although
    // the argument below omits it.
    fake.refuse = "imaps://down@h:993";
    StoreArguments args = SplitStoreArguments(
        {QUILLON_TEST_DATA "/maildir", "imaps://anna@h", "imaps://down@h", "imap://bob@127.0.0.1:10143"});
    ASSERT_TRUE(args.problems.empty());
    auto login = std::make_shared<AccountLogin>(nullptr, nullptr, false);
    AccountConnector c(args.stores, login, nullptr, fake.opener());
    std::vector<std::string> failed;
    c.onAccountFailed = [&](const std::string& url, const std::string& why) { failed.push_back(url + ": " + why); };
    ui::ScriptedMessageBox box;
    box.autoOk = true;
    ui::ScriptedEventPump pump;
    frmRemoveItems w(WindowServices{box, pump, c});
    // Loading the form is what makes the connector open its stores; the results below are read
    // after it.
    w.Form_Load();
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"imaps://anna@h:993", "imap://bob@127.0.0.1:10143"}));
    EXPECT_EQ(failed, std::vector<std::string>{"imaps://down@h:993: connection refused"});
    const std::vector<std::string> tops = TopNames(w);
    // The root and three stores; the failed account gets no node.
    ASSERT_EQ(tops.size(), 4u);
    // Only the start of each text is compared, because a folder count follows the name.
    EXPECT_EQ(tops[0].rfind("Outlook", 0), 0u);
    // The tree sorts the stores by name.
    EXPECT_EQ(tops[1].rfind("imap://bob@127.0.0.1:10143", 0), 0u) << tops[1];
    // "imap:" sorts before "imaps" because a colon comes before s, and both come before "maildir".
    EXPECT_EQ(tops[2].rfind("imaps://anna@h:993", 0), 0u) << tops[2];
    EXPECT_EQ(tops[3].rfind("maildir", 0), 0u) << tops[3];

    c.AddAccount(Account("imaps://carol@h"));
    // The port is written out this time, but it is the same account as the one opened at the
    // start, and a duplicate is refused.
    EXPECT_THROW(c.AddAccount(Account("imaps://anna@h:993")), AppError);
    // The tree picks up the added account on a refresh. Carol sorts after anna and takes index 3,
    // which moves the Maildir to 4.
    w.mnuRefresh.userClick();
    const std::vector<std::string> after = TopNames(w);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[3].rfind("imaps://carol@h:993", 0), 0u) << after[3];
}

// The window's tree over a Maildir whose folders were counted before the
// connector opened it (as the program does while Qt starts): the counts
// still true are taken, a folder changed since is counted afresh.
TEST(AccountConnector, TheTreeTakesTheFolderCountsMadeBeforeTheStoreWasOpened) {
    namespace fs = std::filesystem;
    TempDir d;
    const fs::path root = d.path / "Mail";
    auto message = [](const fs::path& p) { std::ofstream(p) << "From: a@b\nSubject: s\n\nx\n"; };
    // The root is itself the Inbox; the folders beside it are subdirectories whose names start
    // with a dot, each with its own cur, new and tmp.
    for (const fs::path& f : {root, root / ".Sent", root / ".Archive"})
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(f / sub);
    message(root / "cur/1.a.host:2,S");
    message(root / ".Sent/cur/2.b.host:2,S");
    message(root / ".Archive/cur/3.c.host:2,S");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // counts stand only after a clock tick
    auto early = std::make_shared<maildir::EarlyCounts>(std::vector<std::string>{root.string()});
    // Counting has to be finished before the files change below, or the early counts might already
    // include the new messages.
    early->Wait();
    // In .Sent, a message its directory's mtime does not show: only a count
    // made after it sees it. The Inbox gets one that shows.
    struct stat st {};
    // Notes the directory's modification time, adds a message, which moves that time, and then
    // sets it back. The folder now holds two messages but looks unchanged.
    ASSERT_EQ(::stat((root / ".Sent/cur").c_str(), &st), 0);
    message(root / ".Sent/cur/4.d.host:2,S");
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / ".Sent/cur").c_str(), times, 0), 0);
    // No time is put back here, so the change to the Inbox can be noticed: one message in cur and
    // one in new make 2.
    message(root / "new/5.e.host");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));

    // Builds a new connector and window over the same Maildir and returns the texts of the whole
    // tree. A null argument means no early counts, so the two runs differ only in that.
    auto treeTexts = [&](std::shared_ptr<maildir::EarlyCounts> counts) {
        FakeAccounts fake;
        AccountConnector c({StoreSpec{root.string(), std::nullopt}},
                           std::make_shared<AccountLogin>(nullptr, nullptr, false), nullptr, fake.opener(),
                           std::move(counts));
        ui::ScriptedMessageBox box;
        box.autoOk = true;
        ui::ScriptedEventPump pump;
        frmRemoveItems w(WindowServices{box, pump, c});
        w.Form_Load();
        std::vector<std::string> texts;
        // Depth first: a node, then its children, then its next sibling. It is a std::function
        // because a lambda held in auto could not call itself by name.
        std::function<void(ui::TreeNode*)> walk = [&](ui::TreeNode* n) {
            for (; n; n = n->Next()) {
                texts.push_back(n->Text());
                walk(n->Child());
            }
        };
        walk(&w.trvFolders.Nodes(1));
        return texts;
    };
    const std::vector<std::string> taken = treeTexts(early);
    // The control run: without early counts the folder is read again and both messages in .Sent
    // are found, so the 1 in the other run must be the early count.
    const std::vector<std::string> own = treeTexts(nullptr);
    // The early count of .Sent, made before the unseen message; the Inbox afresh.
    EXPECT_EQ(taken, (std::vector<std::string>{"Mail - (0)", "Archive - (1)", "Inbox - (2)", "Sent Items - (1)"}));
    EXPECT_EQ(own, (std::vector<std::string>{"Mail - (0)", "Archive - (1)", "Inbox - (2)", "Sent Items - (2)"}));
}

}  // namespace

namespace {

// Sets an environment variable for the scope, then puts it back.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(const char* n, const char* value) : name(n) {
        // Copied into a string before the variable is changed, since setenv or unsetenv may
        // invalidate the pointer getenv returned.
        if (const char* o = std::getenv(n)) old = o;
        // A null value removes the variable, which is not the same as setting it to an empty
        // string.
        if (value) ::setenv(n, value, 1);
        else ::unsetenv(n);
    }
    // A variable that was not set before is removed again, not left empty.
    ~EnvVar() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

TEST(KeyringSecret, NoKeyringMeansNoPasswordQuietlyAndAtOnce) {
    const imap::ImapAccount a = Account("imaps://anna@mail.example.org");
    TempDir d;
    {
        // No session bus at all: not even tried.
        EnvVar bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        // The session bus socket is commonly looked for in this directory too, so it points to an
        // empty one; clearing the address alone might still find a bus.
        EnvVar runtime("XDG_RUNTIME_DIR", d.path.c_str());
        EXPECT_FALSE(KeyringSecret::Available());
        // Starts out non-empty, so the empty result must have been assigned from the lookup.
        std::string got = "x";
        EXPECT_EQ(StderrOf([&] { got = KeyringSecret::Lookup(a); }), "");
        EXPECT_EQ(got, "");
    }
    {
        // A bus address that leads nowhere: libsecret fails, and says nothing.
        EnvVar bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (d.path / "no-bus").string()).c_str());
        // Available() reports true once an address is set, even though nothing listens there; the
        // failure shows only in the lookup.
        EXPECT_TRUE(KeyringSecret::Available());
        std::string got = "x";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StderrOf([&] { got = KeyringSecret::Lookup(a); }), "");
        EXPECT_EQ(got, "");
        // A dead address has to fail promptly, as the login waits for this lookup before it can
        // try the next source.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

}  // namespace

namespace {

// Two stores hold an item with the same identifier, and one item exists only in the second. The
// subjects tell which store answered.
TEST(StoreSetNamespace, ItemsAreFoundInTheStoreTheyBelongTo) {
    testkit::FakeWorld a, b;
    auto topA = testkit::AddStore(a, "A");
    auto topB = testkit::AddStore(b, "B");
    topA->AddFolder("Inbox")->AddItem({.subject = "in A", .entryId = "same"});
    topB->AddFolder("Inbox")->AddItem({.subject = "in B", .entryId = "same"});
    topB->AddFolder("Other")->AddItem({.subject = "only B", .entryId = "b-only"});
    StoreSetNamespace set({std::make_shared<testkit::FakeNamespace>(a), std::make_shared<testkit::FakeNamespace>(b)});
    std::shared_ptr<MailFolders> tops = set.Folders();
    ASSERT_EQ(tops->Count(), 2);
    EXPECT_EQ(tops->Item(1)->Name(), "A");
    EXPECT_EQ(tops->Item(2)->Name(), "B");
    // Items are counted from 1, so 3 is the first index past the end.
    EXPECT_THROW((void)tops->Item(3), AppError);
    // By store: the one named, even when another holds the same identifier.
    EXPECT_EQ(set.GetItemFromID("same", "S:B")->Subject(), "in B");
    EXPECT_EQ(set.GetItemFromID("same", "S:A")->Subject(), "in A");
    // Any store: the first that has it.
    EXPECT_EQ(set.GetItemFromID("b-only", "")->Subject(), "only B");
    // Caught by hand, because EXPECT_THROW would check the type of the error but not its number.
    try {
        (void)set.GetItemFromID("nowhere", "");
        ADD_FAILURE() << "found an item that is nowhere";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number, ErrNo::NotFound);
    }
    // A store that fails for another reason is not passed over.
    a.onLookup = [](const std::string&) {
        throw AppError(ErrNo::IoFailure, "Fake", "connection lost", ErrorScope::Store);
    };
    try {
        (void)set.GetItemFromID("b-only", "");
        ADD_FAILURE() << "the failure of store A was hidden";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Description, "connection lost");
    }
}

}  // namespace
