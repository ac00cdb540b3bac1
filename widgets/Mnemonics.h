#pragma once

#include <QObject>

namespace platform {

// Settles the Alt+letter keys that a window's buttons and its menu bar share. The toolkit
// takes such a key as ambiguous and hands it to each owner in turn without acting: the first
// press only moves the focus to the button, the next one opens the menu. Here the enabled
// button on the window acts at once, as the operator looking at it expects; its menu stays
// reachable with Alt alone then the arrows, or with F10. Keys shared by items of one menu are
// left to the toolkit, which selects them in turn.
class TMnemonics : public QObject {
    Q_OBJECT

public:
    // Watches every window of the application; one is enough.
    static void Install();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace platform
