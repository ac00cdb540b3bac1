#pragma once

#include "program/Check.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

struct TProfil;

// The editor's lines as the bytes a send puts on the line (Windows-1252, one byte a character,
// LF between lines), so that a finding's byte column is the character's column in the editor.
QByteArray OctetsDuTexte(const std::vector<QString>& lignes);

// Checks the editor's lines; constat as Verifier's.
TBilan VerifierLignes(const std::vector<QString>& lignes, const TProfil& profil,
                      const std::function<bool(const TConstat&)>& constat);

// One kind of correction over the text: lines [premiere, fin) replaced by lignes (fin ==
// premiere inserts them before line premiere). Lines are 0-based here.
struct TCorrection {
    enum class Genre {
        Majuscules, // lower-case letters outside comments
        Guillemets, // '"' in comments, which Fanuc's ISO table lacks
        PariteTV,   // a space that makes a block's length even
        PourcentDebut,
        PourcentFin,
    };
    Genre genre = Genre::Majuscules;
    qsizetype premiere = 0;
    qsizetype fin = 0;
    std::vector<QString> lignes;
    // The lines changed, 0-based, with their text before and after: what the operator is shown.
    struct TChangement {
        qsizetype ligne;
        QString avant;
        QString apres;
    };
    std::vector<TChangement> changements;
};

// The correction of that kind the text calls for, or none (an empty changements). It is certain:
// made only where the check finds something, and kept only on the lines where the check, run
// again over the corrected text, finds less than before.
TCorrection Proposer(TCorrection::Genre genre, const std::vector<QString>& lignes,
                     const TProfil& profil);
