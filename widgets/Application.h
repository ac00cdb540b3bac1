#pragma once

#include <QApplication>

namespace platform {

// The application object. Operations report failures as values and their handlers show them;
// notify only guards against an exception that a bug let escape.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The language of the last-resort message: the windows tell it whenever theirs changes.
    void SetEnglish(bool english) { English = english; }

private:
    bool English = false;
};

} // namespace platform
