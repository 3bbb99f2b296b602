/*
 * Asks for an IMAP password and for a decision on an unverified certificate, each in a modal
 * dialog that holds the caller until it is answered. Anything but OK or Yes is a refusal:
 * AskSecret then returns an empty string, AskCertificate false. An empty password confirmed with
 * OK therefore looks like a cancel to the caller.
 */
#include "qt/QtLoginPrompt.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace quillon::ui::qt {

std::string QtLoginPrompt::AskSecret(const imap::ImapAccount& account, const std::string& why) {
    QString label = QObject::tr("Password for %1 on %2:")
                        .arg(QString::fromStdString(account.user), QString::fromStdString(account.host));
    if (!why.empty()) label = QString::fromStdString(why) + "\n\n" + label;
    QInputDialog d(parent_);
    d.setObjectName("frmImapPassword");
    d.setWindowTitle("Quillon");
    d.setLabelText(label);
    d.setTextEchoMode(QLineEdit::Password);
    d.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    if (d.exec() != QDialog::Accepted) return {};
    QString text = d.textValue();
    std::string secret = text.toStdString();
    text.fill(QChar(' '));
    d.setTextValue(QString());
    return secret;
}

QString QtLoginPrompt::CertificateText(const imap::ImapAccount& account, const std::string& sha256,
                                       const std::string& why) {
    QString pairs;
    // Two hex digits make one byte; a colon parts the bytes and a line break replaces it after 16
    // of them, so 64 digits give two lines. An odd last digit is left out, and an empty string
    // gives no pairs.
    for (size_t i = 0; i + 1 < sha256.size(); i += 2) {
        if (i) pairs += (i % 32 == 0) ? "\n" : ":";
        pairs += QString::fromStdString(sha256.substr(i, 2)).toUpper();
    }
    // Port 0 stands for the protocol's default: 993 with implicit TLS, else 143.
    const QString server = QString::fromStdString(account.host) + ":" +
                           QString::number(account.port ? account.port
                                                        : (account.tls == imap::Tls::Implicit ? 993 : 143));
    return QObject::tr(
               "The certificate of %1 could not be verified: %2.\n\nSHA-256 fingerprint:\n%3\n\n"
               "Accept this certificate for %4? Only do so if the fingerprint is the one your mail "
               "provider gave you.")
        .arg(server, QString::fromStdString(why), pairs, QString::fromStdString(account.Url()));
}

bool QtLoginPrompt::AskCertificate(const imap::ImapAccount& account, const std::string& sha256,
                                   const std::string& why) {
    QMessageBox box(QMessageBox::Warning, "Quillon", CertificateText(account, sha256, why),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    box.setObjectName("frmImapCertificate");
    // Enter on the untouched box declines.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace quillon::ui::qt
