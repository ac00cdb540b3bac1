#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

class QIODevice;

// Two versions of a program are compared as a control's punch leaves them,
// leaving out what a punch changes without meaning to, and nothing else:
//  - line ends: CR LF, LF and a CR alone all end a line;
//  - the line's framing codes: NUL, DC1 to DC4 and DEL (leader, punch on
//    and off);
//  - lines that hold only '%', the tape's start and end marks;
//  - blank lines before the first line that holds something and after the
//    last one;
//  - spaces and tabs outside comments, which a control drops between words
//    or adds there; inside a comment's parentheses they count.
// What is left of a line is its key: two lines are the same when their keys
// are. Letters keep their case, and nothing else is read into a line.

// A line of one version: as it came (its end and framing codes left out),
// its key, and its number in the file (from 1).
struct TLigneLue {
    QByteArray texte;
    QByteArray cle;
    int64_t numero = 0;
};

// Reads a version a line at a time, a piece of the file at a time: a large
// program is never held whole.
class TLecteurLignes {
public:
    explicit TLecteurLignes(QIODevice& device);
    // The next line that counts; false at the end.
    bool suivante(TLigneLue& ligne);
    // The device could not be read to its end.
    bool echec() const { return Echec; }
    // Lines of the file read so far, those left out included.
    int64_t lignes() const { return Numero; }

private:
    bool brute(TLigneLue& ligne);
    bool remplir();

    QIODevice& Device;
    QByteArray Tampon;
    qsizetype Pos = 0;
    bool Fin = false;
    bool Echec = false;
    bool CrAvant = false; // the last piece ended on a CR: a LF next is its end
    int64_t Numero = 0;
    bool Contenu = false;           // a line that holds something was seen
    std::deque<TLigneLue> Blanches; // blank lines held until something follows
    TLigneLue Suivante;             // the line that ended the blank ones
    bool SuivantePrete = false;
};

// What the comparison hands on, in the order of the files: a line both
// versions have, one only the first (sent) has, one only the second
// (received) has.
struct TRecepteurEcarts {
    std::function<void(const TLigneLue& a, const TLigneLue& b)> commun;
    std::function<void(const TLigneLue& a)> retire;
    std::function<void(const TLigneLue& b)> ajoute;
};

// Walks both versions side by side, streaming: where they differ it reads on
// until three lines in a row agree again (or the stretch grows past a bound:
// 64k lines or 16 MiB a side, then taken as changed whole) and finds the
// fewest lines removed and added in between. Memory stays bounded by the
// stretches that differ, whatever the files' size. false when a device
// could not be read to its end. *lignesA: the lines a has, those left out
// included.
bool ComparerFlux(QIODevice& a, QIODevice& b, const TRecepteurEcarts& recepteur,
                  int64_t* lignesA = nullptr);

struct TComparaison {
    bool lu = false; // both versions were read to their end
    int64_t ajoutees = 0;
    int64_t retirees = 0;
    bool identique() const { return lu && ajoutees == 0 && retirees == 0; }
    // "identical", or "modified +N -M" (lines added and removed).
    QString texte() const;
};

TComparaison Comparer(QIODevice& envoye, QIODevice& recu);
TComparaison Comparer(const QString& envoye, const QString& recu);
