#pragma once

#include <QString>
#include <optional>

struct TConstat;

// The command line asks for a check of programs: --check anywhere in it.
bool WantsCheck(int argc, char** argv);

// Checks each FILE against a control's profile and prints its findings on standard output:
// exit status 0 when none is an error, 1 when one is or a file cannot be read, 2 when the
// command line is wrong.
int RunCheck(int argc, char** argv);

// The control a --control NAME|none names: its profile's name, "" for none;
// nothing, with *error saying what may be given, for a name no profile has.
std::optional<QString> ControlOption(const QString& nom, QString* error);

// A finding as editors and CI runners read it: FILE:LINE:COL: error: TEXT.
QString ConstatTexte(const QString& fichier, const TConstat& constat);
// A finding as one JSON object on one line.
QByteArray ConstatJson(const QString& fichier, const QString& profil, const TConstat& constat);
