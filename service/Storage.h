#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The file name a received program is stored under, from its text: its
// program number (O1234.iso, O1234.bin in binary), its name (<NAME> gives
// NAME.iso, %_N_NAME_MPF NAME.MPF, BEGIN PGM NAME NAME.H), or, when it
// names none, the time it came (received-YYYYMMDD-HHMMSS.iso).
QString NomRecu(const QByteArray& text, bool binary, const QDateTime& when);

// The numbered backup names of file in its folder, as cp --backup=numbered
// makes them (file.~1~, file.~2~, ...), oldest first.
QStringList Sauvegardes(const QString& file);

// Where a store went: the file and the backup the replaced file became (""
// when none was kept); or why it failed.
struct TRangement {
    QString Fichier;
    QString Sauvegarde;
    QString Erreur;
};

// Stores a program as name in folder, whole or not at all: write makes the
// new file at the path it is given (flushed to the disk) and returns "" or
// why it failed; the file name replaced, if any, is kept as the next
// numbered backup, and beyond versions of them the oldest go. The folder is
// locked meanwhile, so services sharing it never lose a version.
TRangement Ranger(const QString& folder, const QString& name, int versions,
                  const std::function<QString(const QString& path)>& write);

// An ISO program as a control punched it, without the line's own codes: the
// flow codes (DC1, DC3) and the DC2 before it, the DC4 and DC3 after it.
// Everything between stays as it came.
QByteArray SansCodesDeLigne(const QByteArray& received);

// Writes bytes as a new file at path, flushed to the disk; "" or why not.
QString EcrireFichier(const QString& path, const QByteArray& bytes);
