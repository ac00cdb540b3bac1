#include "app/MainTarvel.h"
#include "cli/CommandLine.h"
#include "transfer/SettingsLocation.h"
#include "widgets/Application.h"

int main(int argc, char** argv) {
    // A transfer from the command line needs no display: no window is made.
    if (WantsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    if (!HasDisplay())
        return SayNoDisplay();
    // One window per machine tool, each with its own port: --settings FILE.
    if (const QString settings = SettingsOption(argc, argv); !settings.isEmpty())
        UseSettings({settings, {}});

    platform::TApplication application(argc, argv);
    // The desktop matches the window to its installed entry, icon included.
    QGuiApplication::setDesktopFileName("org.tarvelon.Tarvelon");
    CreateWindows();
    Form1->show();
    const int result = application.exec();
    DestroyWindows();
    return result;
}
