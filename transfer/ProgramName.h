#pragma once

#include <QByteArray>
#include <QString>

// A part program's own name, as its text gives it.
struct TNomProgramme {
    // How the text names it: a program number (O1234), a name in angle
    // brackets (<NAME>), a punch-tape header (%_N_NAME_MPF), a program
    // heading (BEGIN PGM NAME).
    enum class Forme { Aucune, Numero, Chevrons, Bande, Entete };

    Forme forme = Forme::Aucune;
    QString nom;       // O1234, NAME; "" when the text names none
    QString extension; // the type the name carries (MPF, SPF, H); "" for the others
};

// The first name the text gives its program, read block by block (the
// leader's NULs and DC codes, blanks and comments aside). A name made of
// anything but letters, digits, '_' and '-' (and '.' inside it) counts as
// none: a name from the line becomes a file name.
TNomProgramme NomDuProgramme(const QByteArray& text);

// The program number of a text: "O1234", "NAME", or "" when it has none.
QString NumeroProgramme(const QByteArray& text);
