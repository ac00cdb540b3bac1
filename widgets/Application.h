#pragma once

#include <QApplication>

namespace platform {

// The application object: an error that escapes an event handler ends that
// handler, is shown in the standard error box, and the event loop goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace platform
