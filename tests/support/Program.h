#pragma once

#include "app/MainTarvel.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <memory>

class SimulatedPort;

// The program as a test runs it: a fresh working folder (where "Tarvel.tmp"
// goes), the settings file beside the test executable, and the five windows.
class Program {
public:
    Program();
    ~Program();

    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Writes the settings file, or removes it when content is null.
    static void writeSettings(const QByteArray& content);
    static QByteArray readSettings();

    // Creates the windows (which reads the settings file); the port opener
    // is given before the first activation.
    void create(platform::DeviceOpener opener);
    // Shows the main window and waits until its activation sequence has run.
    // The language dialog, when it comes, must be answered by the caller's
    // ModalDriver.
    void activate();
    // create + activate.
    void start(platform::DeviceOpener opener);
    // Asks the main window to close, as its close box does.
    void close();

    TForm1* form() const { return Form1; }
    template <typename T> T* control(const char* name) const {
        return Form1->findChild<T*>(QString::fromLatin1(name));
    }

private:
    QTemporaryDir dir_;
    QString previousFolder_;
};
