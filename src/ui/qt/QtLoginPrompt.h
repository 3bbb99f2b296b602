#pragma once
// The login questions in dialogs: the password in a masked entry, a
// certificate that did not verify with its SHA-256 fingerprint and why.
#include <QPointer>
#include <QWidget>

#include "app/AccountLogin.h"

namespace quillon::ui::qt {

class QtLoginPrompt : public app::LoginPrompt {
public:
    explicit QtLoginPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    [[nodiscard]] std::string AskSecret(const imap::ImapAccount& account, const std::string& why) override;
    [[nodiscard]] bool AskCertificate(const imap::ImapAccount& account, const std::string& sha256,
                                      const std::string& why) override;

    // The question's text, for tests: the fingerprint in pairs of hex digits.
    [[nodiscard]] static QString CertificateText(const imap::ImapAccount& account, const std::string& sha256,
                                                 const std::string& why);

private:
    QPointer<QWidget> parent_;
};

}  // namespace quillon::ui::qt
