/*
 * Asks for the details of an IMAP account and builds an ImapAccount by composing an address and
 * parsing it. problem() is the one check: update() runs it after edits to show its text and switch
 * OK, and account() runs it again before it builds anything. Both compose the address by the same
 * encoding and bracket rules, so a change to one has to be made in the other.
 */
#include "qt/ImapAccountDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ImapAccountSettings.h"
#include "store/imap/ImapUrl.h"

namespace quillon::ui::qt {

namespace {
// Takes an unsigned char because std::isalnum is undefined for negative values, which a non-ASCII
// byte can be as a plain char.
bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The user name as it goes into an address: everything but the plain
// characters percent-encoded, so that any name the server takes fits.
std::string Encoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) out += ch;
        else {
            out += '%';
            // The high four bits, then the low four: '@' is 0x40 and becomes %40, so a user name
            // with an '@' in it cannot end the user part early.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool TakesToken(imap::Auth a) { return a == imap::Auth::XOAuth2 || a == imap::Auth::OAuthBearer; }
}  // namespace

ImapAccountDialog::ImapAccountDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmImapAccount");
    setWindowTitle(tr("Add IMAP Account"));
    server = new QLineEdit(this);
    server->setObjectName("txtServer");
    server->setPlaceholderText(tr("imap.example.org"));
    port = new QSpinBox(this);
    port->setObjectName("txtPort");
    port->setRange(1, 65535);
    port->setValue(993);
    security = new QComboBox(this);
    security->setObjectName("cboSecurity");
    // The order matters: index 0 is read as imaps with port 993, the other as imap with port 143.
    security->addItems({tr("SSL/TLS"), tr("STARTTLS")});
    user = new QLineEdit(this);
    user->setObjectName("txtUser");
    authentication = new QComboBox(this);
    authentication->setObjectName("cboAuthentication");
    // The enum value goes along as item data, so account() and problem() do not depend on the
    // order of this list.
    for (imap::Auth a :
         {imap::Auth::Automatic, imap::Auth::Plain, imap::Auth::Login, imap::Auth::XOAuth2, imap::Auth::OAuthBearer})
        authentication->addItem(QString::fromLatin1(app::AuthName(a)), int(a));
    passCmd = new QLineEdit(this);
    passCmd->setObjectName("txtPassCmd");
    passCmd->setPlaceholderText(tr("optional, e.g. pass show mail/imap"));
    passCmd->setToolTip(
        tr("A command whose first line of output is the password (or the OAuth token). "
           "Without one, the password comes from the desktop keyring or is asked for."));
    message = new QLabel(this);
    message->setObjectName("lblAccountProblem");
    message->setWordWrap(true);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout;
    form->addRow(tr("&Server:"), server);
    form->addRow(tr("&Port:"), port);
    form->addRow(tr("S&ecurity:"), security);
    form->addRow(tr("&User:"), user);
    form->addRow(tr("&Authentication:"), authentication);
    form->addRow(tr("Password &command:"), passCmd);
    auto* note = new QLabel(tr("The password is never kept in the settings."), this);
    note->setEnabled(false);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(note);
    all->addWidget(message);
    all->addWidget(buttons);
    setMinimumWidth(420);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(server, &QLineEdit::textChanged, this, [this] { update(); });
    connect(user, &QLineEdit::textChanged, this, [this] { update(); });
    connect(passCmd, &QLineEdit::textChanged, this, [this] { update(); });
    connect(authentication, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(port, &QSpinBox::valueChanged, this, [this] { update(); });
    connect(security, &QComboBox::currentIndexChanged, this, [this] { securityChanged(); });
    // Nothing has been edited yet: this first run asks for the server and turns OK off.
    update();
}

// With 993 in the box, choosing STARTTLS gives 143, and going back gives 993; a port such as 1993
// stays.
void ImapAccountDialog::securityChanged() {
    // The usual port of the other way, unless the user chose another one.
    if (port->value() == 993 || port->value() == 143) port->setValue(security->currentIndex() == 0 ? 993 : 143);
    // setValue() signals only a real change, so a port that was kept needs this call.
    update();
}

// Gives nothing while problem() has a complaint or Parse() refuses the address. The scheme carries
// the choice of security; auth and passCmd are not in the address composed here and are filled in
// after parsing.
std::optional<imap::ImapAccount> ImapAccountDialog::account() const {
    if (!problem().isEmpty()) return std::nullopt;
    const std::string host = server->text().trimmed().toStdString();
    // The colons of an IPv6 address would run into the port's, so ::1 is written as [::1]:993; one
    // typed with brackets stays as it is. front() needs the host to be non-empty, which problem()
    // has made sure of.
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    const std::string url = std::string(security->currentIndex() == 0 ? "imaps://" : "imap://") +
                            Encoded(user->text().toStdString()) + "@" + (v6 ? "[" + host + "]" : host) + ":" +
                            std::to_string(port->value());
    std::optional<imap::ImapAccount> a = imap::ImapAccount::Parse(url);
    if (!a) return std::nullopt;
    a->auth = imap::Auth(authentication->currentData().toInt());
    a->passCmd = passCmd->text().trimmed().toStdString();
    return a;
}

// The first complaint found is returned, and an empty string means the input can be used. The test
// for an empty host has to stay ahead of the front() call below.
QString ImapAccountDialog::problem() const {
    const std::string host = server->text().trimmed().toStdString();
    if (host.empty()) return tr("Enter the server's name.");
    if (user->text().isEmpty()) return tr("Enter the user name.");
    // A single colon means a name with a port, like mail.example.org:993. An IPv6 address has at
    // least two and passes.
    if (std::count(host.begin(), host.end(), ':') == 1)
        return tr("Enter the port in the Port box, not after the server.");
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    // The scheme is imaps here whichever security is chosen; account() puts in the chosen one and
    // tests the result of Parse() itself.
    const std::string url = "imaps://" + Encoded(user->text().toStdString()) + "@" + (v6 ? "[" + host + "]" : host) +
                            ":" + std::to_string(port->value());
    if (const std::string why = imap::ImapUrlProblem(url); !why.empty()) {
        QString w = QString::fromStdString(why);
        if (!w.isEmpty()) w[0] = w[0].toUpper();
        return w + ".";
    }
    if (TakesToken(imap::Auth(authentication->currentData().toInt())) && passCmd->text().trimmed().isEmpty())
        return tr("%1 takes its token from the password command: enter one.").arg(authentication->currentText());
    return {};
}

// Hides QWidget::update(), so a plain update() in this class runs the check and does not ask for a
// repaint.
void ImapAccountDialog::update() {
    const QString p = problem();
    message->setText(p);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(p.isEmpty());
}

}  // namespace quillon::ui::qt
