#include "platform/Application.h"

#include "platform/Messages.h"

#include <exception>

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Tarvelon");
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Last resort only: nothing throws on purpose, but an exception (std::bad_alloc, a bug) must
    // not unwind through Qt's event code, which is undefined; show it and let the loop go on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Erreur inattendue"));
    }
    return false;
}

} // namespace platform
