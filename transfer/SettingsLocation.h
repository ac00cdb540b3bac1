#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>

// Where a settings file may be.
struct SettingsPlaces {
    // The program's own path with ".INI": a build or a portable copy keeps it there.
    QString besideProgram;
    // The program is installed (IsInstalledFolder): it keeps nothing beside itself.
    bool installed = false;
    // The user's own (~/.config/Tarvelon/tarvelon.INI), for an installed program.
    QString user;
    // The shop's, handed to every user (/etc/xdg/Tarvelon/tarvelon.INI), most important first.
    QStringList shared;
};

// The file a run reads at start and writes at close, and the files read
// under it for the keys it does not have.
struct SettingsChoice {
    QString file;
    QStringList under; // the shared files there are, most important first; never written
};

// Whether a program in folder is an installed one: the bin folder of the
// prefix this build installs to, or a folder of the system or of a user's
// installs (/bin, /usr/bin, /usr/local/bin, /usr/games, a folder of its own
// below /usr/lib or /usr/libexec, /opt/NAME/bin, ~/.local/bin). Whoever runs
// it, root included, its folder is nobody's settings folder.
bool IsInstalledFolder(const QString& folder);

// The places of this machine: beside the running program, and the user's and
// the shop's configuration folders (XDG_CONFIG_HOME, XDG_CONFIG_DIRS).
SettingsPlaces DefaultSettingsPlaces();

// The file beside the program when the program is not installed and that
// file exists or its folder is writable: a build or a portable copy works as
// it always has. Otherwise the user's own file, over the shared files that
// exist.
SettingsChoice ChooseSettings(const SettingsPlaces& places);

// Fixes the settings of this run (--settings FILE), before the first read; an
// empty file goes back to ChooseSettings.
void UseSettings(const SettingsChoice& choice);
// The settings of this run.
SettingsChoice CurrentSettings();
QString SettingsFileName();

// The settings file, read over the shared ones: a key it lacks reads from
// them. Written back (WriteSettingsFile), it gets only the keys it had and
// those whose value differs from the shared files'.
platform::TIniFile ReadSettingsFile();
// Writes it back, making its folder first: the user's configuration folder
// does not exist before the first close.
platform::TResult WriteSettingsFile(const platform::TIniFile& ini);
