#include "transfer/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Named here, not after the application's names, which the window and the
// command line need not set alike.
const QString kInConfigFolder = "Tarvelon/tarvelon.INI";

SettingsChoice chosen;

bool isWritableFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

} // namespace

SettingsPlaces DefaultSettingsPlaces() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    SettingsPlaces places;
    places.besideProgram = program.absolutePath() + '/' + program.completeBaseName() + ".INI";
    places.user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
                  kInConfigFolder;
    // The first folder is the user's own; the others are the shared ones.
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : folders.mid(1))
        places.shared << folder + '/' + kInConfigFolder;
    return places;
}

SettingsChoice ChooseSettings(const SettingsPlaces& places) {
    if (QFileInfo::exists(places.besideProgram) ||
        isWritableFolder(QFileInfo(places.besideProgram).absolutePath()))
        return {places.besideProgram, {}};
    SettingsChoice choice{places.user, {}};
    if (!QFileInfo::exists(places.user)) {
        for (const QString& shared : places.shared) {
            if (QFileInfo::exists(shared)) {
                choice.startFrom = shared;
                break;
            }
        }
    }
    return choice;
}

void UseSettings(const SettingsChoice& choice) {
    chosen = choice;
}

SettingsChoice CurrentSettings() {
    if (!chosen.file.isEmpty())
        return chosen;
    return ChooseSettings(DefaultSettingsPlaces());
}

QString SettingsFileName() {
    return CurrentSettings().file;
}

platform::TIniFile ReadSettingsFile() {
    const SettingsChoice settings = CurrentSettings();
    if (settings.startFrom.isEmpty() || QFileInfo::exists(settings.file))
        return platform::TIniFile(settings.file);
    // The user's file starts as the shop's, comments and [Ports] included.
    platform::TIniFile ini(settings.startFrom);
    ini.SetFileName(settings.file);
    return ini;
}

platform::TResult WriteSettingsFile(const platform::TIniFile& ini) {
    QDir().mkpath(QFileInfo(ini.FileName()).absolutePath());
    return ini.UpdateFile();
}
