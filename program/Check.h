#pragma once

#include <QString>
#include <functional>

class QIODevice;
struct TProfil;

// One thing the check found, where the control will meet it.
struct TConstat {
    enum class Gravite {
        Erreur,        // the control would stop (an alarm)
        Avertissement, // it would take the program, but likely not as meant
    };
    qint64 ligne = 0; // 1-based
    int colonne = 0;  // 1-based, in bytes of the line
    Gravite gravite = Gravite::Erreur;
    QString texte; // names the control's alarm where there is one
};

// What a whole check found, counted.
struct TBilan {
    qint64 erreurs = 0;
    qint64 avertissements = 0;
    QString erreurLecture; // the source could not be read to its end: nothing can be said
};

// What a whole check says of a program, as the journal records it: "clean", "warnings" (none
// an error), "errors"; "" when the source could not be read to its end.
QString Verdict(const TBilan& bilan);

// Reads the program from source as the profile's control would and reports each finding, in
// order, to constat; constat returns false to stop early (a caller that shows the first 20).
// Bounded memory whatever the program's size.
TBilan Verifier(QIODevice& source, const TProfil& profil,
                const std::function<bool(const TConstat&)>& constat);
