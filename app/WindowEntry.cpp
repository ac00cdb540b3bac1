#include "app/MainTarvel.h"
#include "transfer/SettingsLocation.h"
#include "widgets/Application.h"

#include <QFile>
#include <QtGlobal>

// The window, loaded by the program only when it opens one (cli/Window.cpp): a transfer from the
// command line, a service or the floor page never pays for the display's libraries.
// settings: the file --settings named, whole path; null for none. One window per machine tool,
// each with its own port.
extern "C" Q_DECL_EXPORT int TarvelonWindow(int argc, char** argv, const char* settings) {
    if (settings)
        UseSettings({QFile::decodeName(settings), {}});

    platform::TApplication application(argc, argv);
    // The desktop matches the window to its installed entry, icon included.
    QGuiApplication::setDesktopFileName("org.tarvelon.Tarvelon");
    CreateWindows();
    Form1->show();
    const int result = application.exec();
    DestroyWindows();
    return result;
}
