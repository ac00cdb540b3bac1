#include "widgets/Mnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcutEvent>

namespace platform {

namespace {

// The one enabled, visible button of the window whose caption underlines the key's letter;
// none when there is none, or more than one (those the toolkit takes in turn).
QAbstractButton* ButtonFor(QWidget* window, const QKeySequence& key) {
    QAbstractButton* found = nullptr;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || !button->isEnabled() || button->window() != window ||
            QKeySequence::mnemonic(button->text()) != key)
            continue;
        if (found)
            return nullptr;
        found = button;
    }
    return found;
}

// F10 opens the window's first menu, the way most desktops reach a menu bar.
bool OpenMenuBar(QWidget* window) {
    auto* mainWindow = qobject_cast<QMainWindow*>(window);
    QMenuBar* bar = mainWindow ? qobject_cast<QMenuBar*>(mainWindow->menuWidget()) : nullptr;
    if (!bar || !bar->isVisible())
        return false;
    for (QAction* action : bar->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            bar->setActiveAction(action);
            return true;
        }
    }
    return false;
}

} // namespace

void TMnemonics::Install() {
    if (qApp->findChild<TMnemonics*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new TMnemonics(qApp));
}

bool TMnemonics::eventFilter(QObject* receiver, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return false;
    if (event->type() == QEvent::Shortcut) {
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (!shortcut->isAmbiguous())
            return false;
        QAbstractButton* button = ButtonFor(widget->window(), shortcut->key());
        if (!button)
            return false;
        // Whoever the toolkit picked this time, the button acts, as it does for a key of its own.
        if (!button->isDown())
            button->animateClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress && widget->isWindow()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier)
            return OpenMenuBar(widget);
    }
    return false;
}

} // namespace platform
