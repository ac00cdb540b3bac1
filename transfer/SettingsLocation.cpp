#include "transfer/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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

// The folder with links resolved when it exists, else as written.
QString resolved(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

bool isSystemFolder(const QString& folder) {
    // The system's program folders and its programs' own below /usr, a
    // vendor's below /opt, and where a user installs for themselves.
    static const QRegularExpression system("^((/usr|/usr/local)?/s?bin|/usr(/local)?/games|"
                                           "/usr(/local)?/(lib|lib64|libexec)/.+|/opt/[^/]+/bin|"
                                           ".*/\\.local/bin)$");
    return system.match(folder).hasMatch();
}

} // namespace

bool IsInstalledFolder(const QString& folder) {
    // Root may write every one of them: whether the folder can be written
    // says nothing of whose it is.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    const QString real = resolved(folder);
    return isSystemFolder(path) || isSystemFolder(real) ||
           real == resolved(QStringLiteral(TARVELON_INSTALL_BINDIR));
}

SettingsPlaces DefaultSettingsPlaces() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    SettingsPlaces places;
    places.besideProgram = program.absolutePath() + '/' + program.completeBaseName() + ".INI";
    places.installed = IsInstalledFolder(program.absolutePath());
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
    // A file left beside an installed program (by an older version run as
    // root) is not read either.
    if (!places.installed && (QFileInfo::exists(places.besideProgram) ||
                              isWritableFolder(QFileInfo(places.besideProgram).absolutePath())))
        return {places.besideProgram, {}};
    SettingsChoice choice{places.user, {}};
    for (const QString& shared : places.shared)
        if (QFileInfo::exists(shared))
            choice.under << shared;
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
    platform::TIniFile ini(settings.file);
    // Read at each start, so a change of the shop's file reaches every user;
    // the least important at the bottom.
    std::optional<platform::TIniFile> under;
    for (auto shared = settings.under.crbegin(); shared != settings.under.crend(); ++shared) {
        platform::TIniFile next(*shared);
        if (under)
            next.SetDefaults(std::move(*under));
        under = std::move(next);
    }
    if (under)
        ini.SetDefaults(std::move(*under));
    return ini;
}

platform::TResult WriteSettingsFile(const platform::TIniFile& ini) {
    QDir().mkpath(QFileInfo(ini.FileName()).absolutePath());
    return ini.UpdateFile();
}
