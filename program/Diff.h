#pragma once

#include "program/Compare.h"

#include <QByteArray>
#include <cstdio>
#include <vector>

// A unified diff, the form patch and review tools read, written as the
// comparison walks the two versions: hunks of the lines that differ with
// three lines of context each side, "@@ -l,s +l,s @@" numbered by the lines
// of the files, "-" for a line only the first (sent) version has, "+" for
// one only the second (received) has. Only a hunk being built is held.
class TDiffUnifie {
public:
    // out: where it goes; couleur: ANSI colours (a terminal's).
    TDiffUnifie(FILE* out, bool couleur, int contexte = 3);

    // The header naming both versions: "--- nomA" and "+++ nomB".
    void entete(const QByteArray& nomA, const QByteArray& nomB);
    // The receiver to hand ComparerFlux; fin() once it has returned, with
    // the count of lines of the first file it gave (-1: not known).
    TRecepteurEcarts recepteur();
    void fin(int64_t lignesA = -1);
    // A hunk or more was written: the versions differ.
    bool differe() const { return Differe; }
    // The output could not be written (a closed pipe): the rest is skipped.
    bool echec() const { return Echec; }

private:
    struct Ligne {
        char genre; // ' ', '-', '+'
        QByteArray texte;
        int64_t a = 0, b = 0; // its number in each file that has it
    };

    void commun(const TLigneLue& a, const TLigneLue& b);
    void change(char genre, const TLigneLue& ligne);
    // Writes the hunk, its common lines at the end beyond the context left
    // out; those of them that may begin the next hunk are kept for it.
    void fermer(bool finale);
    void ecrire(const char* debut, const QByteArray& texte, const char* finCouleur);

    FILE* Out;
    bool Couleur;
    int Contexte;
    bool Differe = false;
    bool Echec = false;
    // Outside a hunk: the last common lines, for the next hunk's context.
    std::vector<Ligne> Avant;
    // The hunk being built, and where it begins in each file.
    bool DansBloc = false;
    std::vector<Ligne> Bloc;
    int64_t DebutA = 0, DebutB = 0;
    // Common lines at its end so far.
    qsizetype Queue = 0;
    int64_t DernierA = 0, DernierB = 0; // the last line of each file seen
    int64_t LignesA = -1;
};
