#pragma once
// File > Add IMAP Account...: the server, port, security, user,
// authentication and an optional password command of a new account.
// OK is offered only when the entries make an account address.
#include <QDialog>

#include <optional>

#include "store/imap/ImapAccount.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quillon::ui::qt {

class ImapAccountDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImapAccountDialog(QWidget* parent = nullptr);

    // The account the entries name; empty while they name none, with the
    // reason in problem().
    [[nodiscard]] std::optional<imap::ImapAccount> account() const;
    [[nodiscard]] QString problem() const;

    // The widgets, for tests.
    QLineEdit* server = nullptr;
    QSpinBox* port = nullptr;
    QComboBox* security = nullptr;  // "SSL/TLS", "STARTTLS"
    QLineEdit* user = nullptr;
    QComboBox* authentication = nullptr;  // "Automatic", "PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER"
    QLineEdit* passCmd = nullptr;
    QLabel* message = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void update();
    void securityChanged();
};

}  // namespace quillon::ui::qt
