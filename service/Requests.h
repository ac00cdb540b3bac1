#pragma once

#include <QByteArray>
#include <QString>

// What a request program asks for, from its comment: (SEND NAME) or (LIST).
struct TDemande {
    enum class Genre { Inconnue, Envoi, Liste };
    Genre genre = Genre::Inconnue;
    QString nom; // the program asked for, as punched
};

TDemande LireDemande(const QByteArray& text);

// The file of Programs a (SEND NAME) gets, or why none: the file of that
// exact name, else the one whose base name is NAME (NAME.*), else the one
// whose first program number is NAME. Never a file outside the folder: not
// by an absolute path, not by "..", not through a symbolic link that leads
// out; a name that tries is refused, and refus says so in the words the
// answer carries (NOT FOUND O1234, AMBIGUOUS O1234, REFUSED ../X OUTSIDE
// PROGRAMS).
struct TTrouve {
    QString fichier;
    QString refus;
};
TTrouve TrouveProgramme(const QString& programs, const QString& name);

// The files the control may ask for, one comment line each: name, size,
// date. numero is the answer's program number.
QByteArray ListeProgrammes(const QString& programs, const QString& numero);

// A program that only says something to the operator at the control.
QByteArray ProgrammeMessage(const QString& numero, const QString& text);
