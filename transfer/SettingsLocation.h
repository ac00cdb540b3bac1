#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>

// Where a settings file may be.
struct SettingsPlaces {
    // The program's own path with ".INI": a build or a portable copy keeps it there.
    QString besideProgram;
    // The user's own (~/.config/Tarvelon/tarvelon.INI), for an installed program.
    QString user;
    // The shop's, handed to every user (/etc/xdg/Tarvelon/tarvelon.INI), most important first.
    QStringList shared;
};

// The file a run reads at start and writes at close, and the file it is read
// from while it does not exist yet.
struct SettingsChoice {
    QString file;
    QString startFrom; // empty: a missing file reads as all defaults
};

// The places of this machine: beside the running program, and the user's and
// the shop's configuration folders (XDG_CONFIG_HOME, XDG_CONFIG_DIRS).
SettingsPlaces DefaultSettingsPlaces();

// The file beside the program when it exists or its folder is writable: a
// build or a portable copy works as it always has. Otherwise the user's own
// file, which starts from the first shared file until the user has one.
SettingsChoice ChooseSettings(const SettingsPlaces& places);

// Fixes the settings of this run (--settings FILE), before the first read; an
// empty file goes back to ChooseSettings.
void UseSettings(const SettingsChoice& choice);
// The settings of this run.
SettingsChoice CurrentSettings();
QString SettingsFileName();

// The settings file, read; writing it back (WriteSettingsFile) writes
// SettingsFileName() even when it was read from the shared file.
platform::TIniFile ReadSettingsFile();
// Writes it back, making its folder first: the user's configuration folder
// does not exist before the first close.
platform::TResult WriteSettingsFile(const platform::TIniFile& ini);
