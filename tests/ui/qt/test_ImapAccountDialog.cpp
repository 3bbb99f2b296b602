// File > Add IMAP Account...: the dialog's entries, the account it makes,
// and the account opened in the tree and kept in the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ImapAccountSettings.h"
#include "cache/FolderRecords.h"
#include "qt/ImapAccountDialog.h"
#include "qt/ProgramStores.h"
#include "qt/QtLoginPrompt.h"
#include "qt/QtMainWindow.h"
#include "qt/QtProgram.h"
#include "store/maildir/MaildirConnector.h"
#include "testkit/FakeStore.h"
#include "ui/ScriptedEventPump.h"
#include "ui/ScriptedMessageBox.h"

using namespace quillon;
using quillon::ui::qt::ImapAccountDialog;

namespace {

bool OkEnabled(const ImapAccountDialog& d) { return d.buttons->button(QDialogButtonBox::Ok)->isEnabled(); }

TEST(ImapAccountDialog, OkOnlyForAnAccountAndTheAccountItNames) {
    ImapAccountDialog d;
    EXPECT_FALSE(OkEnabled(d));
    EXPECT_EQ(d.message->text(), "Enter the server's name.");
    QTest::keyClicks(d.server, "Mail.Example.org ");
    EXPECT_FALSE(OkEnabled(d));
    EXPECT_EQ(d.message->text(), "Enter the user name.");
    QTest::keyClicks(d.user, "anna@example.org");
    ASSERT_TRUE(OkEnabled(d));
    std::optional<imap::ImapAccount> a = d.account();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Url(), "imaps://anna%40example.org@mail.example.org:993");
    EXPECT_EQ(a->user, "anna@example.org");
    EXPECT_EQ(a->auth, imap::Auth::Automatic);
    EXPECT_TRUE(a->passCmd.empty());

    // STARTTLS takes its usual port; a port of the user's own stays.
    d.security->setCurrentIndex(1);
    EXPECT_EQ(d.port->value(), 143);
    EXPECT_EQ(d.account()->Url(), "imap://anna%40example.org@mail.example.org:143");
    d.port->setValue(10143);
    d.security->setCurrentIndex(0);
    EXPECT_EQ(d.port->value(), 10143);
    EXPECT_EQ(d.account()->Url(), "imaps://anna%40example.org@mail.example.org:10143");

    // An OAuth token comes from the password command.
    d.authentication->setCurrentText("XOAUTH2");
    EXPECT_FALSE(OkEnabled(d));
    EXPECT_EQ(d.message->text(), "XOAUTH2 takes its token from the password command: enter one.");
    QTest::keyClicks(d.passCmd, "oauth2-token anna");
    ASSERT_TRUE(OkEnabled(d));
    EXPECT_EQ(d.account()->auth, imap::Auth::XOAuth2);
    EXPECT_EQ(d.account()->passCmd, "oauth2-token anna");
    d.authentication->setCurrentText("LOGIN");
    EXPECT_EQ(d.account()->auth, imap::Auth::Login);

    // Servers that are not one, and addresses.
    struct Case {
        const char* server;
        const char* problem;  // empty: taken
        const char* url;
    } cases[] = {
        {"bad_host", "is not a server name", ""},
        {"mail.example.org:993", "Enter the port in the Port box", ""},
        {"::1", "", "imaps://anna%40example.org@[::1]:10143"},
        {"[2001:db8::1]", "", "imaps://anna%40example.org@[2001:db8::1]:10143"},
        {"192.168.1.300", "not an IPv4 address", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        d.server->setText(c.server);
        if (*c.problem) {
            EXPECT_FALSE(OkEnabled(d));
            EXPECT_NE(d.message->text().toStdString().find(c.problem), std::string::npos)
                << d.message->text().toStdString();
            EXPECT_FALSE(d.account());
        } else {
            EXPECT_TRUE(OkEnabled(d)) << d.message->text().toStdString();
            ASSERT_TRUE(d.account());
            EXPECT_EQ(d.account()->Url(), c.url);
        }
    }
}

TEST(QtLoginPrompt, ThePasswordIsTypedMaskedAndTheCertificateShowsItsFingerprint) {
    ui::qt::QtLoginPrompt prompt;
    imap::ImapAccount a = *imap::ImapAccount::Parse("imaps://anna@mail.example.org");
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    QString label;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        mode = d->textEchoMode();
        label = d->labelText();
        d->setTextValue("s3cret");
        d->accept();
    });
    EXPECT_EQ(prompt.AskSecret(a, "The server did not accept the password."), "s3cret");
    EXPECT_EQ(mode, QLineEdit::Password);
    EXPECT_EQ(label, "The server did not accept the password.\n\nPassword for anna on mail.example.org:");
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    EXPECT_EQ(prompt.AskSecret(a, ""), "");

    std::string sha;
    for (int i = 0; i < 32; ++i) sha += "a" + std::to_string(i % 10);
    const QString text = ui::qt::QtLoginPrompt::CertificateText(a, sha, "self-signed certificate");
    EXPECT_TRUE(
        text.startsWith("The certificate of mail.example.org:993 could not be verified: self-signed certificate."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("A0:A1:A2:A3:A4:A5:A6:A7:A8:A9:A0:A1:A2:A3:A4:A5\nA6:A7:A8:A9:A0:A1"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("imaps://anna@mail.example.org:993"));
}

// The whole way through File > Add IMAP Account..., over a stand-in binding.
TEST(AddImapAccount, TheAccountIsKeptWithoutPasswordAndShownInTheTree) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string settingsFile = tmp.path().toStdString() + "/settings";
    testkit::FakeWorld world;
    std::vector<std::string> opened;
    std::shared_ptr<imap::LoginHost> loginSeen;
    auto opener = [&](const imap::ImapAccount& a, std::shared_ptr<imap::LoginHost> login,
                      std::shared_ptr<ItemViewer>) -> std::shared_ptr<MailNamespace> {
        opened.push_back(a.Url());
        loginSeen = login;
        // The session asks for the password while it logs in.
        EXPECT_EQ(login->Secret(a, false), "from-command");
        auto top = testkit::AddStore(world, a.Url());
        top->AddFolder("Inbox")->AddMail(3);
        return std::make_shared<testkit::FakeNamespace>(world);
    };
    app::ProgramStores stores({QUILLON_TEST_DATA "/maildir"}, nullptr, Registry_Routines(settingsFile), opener);
    ASSERT_EQ(stores.noStore, "");
    ui::qt::QtProgram program(stores.connector());
    stores.wire(program);
    program.box.autoAnswer = ui::vbOK;
    program.load();
    ASSERT_TRUE(program.w->cache.AllFoldersLoaded);
    QAction* add = program.mainWindow->addAccountAction();
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->text(), "Add IMAP Account...");

    bool filled = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ImapAccountDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->server->setText("imap.example.org");
        d->security->setCurrentIndex(1);
        d->user->setText("anna");
        d->passCmd->setText("echo from-command");
        filled = true;
        d->buttons->button(QDialogButtonBox::Ok)->click();
    });
    add->trigger();
    ASSERT_TRUE(filled);
    EXPECT_EQ(opened, std::vector<std::string>{"imap://anna@imap.example.org:143"});
    // Refresh All has built the tree again: both stores under one root.
    frmRemoveItems& w = *program.w;
    ui::TreeNode& root = w.trvFolders.Nodes(1);
    std::vector<std::string> tops;
    for (ui::TreeNode* c = root.Child(); c; c = c->Next()) tops.push_back(c->Text());
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[0].rfind("imap://anna@imap.example.org:143", 0), 0u) << tops[0];
    EXPECT_EQ(tops[1].rfind("maildir", 0), 0u) << tops[1];

    Registry_Routines reg(settingsFile);
    const std::vector<imap::ImapAccount> kept = app::ImapAccountSettings(reg).Load();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Url(), "imap://anna@imap.example.org:143");
    EXPECT_EQ(kept[0].passCmd, "echo from-command");
    std::ifstream in(settingsFile);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str().find("from-command\n"), std::string::npos);
    EXPECT_EQ(ss.str().find("\tfrom-command"), std::string::npos);

    // Cancelled: nothing opened, nothing kept.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<ImapAccountDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    add->trigger();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(app::ImapAccountSettings(reg).Load().size(), 1u);
    program.box.autoAnswer.reset();
}

}  // namespace

namespace {

TEST(ProgramStores, WhatTheCommandLineOpensAndWhyNothingCan) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string settingsFile = tmp.path().toStdString() + "/settings";
    Registry_Routines reg(settingsFile);
    imap::ImapAccount kept = *imap::ImapAccount::Parse("imaps://anna@imap.example.org");
    kept.auth = imap::Auth::XOAuth2;
    kept.passCmd = "oauth2-token anna";
    ASSERT_TRUE(app::ImapAccountSettings(reg).Save(kept));
    auto never = [](const imap::ImapAccount&, std::shared_ptr<imap::LoginHost>,
                    std::shared_ptr<ItemViewer>) -> std::shared_ptr<MailNamespace> {
        ADD_FAILURE() << "nothing is opened before start-up";
        return nullptr;
    };
    auto urls = [](app::ProgramStores& s) {
        std::vector<std::string> v;
        for (const app::StoreSpec& spec : s.accounts().Stores())
            v.push_back(spec.account ? spec.account->Url() : spec.path);
        return v;
    };
    // Only a refused address: nothing to open, and why.
    {
        app::ProgramStores s({"imaps://anna:secret@imap.example.org"}, nullptr, Registry_Routines(settingsFile), never);
        EXPECT_NE(s.noStore.find("No mail store could be opened:"), std::string::npos) << s.noStore;
        EXPECT_NE(s.noStore.find("a password does not belong in the address"), std::string::npos) << s.noStore;
        EXPECT_EQ(s.noStore.find("secret"), std::string::npos) << s.noStore;
        EXPECT_TRUE(urls(s).empty());
    }
    // Named: as given, with what the kept entry adds.
    {
        app::ProgramStores s({QUILLON_TEST_DATA "/maildir", "imaps://anna@imap.example.org:993", "/nonexistent/x"},
                             nullptr, Registry_Routines(settingsFile), never);
        EXPECT_EQ(s.noStore, "");
        EXPECT_EQ(urls(s),
                  (std::vector<std::string>{QUILLON_TEST_DATA "/maildir", "imaps://anna@imap.example.org:993"}));
        ASSERT_TRUE(s.accounts().Stores()[1].account);
        EXPECT_EQ(s.accounts().Stores()[1].account->auth, imap::Auth::XOAuth2);
        EXPECT_EQ(s.accounts().Stores()[1].account->passCmd, "oauth2-token anna");
    }
    // None named: the default Maildir and every kept account.
    {
        const QByteArray home = qgetenv("HOME"), maildir = qgetenv("MAILDIR");
        qputenv("MAILDIR", QUILLON_TEST_DATA "/maildir");
        app::ProgramStores s({}, nullptr, Registry_Routines(settingsFile), never);
        EXPECT_EQ(s.noStore, "");
        EXPECT_EQ(urls(s),
                  (std::vector<std::string>{QUILLON_TEST_DATA "/maildir", "imaps://anna@imap.example.org:993"}));
        qunsetenv("MAILDIR");
        qputenv("HOME", tmp.path().toLocal8Bit());
        app::ProgramStores only({}, nullptr, Registry_Routines(settingsFile), never);
        EXPECT_EQ(only.noStore, "");
        EXPECT_EQ(urls(only), std::vector<std::string>{"imaps://anna@imap.example.org:993"});
        app::ProgramStores none({}, nullptr, Registry_Routines(tmp.path().toStdString() + "/empty"), never);
        EXPECT_EQ(none.noStore,
                  "No mail store was given: name the folder of a Maildir or an IMAP account (quillon PATH, quillon "
                  "imaps://USER@HOST), or set MAILDIR.");
        qputenv("HOME", home);
        if (!maildir.isNull()) qputenv("MAILDIR", maildir);
    }
}

}  // namespace

namespace {

// Folders alone: the program's stores give the window what the Maildir
// connector alone gave it.
TEST(ProgramStores, MaildirFoldersAloneShowAsBefore) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string second = tmp.path().toStdString() + "/Second";
    std::filesystem::copy(QUILLON_TEST_DATA "/maildir", second, std::filesystem::copy_options::recursive);
    const std::vector<std::string> roots{QUILLON_TEST_DATA "/maildir", second};
    auto tree = [](MailConnector& c) {
        ui::ScriptedMessageBox box;
        box.autoOk = true;
        ui::ScriptedEventPump pump;
        frmRemoveItems w(WindowServices{box, pump, c});
        w.Form_Load();
        std::vector<std::string> texts;
        for (int i = 1; i <= w.trvFolders.Count(); ++i) texts.push_back(w.trvFolders.Nodes(i).Text());
        // An item of the second store, found by its identifiers.
        std::string found;
        for (int i = 1; i <= w.trvFolders.Count(); ++i) {
            const FolderRecord& r = w.cache.RecordOf(w.trvFolders.Nodes(i));
            if (!r.Folder || r.Items.UBound() < 1 || r.Folder->StoreID().find("Second") == std::string::npos) continue;
            found = w.OutlookNamespace->GetItemFromID(std::string(r.Items(1).EntryID.view()), r.Folder->StoreID())
                        ->Subject();
            break;
        }
        texts.push_back("found: " + found);
        return texts;
    };
    maildir::MaildirConnector before(roots);
    app::ProgramStores now(roots, nullptr, Registry_Routines(tmp.path().toStdString() + "/settings"));
    const std::vector<std::string> a = tree(before), b = tree(now.connector());
    EXPECT_EQ(a, b);
    EXPECT_GT(a.size(), 4u);
    EXPECT_NE(a.back(), "found: ");
}

}  // namespace
