// The Qt program on an IMAP account of a live Dovecot: the certificate
// question with its fingerprint, the accepted one kept for the account and
// not asked again, and the password typed into the masked dialog when
// neither a keyring nor a password command gives one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "app/ImapAccountSettings.h"
#include "qt/ProgramStores.h"
#include "qt/QtMainWindow.h"
#include "qt/QtProgram.h"
#include "testkit/ImapServers.h"

using namespace quillon;
using quillon::testkit::DovecotServer;

namespace {

// Answers the login dialogs as they come, and records them.
struct LoginDialogs {
    std::vector<QString> certificates, passwords;
    bool acceptCertificate = true;
    QString password;
    QTimer poll;
    LoginDialogs() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible()) return;
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "frmImapCertificate") {
                certificates.push_back(box->text());
                box->button(acceptCertificate ? QMessageBox::Yes : QMessageBox::No)->click();
            } else if (auto* d = qobject_cast<QInputDialog*>(w); d && d->objectName() == "frmImapPassword") {
                passwords.push_back(d->labelText());
                if (d->textEchoMode() != QLineEdit::Password) d->reject();  // never typed in the clear
                d->setTextValue(password);
                d->accept();
            } else if (auto* other = qobject_cast<QMessageBox*>(w)) {
                other->accept();  // "All Folders Loaded"
            }
        });
        poll.start(5);
    }
};

std::string FileText(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Tops(frmRemoveItems& w) {
    std::vector<std::string> v;
    for (int i = 1; i <= w.trvFolders.Count(); ++i) v.push_back(w.trvFolders.Nodes(i).Text());
    return v;
}

TEST(QtImapLogin, TheCertificateIsAskedOnceAndThePasswordTypedMasked) {
    if (const std::string why = DovecotServer::Missing(); !why.empty()) GTEST_SKIP() << why;
    DovecotServer server(quillon::testkit::AccountDovecotOptions());
    ASSERT_TRUE(server.up()) << server.log();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string settingsFile = tmp.path().toStdString() + "/settings";
    // No keyring: the test's outcome is the dialogs'.
    struct Restore {
        QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS"), runtime = qgetenv("XDG_RUNTIME_DIR");
        bool hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        ~Restore() {
            if (hadBus) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
            if (hadRuntime) qputenv("XDG_RUNTIME_DIR", runtime);
            else qunsetenv("XDG_RUNTIME_DIR");
        }
    } restore;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", tmp.path().toLocal8Bit());
    const std::string url = "imaps://tester@127.0.0.1:" + std::to_string(server.tlsPort());
    const std::string fp = server.certificate().sha256;

    {
        LoginDialogs dialogs;
        dialogs.password = QString::fromStdString(server.password());
        app::ProgramStores stores({url}, nullptr, Registry_Routines(settingsFile));
        ASSERT_EQ(stores.noStore, "");
        ui::qt::QtProgram program(stores.connector());
        stores.wire(program);
        program.load();
        ASSERT_EQ(dialogs.certificates.size(), 1u);
        EXPECT_TRUE(dialogs.certificates[0].contains("could not be verified: self-signed certificate"))
            << dialogs.certificates[0].toStdString();
        EXPECT_TRUE(
            dialogs.certificates[0].contains(QString::fromStdString(server.certificate().Sha256Colons().substr(0, 47))))
            << dialogs.certificates[0].toStdString();
        ASSERT_EQ(dialogs.passwords.size(), 1u);
        EXPECT_EQ(dialogs.passwords[0], "Password for tester on 127.0.0.1:");
        const std::vector<std::string> tops = Tops(*program.w);
        ASSERT_FALSE(tops.empty());
        EXPECT_EQ(tops[0].rfind(url, 0), 0u) << tops[0];
        program.w->mnuQuit.userClick();
    }
    // Kept: the fingerprint, not the password.
    Registry_Routines reg(settingsFile);
    const auto kept = app::ImapAccountSettings(reg).Load();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Url(), url);
    EXPECT_EQ(kept[0].acceptedSha256, fp);
    EXPECT_EQ(FileText(settingsFile).find(server.password()), std::string::npos);

    {
        // The next run asks about the certificate no more; a password refused is asked again, saying so.
        LoginDialogs dialogs;
        dialogs.acceptCertificate = false;
        dialogs.password = "not-it";
        app::ProgramStores stores({}, nullptr, Registry_Routines(settingsFile));
        ui::qt::QtProgram program(stores.connector());
        stores.wire(program);
        int asked = 0;
        QObject::connect(&dialogs.poll, &QTimer::timeout, [&] {
            if (dialogs.passwords.size() > size_t(asked)) {
                ++asked;
                if (asked == 2) dialogs.password = QString::fromStdString(server.password());
            }
        });
        program.load();
        EXPECT_TRUE(dialogs.certificates.empty());
        ASSERT_GE(dialogs.passwords.size(), 2u);
        EXPECT_EQ(dialogs.passwords[1], "The server did not accept the password.\n\nPassword for tester on 127.0.0.1:");
        const std::vector<std::string> tops = Tops(*program.w);
        ASSERT_FALSE(tops.empty());
        EXPECT_EQ(tops[0].rfind(url, 0), 0u) << tops[0];
        program.w->mnuQuit.userClick();
    }
}

}  // namespace
