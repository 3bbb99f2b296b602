/*
 * Builds a dialog whose child widgets are created and laid out in the constructor and then filled
 * by Form_Load, which must run after them because it writes through their pointers. The maker's
 * address and the home page come from the HelpHost; the title, version and legal notice come from
 * VersionInfo. The two click handlers share host_, a reference the dialog does not own, so the
 * host must outlive the dialog. They ask it for the address at the moment of the click and leave
 * opening the window to it.
 */
#include "qt/frmAbout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/VersionInfo.h"

namespace quillon::qt {

namespace {

// The product logo: a quill over a blue disc.
QPixmap Logo() {
    QPixmap pm(64, 64);
    // A new pixmap's pixels are undefined until filled; without this the corners outside the disc
    // could show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(32, 58, 112));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    QPainterPath quill;
    quill.moveTo(18, 50);
    quill.cubicTo(22, 30, 34, 16, 50, 12);
    quill.cubicTo(46, 28, 36, 40, 22, 46);
    quill.closeSubpath();
    p.setBrush(QColor(250, 246, 220));
    p.drawPath(quill);
    p.setPen(QPen(QColor(250, 246, 220), 2));
    p.drawLine(14, 54, 22, 44);
    return pm;
}

}  // namespace

frmAbout::frmAbout(HelpHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("frmAbout");
    lblHeading = new QLabel(this);
    lblHeading->setObjectName("lblHeading");
    QFont f = lblHeading->font();
    f.setPointSizeF(f.pointSizeF() * 1.8);
    f.setBold(true);
    lblHeading->setFont(f);
    Picture1 = new QLabel(this);
    Picture1->setObjectName("Picture1");
    Picture1->setPixmap(Logo());
    Label2 = new QLabel("Version Number:", this);
    Label2->setObjectName("Label2");
    txtVersionNumber = new QLineEdit(this);
    txtVersionNumber->setObjectName("txtVersionNumber");
    txtVersionNumber->setReadOnly(true);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    // Escaping comes before the newlines become break tags; in the other order the tags themselves
    // would be escaped and shown as text.
    Label1->setText(QString::fromStdString(host.Links().makerAddress).toHtmlEscaped().replace('\n', "<br>"));
    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    // The address is only the visible text here. The link's target is a bare "#", and the click
    // handler ignores what the label passes and reads the address from the host again.
    const QString home = QString::fromStdString(host.Links().homePage);
    // Shown as a link; the click opens our own browser window, not the desktop's.
    Label3->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(home.toHtmlEscaped()));
    Label3->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label3->setCursor(Qt::PointingHandCursor);
    connect(Label3, &QLabel::linkActivated, this, [this](const QString&) { Label3_Click(); });
    txtCopyright = new QPlainTextEdit(this);
    txtCopyright->setObjectName("txtCopyright");
    txtCopyright->setReadOnly(true);
    Harrowgatehome = new QPushButton("Product Home Page", this);
    Harrowgatehome->setObjectName("Harrowgatehome");
    connect(Harrowgatehome, &QPushButton::clicked, this, [this] { Harrowgatehome_Click(); });
    ok_button = new QPushButton("OK", this);
    ok_button->setObjectName("ok_button");
    ok_button->setDefault(true);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    // The logo spans rows 0 and 1, beside the heading and the version line; column 1 takes the
    // spare width.
    grid->addWidget(Picture1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lblHeading, 0, 1, 1, 2);
    auto* version = new QHBoxLayout;
    version->addWidget(Label2);
    version->addWidget(txtVersionNumber, 1);
    grid->addLayout(version, 1, 1, 1, 2);
    grid->addWidget(Label1, 2, 1, 1, 2);
    grid->addWidget(Label3, 3, 1, 1, 2);
    grid->addWidget(txtCopyright, 4, 0, 1, 3);
    grid->addWidget(Harrowgatehome, 5, 1);
    grid->addWidget(ok_button, 5, 2);
    grid->setColumnStretch(1, 1);
    Form_Load();
    resize(460, 360);
}

void frmAbout::Form_Load() {
    // CR LF pairs become single LFs, so the notice reaches the text box with one kind of line end.
    txtCopyright->setPlainText(QString::fromStdString(VersionInfo::LegalNotice()).replace("\r\n", "\n"));
    txtVersionNumber->setText(QString::fromStdString(VersionInfo::VersionText()));
    lblHeading->setText(VersionInfo::kTitle);
    setWindowTitle(QStringLiteral("About ") + VersionInfo::kTitle);
}

void frmAbout::Label3_Click() { host_.OpenBrowser(host_.Links().homePage, true); }

void frmAbout::Harrowgatehome_Click() { host_.OpenBrowser(host_.Links().productPage, true); }

}  // namespace quillon::qt
