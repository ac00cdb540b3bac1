#pragma once

#include "program/ModalState.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// Where a restart starts: a block's number (and which of its occurrences when it repeats), a
// line of the file, or the change to a tool (and which one when the tool comes back).
struct TPointReprise {
    enum class Genre { Numero, Ligne, Outil };
    Genre genre = Genre::Numero;
    qint64 valeur = 0;  // N41200: 41200; T5: 5; a line number
    int occurrence = 0; // 0: the only one; k for N41200:k
    QByteArray texte;   // as the operator gave it, upper case: N41200:2, T5, LINE 120

    // "N41200", "N41200:2", "41200" (an N number); "T5", "T5:2" (a tool); "120" (a line).
    // Nothing when the text is none of these.
    static std::optional<TPointReprise> Numero(const QString& texte);
    static std::optional<TPointReprise> Outil(const QString& texte);
    static std::optional<TPointReprise> Ligne(const QString& texte);
};

// A restart built, or why there is none.
struct TReprise {
    // Empty when the restart was built; otherwise why not and the line that made it so, as a
    // control's operator reads it: "G41 ACTIVE LINE 31870".
    QString refus;
    // "%", the program's number with where it restarts, and the blocks that rebuild the
    // machine's state, each with what it restores.
    QByteArray preambule;
    qint64 debut = 0; // byte offset of the restart block in the program
    qint64 ligne = 0; // and its line
    TMachine machine = TMachine::Fraiseuse;
    // The state at the restart block, as the whole program leaves it there.
    std::optional<TEtatModal> etat;
};

// Builds the restart of a program at point. ouvrir() gives a new device on the program at its
// start each time it is called: the program is read through once to find the point and its
// subprograms, once more to rebuild the state, and a subprogram's text is read where it stands.
TReprise Reprendre(const std::function<std::unique_ptr<QIODevice>()>& ouvrir,
                   const TPointReprise& point);

// Writes the restart: its preamble, then the program from its restart block to its end.
// False with erreur set when the program cannot be read or the output cannot be written.
bool EcrireReprise(const TReprise& reprise, QIODevice& programme, QIODevice& sortie,
                   QString& erreur);
