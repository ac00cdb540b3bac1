#pragma once

#include <QApplication>

namespace platform {

// The application object. Operations report failures as values and their handlers show them;
// notify only guards against an exception that a bug let escape.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace platform
