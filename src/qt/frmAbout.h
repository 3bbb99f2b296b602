#pragma once
// The About window: title, version from the build, maker, legal notice and
// two links that open the help browser modally.
#include <QDialog>

#include "support/HelpHost.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillon::qt {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    frmAbout(HelpHost& host, QWidget* parent = nullptr);

    QLabel* lblHeading;
    QLabel* Picture1;
    QLabel* Label2;
    QLineEdit* txtVersionNumber;
    QLabel* Label1;
    QLabel* Label3;
    QPlainTextEdit* txtCopyright;
    QPushButton* Harrowgatehome;
    QPushButton* ok_button;

    void Label3_Click();
    void Harrowgatehome_Click();

private:
    HelpHost& host_;
    void Form_Load();
};

}  // namespace quillon::qt
