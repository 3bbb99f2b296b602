/*
 * Asks the user a question in a modal box and returns the vb answer code, or settles it unseen
 * when autoAnswer is set. The low three bits of the style choose the buttons and the bits under
 * 0x70 the icon. ButtonsOf, Offers and DefaultAnswer switch on the same button bits, so a new
 * button set has to be added to all three. On both paths beforeShow runs first and onAnswered
 * last.
 */
#include "qt/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace quillon::ui::qt {
namespace {
// Only CRLF pairs become line feeds; a CR or LF on its own is kept.
QString ToQt(const std::string& s) {
    QString t = QString::fromStdString(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QMessageBox::StandardButtons ButtonsOf(int style) {
    switch (style & 7) {
        case vbOKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case vbYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case vbYesNo: return QMessageBox::Yes | QMessageBox::No;
        default: return QMessageBox::Ok;
    }
}

bool Offers(int style, int answer) {
    switch (style & 7) {
        case vbOKCancel: return answer == vbOK || answer == vbCancel;
        case vbYesNoCancel: return answer == vbYes || answer == vbNo || answer == vbCancel;
        case vbYesNo: return answer == vbYes || answer == vbNo;
        default: return answer == vbOK;
    }
}

// 0 means none of the four buttons; Show replaces it before returning.
int AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Ok: return vbOK;
        case QMessageBox::Cancel: return vbCancel;
        case QMessageBox::Yes: return vbYes;
        case QMessageBox::No: return vbNo;
        default: return 0;
    }
}
}  // namespace

int QtMessageBox::DefaultAnswer(int style) {
    switch (style & 7) {
        case vbYesNoCancel:
        case vbYesNo: return vbYes;
        default: return vbOK;
    }
}

int QtMessageBox::Show(const std::string& text, int style, const std::string& title) {
    int answer = 0;
    if (beforeShow) beforeShow();
    if (autoAnswer) {
        // With autoAnswer vbOK, a vbOKCancel box gets vbOK, while a vbYesNo box has no OK button
        // and gets vbYes.
        answer = Offers(style, *autoAnswer) ? *autoAnswer : DefaultAnswer(style);
    } else {
        QWidget* parent = parentWindow ? parentWindow : QApplication::activeWindow();
        // exec runs a nested event loop in which the parent can be destroyed and take the box with
        // it. The QPointer is then null and the delete below does nothing.
        QPointer<QMessageBox> box = new QMessageBox(parent);
        box->setWindowTitle(ToQt(title));
        box->setText(ToQt(text));
        box->setStandardButtons(ButtonsOf(style));
        box->setIcon((style & 0x70) == vbCritical      ? QMessageBox::Critical
                     : (style & 0x70) == vbInformation ? QMessageBox::Information
                                                       : QMessageBox::NoIcon);
        box->setWindowModality(Qt::ApplicationModal);
        const int first = (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? QMessageBox::Yes : QMessageBox::Ok;
        box->setDefaultButton(static_cast<QMessageBox::StandardButton>(first));
        // Closing a box without Cancel gives its first button, never "no answer".
        if ((style & 7) == vbYesNo) box->setEscapeButton(QMessageBox::No);
        const int pressed = box->exec();
        answer = AnswerOf(pressed);
        if (answer == 0) answer = (style & 7) == vbOKOnly ? vbOK : (style & 7) == vbYesNo ? vbNo : vbCancel;
        delete box.data();
    }
    if (onAnswered) onAnswered(text, style, answer);
    return answer;
}

}  // namespace quillon::ui::qt
