/*
 * Each function builds a message box on its own stack, names it and blocks in exec() until the
 * user closes it, so the calls belong on the GUI thread once a QApplication exists.
 */
#include "widgets/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void ShowMessage(const QString& text) {
    // With no active window the parent is null, and exec() still makes the box modal.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName("ShowMessage");
    box.exec();
}

Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons) {
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    QMessageBox::Icon icon = QMessageBox::Question;
    switch (buttons) {
    case Buttons::YesNo:
        standard = QMessageBox::Yes | QMessageBox::No;
        break;
    case Buttons::YesNoCancel:
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case Buttons::Ok:
        // Only the icon changes here, since the OK button is already the starting value.
        icon = QMessageBox::Information;
        break;
    }
    QMessageBox box(icon, caption, text, standard, owner);
    box.setObjectName("MessageBox");
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Ok:
        return Answer::Ok;
    default:
        // Takes Cancel, including Escape on a YesNoCancel box; on a YesNo box Escape counts as No.
        return Answer::Cancel;
    }
}

void ShowErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("ErrorBox");
    box.exec();
}

void ShowFailure(const TResult& result) {
    if (!result.ok)
        ShowErrorBox(result.message);
}

} // namespace platform
