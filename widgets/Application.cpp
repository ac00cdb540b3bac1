#include "widgets/Application.h"

#include "widgets/Messages.h"
#include "widgets/Mnemonics.h"

#include <exception>

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Tarvelon");
    TMnemonics::Install();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Last resort: nothing throws on purpose, and unwinding through Qt's event code is undefined.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorBox(English ? QStringLiteral("Unexpected error")
                             : QStringLiteral("Erreur inattendue"));
    }
    return false;
}

} // namespace platform
