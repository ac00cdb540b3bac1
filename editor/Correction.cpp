#include "editor/Correction.h"

#include "platform/Cp1252.h"
#include "program/Profile.h"
#include "program/Reader.h"

#include <QBuffer>
#include <QHash>
#include <algorithm>
#include <map>

QByteArray OctetsDuTexte(const std::vector<QString>& lignes) {
    qsizetype taille = 0;
    for (const QString& ligne : lignes)
        taille += ligne.size() + 1;
    QByteArray octets;
    octets.reserve(taille);
    bool premiere = true;
    for (const QString& ligne : lignes) {
        if (!premiere)
            octets.append('\n');
        premiere = false;
        for (const QChar c : ligne) {
            if (c.unicode() < 0x80) {
                octets.append(char(c.unicode()));
                continue;
            }
            // A character the code page lacks cannot be saved either; any byte above 0x7F stands
            // for it, which no ISO control takes.
            const int octet = platform::UnicodeToCp1252(c);
            octets.append(char(octet < 0 ? 0xBF : octet));
        }
    }
    return octets;
}

TBilan VerifierLignes(const std::vector<QString>& lignes, const TProfil& profil,
                      const std::function<bool(const TConstat&)>& constat) {
    QByteArray octets = OctetsDuTexte(lignes);
    QBuffer source(&octets);
    source.open(QIODevice::ReadOnly);
    return Verifier(source, profil, constat);
}

namespace {

// Where a line's comments lie, as the check reads them: 0-based [start, end) in characters.
struct TPortees {
    std::vector<std::pair<qsizetype, qsizetype>> commentaires;
    bool pourcent = false;

    bool commentaire(qsizetype i) const {
        return std::any_of(commentaires.begin(), commentaires.end(),
                           [i](const auto& p) { return i >= p.first && i < p.second; });
    }
};

TPortees Portees(const QString& ligne) {
    QByteArray octets = OctetsDuTexte({ligne});
    QBuffer source(&octets);
    source.open(QIODevice::ReadOnly);
    TLecteurProgramme lecteur(source);
    TBloc bloc;
    TPortees portees;
    if (!lecteur.suivant(bloc))
        return portees;
    portees.pourcent = bloc.pourcent;
    for (const TCommentaire& commentaire : bloc.commentaires) {
        const qsizetype debut = commentaire.colonne - 1;
        // '(' and its text, and ')' when the comment is closed; ';' runs to the end.
        const qsizetype fin = commentaire.pointVirgule || !commentaire.ferme
                                  ? ligne.size()
                                  : debut + commentaire.texte.size() + 2;
        portees.commentaires.emplace_back(debut, std::min(fin, ligne.size()));
    }
    return portees;
}

// The findings of a check, counted by line (1-based), and where each lies.
struct TReleve {
    QHash<qint64, int> parLigne;
    std::vector<std::pair<qint64, int>> places;
    qint64 total = 0;
};

TReleve Relever(const std::vector<QString>& lignes, const TProfil& profil) {
    TReleve releve;
    VerifierLignes(lignes, profil, [&releve](const TConstat& constat) {
        ++releve.parLigne[constat.ligne];
        releve.places.emplace_back(constat.ligne, constat.colonne);
        ++releve.total;
        return true;
    });
    return releve;
}

QString Majuscules(const QString& ligne) {
    const TPortees portees = Portees(ligne);
    QString corrigee = ligne;
    for (qsizetype i = 0; i < corrigee.size(); ++i)
        if (corrigee[i] >= 'a' && corrigee[i] <= 'z' && !portees.commentaire(i))
            corrigee[i] = corrigee[i].toUpper();
    return corrigee;
}

QString SansGuillemets(const QString& ligne) {
    const TPortees portees = Portees(ligne);
    QString corrigee;
    for (qsizetype i = 0; i < ligne.size(); ++i)
        if (!(ligne[i] == '"' && portees.commentaire(i)))
            corrigee.append(ligne[i]);
    return corrigee;
}

// The character a finding points at, if it is inside the line.
QChar Caractere(const std::vector<QString>& lignes, qint64 ligne, int colonne) {
    if (ligne < 1 || ligne > qint64(lignes.size()))
        return QChar();
    const QString& texte = lignes[size_t(ligne - 1)];
    return colonne >= 1 && colonne <= texte.size() ? texte[colonne - 1] : QChar();
}

// Line-by-line corrections: each line a finding points at that changer changes, kept where the
// check run again finds less on that line.
TCorrection ParLigne(TCorrection::Genre genre, const std::vector<QString>& lignes,
                     const TProfil& profil, const TReleve& avant,
                     const std::function<bool(qint64, int)>& concerne,
                     const std::function<QString(const QString&)>& changer) {
    std::map<qsizetype, QString> candidats;
    for (const auto& [ligne, colonne] : avant.places)
        if (!candidats.count(ligne - 1) && concerne(ligne, colonne)) {
            const QString& texte = lignes[size_t(ligne - 1)];
            const QString corrigee = changer(texte);
            if (corrigee != texte)
                candidats.emplace(ligne - 1, corrigee);
        }
    TCorrection correction;
    correction.genre = genre;
    if (candidats.empty())
        return correction;
    std::vector<QString> essai = lignes;
    for (const auto& [ligne, corrigee] : candidats)
        essai[size_t(ligne)] = corrigee;
    const TReleve apres = Relever(essai, profil);
    for (const auto& [ligne, corrigee] : candidats)
        if (apres.parLigne.value(ligne + 1) < avant.parLigne.value(ligne + 1))
            correction.changements.push_back({ligne, lignes[size_t(ligne)], corrigee});
    if (correction.changements.empty())
        return correction;
    correction.premiere = correction.changements.front().ligne;
    correction.fin = correction.changements.back().ligne + 1;
    correction.lignes.assign(lignes.begin() + correction.premiere, lignes.begin() + correction.fin);
    for (const TCorrection::TChangement& changement : correction.changements)
        correction.lignes[size_t(changement.ligne - correction.premiere)] = changement.apres;
    return correction;
}

bool Pourcent(const QString& ligne) {
    return ligne.trimmed() == "%";
}

// A '%' line added at the start or after the last line that is not blank, kept when the check
// run again finds less in the whole program.
TCorrection PourcentManquant(TCorrection::Genre genre, const std::vector<QString>& lignes,
                             const TProfil& profil, const TReleve& avant) {
    TCorrection correction;
    correction.genre = genre;
    qsizetype place = 0;
    if (genre == TCorrection::Genre::PourcentDebut) {
        if (Pourcent(lignes.front()) || !avant.parLigne.contains(1))
            return correction;
    } else {
        qsizetype derniere = qsizetype(lignes.size()) - 1;
        while (derniere > 0 && lignes[size_t(derniere)].trimmed().isEmpty())
            --derniere;
        const bool constatAlaFin =
            std::any_of(avant.places.begin(), avant.places.end(),
                        [derniere](const auto& place) { return place.first >= derniere + 1; });
        if (Pourcent(lignes[size_t(derniere)]) || !constatAlaFin)
            return correction;
        place = derniere + 1;
    }
    std::vector<QString> essai = lignes;
    essai.insert(essai.begin() + place, QStringLiteral("%"));
    if (Relever(essai, profil).total >= avant.total)
        return correction;
    correction.premiere = correction.fin = place;
    correction.lignes = {QStringLiteral("%")};
    correction.changements.push_back({place, QString(), QStringLiteral("%")});
    return correction;
}

} // namespace

TCorrection Proposer(TCorrection::Genre genre, const std::vector<QString>& lignes,
                     const TProfil& profil) {
    using Genre = TCorrection::Genre;
    const TReleve avant = Relever(lignes, profil);
    const auto caractere = [&lignes](qint64 ligne, int colonne) {
        return Caractere(lignes, ligne, colonne);
    };
    switch (genre) {
    case Genre::Majuscules:
        return ParLigne(
            genre, lignes, profil, avant,
            [&](qint64 ligne, int colonne) {
                const QChar c = caractere(ligne, colonne);
                return c >= 'a' && c <= 'z' &&
                       !Portees(lignes[size_t(ligne - 1)]).commentaire(colonne - 1);
            },
            Majuscules);
    case Genre::Guillemets:
        // Fanuc's ISO table has no '"'; other controls may take it in a comment.
        if (!profil.nom.startsWith("fanuc"))
            return TCorrection{genre, 0, 0, {}, {}};
        return ParLigne(
            genre, lignes, profil, avant,
            [&](qint64 ligne, int colonne) {
                return caractere(ligne, colonne) == '"' &&
                       Portees(lignes[size_t(ligne - 1)]).commentaire(colonne - 1);
            },
            SansGuillemets);
    case Genre::PariteTV:
        if (profil.nom != "fanuc-tv")
            return TCorrection{genre, 0, 0, {}, {}};
        return ParLigne(
            genre, lignes, profil, avant,
            [&](qint64 ligne, int) {
                const QString& texte = lignes[size_t(ligne - 1)];
                return !texte.trimmed().isEmpty() && !Portees(texte).pourcent;
            },
            [](const QString& texte) { return texte + ' '; });
    case Genre::PourcentDebut:
    case Genre::PourcentFin:
        return PourcentManquant(genre, lignes, profil, avant);
    }
    return TCorrection{genre, 0, 0, {}, {}};
}
