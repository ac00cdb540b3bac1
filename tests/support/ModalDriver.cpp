#include "tests/support/ModalDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

ModalDriver::ModalDriver() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
    timer_.start();
}

void ModalDriver::expect(Action action) {
    pending_.append(std::move(action));
}

void ModalDriver::clearSeen() {
    seen_.clear();
    unexpected_.clear();
}

QString ModalDriver::textOf(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        return box->text();
    return modal->windowTitle();
}

void ModalDriver::poll() {
    handled_.removeIf([](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || handled_.contains(modal))
        return;
    handled_.append(modal);
    modal->installEventFilter(this);
    seen_.append(textOf(modal));
    if (pending_.isEmpty()) {
        unexpected_.append(textOf(modal));
        cancel()(modal);
        return;
    }
    const Action action = pending_.takeFirst();
    action(modal);
}

// A window is forgotten as soon as it hides, so the same dialog shown again
// right away (before the next poll) is answered as a new window.
bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        handled_.removeIf([watched](const QPointer<QWidget>& w) { return w.data() == watched; });
    }
    return false;
}

ModalDriver::Action ModalDriver::press(const QString& button) {
    return [button](QWidget* modal) {
        // A message box's standard buttons answer to their English names in either language.
        const std::pair<const char*, QMessageBox::StandardButton> standard[] = {
            {"Yes", QMessageBox::Yes},
            {"No", QMessageBox::No},
            {"Cancel", QMessageBox::Cancel},
            {"OK", QMessageBox::Ok}};
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            for (const auto& [name, role] : standard)
                if (button == name && box->button(role)) {
                    box->button(role)->click();
                    return;
                }
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            if (QString(b->text()).remove('&') == button && b->isVisible()) {
                b->click();
                return;
            }
        }
        qWarning("ModalDriver: no button %s in \"%s\"", qPrintable(button),
                 qPrintable(textOf(modal)));
        cancel()(modal);
    };
}

ModalDriver::Action ModalDriver::chooseFile(const QString& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            qWarning("ModalDriver: \"%s\" is not a file dialog", qPrintable(textOf(modal)));
            cancel()(modal);
            return;
        }
        // As an operator would: type the name into the file name box and confirm.
        // A file the dialog proposed stays selected in its list, and the
        // selection would win over the typed name.
        if (auto* list = dialog->findChild<QAbstractItemView*>("listView"))
            list->clearSelection();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

ModalDriver::Action ModalDriver::cancel() {
    return [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* escape = box->escapeButton()) {
                escape->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    };
}
