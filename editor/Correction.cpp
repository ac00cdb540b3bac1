#include "editor/Correction.h"

#include "platform/Cp1252.h"
#include "program/Profile.h"
#include "program/Reader.h"

#include <QBuffer>
#include <QHash>
#include <algorithm>
#include <map>

namespace {

// One line's characters as bytes, n of them from sortie on. ASCII, nearly all of a program, is
// copied in a loop the compiler vectorises; a line with anything else is made again through the
// code page.
void Encoder(const char16_t* entree, qsizetype n, char* sortie) {
    char16_t ou = 0;
    for (qsizetype i = 0; i < n; ++i) {
        ou |= entree[i];
        sortie[i] = char(entree[i]);
    }
    if (ou < 0x80)
        return;
    for (qsizetype i = 0; i < n; ++i)
        if (entree[i] >= 0x80) {
            // A character the code page lacks cannot be saved either; any byte above 0x7F
            // stands for it, which no ISO control takes.
            const int octet = platform::UnicodeToCp1252(QChar(entree[i]));
            sortie[i] = char(octet < 0 ? 0xBF : octet);
        }
}

const char16_t* Caracteres(const QString& ligne) {
    return reinterpret_cast<const char16_t*>(ligne.constData());
}

// The lines read as bytes as the reader asks for them: the check of a 20 MB text needs no 20 MB
// copy, and each piece is read while it is still in the cache.
class TSourceLignes : public QIODevice {
public:
    explicit TSourceLignes(const std::vector<QString>& lignes) : lignes_(lignes) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 fait = 0;
        while (fait < maxSize && ligne_ < lignes_.size()) {
            const QString& ligne = lignes_[ligne_];
            if (colonne_ < ligne.size()) {
                const qsizetype n =
                    qsizetype(std::min<qint64>(ligne.size() - colonne_, maxSize - fait));
                Encoder(Caracteres(ligne) + colonne_, n, data + fait);
                colonne_ += n;
                fait += n;
                continue;
            }
            // The line's end, but after the last line, which has none.
            if (ligne_ + 1 < lignes_.size())
                data[fait++] = '\n';
            ++ligne_;
            colonne_ = 0;
        }
        return fait; // 0 at the end, which is where the reader stops
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const std::vector<QString>& lignes_;
    size_t ligne_ = 0;
    qsizetype colonne_ = 0;
};

} // namespace

QByteArray OctetsDuTexte(const std::vector<QString>& lignes) {
    qsizetype taille = 0;
    for (const QString& ligne : lignes)
        taille += ligne.size() + 1;
    QByteArray octets(lignes.empty() ? 0 : taille - 1, Qt::Uninitialized);
    char* sortie = octets.data();
    bool premiere = true;
    for (const QString& ligne : lignes) {
        if (!premiere)
            *sortie++ = '\n';
        premiere = false;
        Encoder(Caracteres(ligne), ligne.size(), sortie);
        sortie += ligne.size();
    }
    return octets;
}

TBilan VerifierLignes(const std::vector<QString>& lignes, const TProfil& profil,
                      const std::function<bool(const TConstat&)>& constat) {
    TSourceLignes source(lignes);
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

// The findings of a check on each line (1-based): how many, and the column of the first, where
// the control stops reading the block.
struct TReleve {
    struct TLigne {
        int nombre = 0;
        int premiere = 0;
    };
    QHash<qint64, TLigne> parLigne;

    // The line reads better: fewer findings, or as many with the first further on (the check
    // names the first refused character of a block only).
    bool mieux(qint64 ligne, const TReleve& avant) const {
        const TLigne a = avant.parLigne.value(ligne);
        const TLigne b = parLigne.value(ligne);
        return b.nombre < a.nombre || (b.nombre == a.nombre && b.premiere > a.premiere);
    }
};

TReleve Relever(const std::vector<QString>& lignes, const TProfil& profil) {
    TReleve releve;
    VerifierLignes(lignes, profil, [&releve](const TConstat& constat) {
        TReleve::TLigne& ligne = releve.parLigne[constat.ligne];
        if (ligne.nombre == 0 || constat.colonne < ligne.premiere)
            ligne.premiere = constat.colonne;
        ++ligne.nombre;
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

// Line-by-line corrections: each line with a finding that changer changes, kept where the check
// run again reads that line better.
TCorrection ParLigne(TCorrection::Genre genre, const std::vector<QString>& lignes,
                     const TProfil& profil, const TReleve& avant,
                     const std::function<QString(const QString&)>& changer) {
    std::map<qsizetype, QString> candidats;
    for (auto it = avant.parLigne.cbegin(); it != avant.parLigne.cend(); ++it)
        if (it.key() >= 1 && it.key() <= qint64(lignes.size())) {
            const qint64 ligne = it.key();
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
        if (apres.mieux(ligne + 1, avant))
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

// A '%' line added at the start, for the controls that read from a '%' on, or after the last
// line that is not blank, for those that end on one; kept when the check run again finds nothing
// on the first line, or less on the last, than before.
TCorrection PourcentManquant(TCorrection::Genre genre, const std::vector<QString>& lignes,
                             const TProfil& profil, const TReleve& avant) {
    TCorrection correction;
    correction.genre = genre;
    const bool haas = profil.cadre == TProfil::Cadre::Haas;
    qsizetype place = 0;
    qint64 lue = 1; // the line whose findings tell, 1-based, after the insertion
    if (genre == TCorrection::Genre::PourcentDebut) {
        if (!(haas || profil.amorce) || Pourcent(lignes.front()) || !avant.parLigne.contains(1))
            return correction;
    } else {
        if (!(haas || profil.cadre == TProfil::Cadre::Pourcent))
            return correction;
        qsizetype derniere = qsizetype(lignes.size()) - 1;
        while (derniere > 0 && lignes[size_t(derniere)].trimmed().isEmpty())
            --derniere;
        if (Pourcent(lignes[size_t(derniere)]) || !avant.parLigne.contains(derniere + 1))
            return correction;
        place = derniere + 1;
        lue = derniere + 1;
    }
    std::vector<QString> essai = lignes;
    essai.insert(essai.begin() + place, QStringLiteral("%"));
    const TReleve apres = Relever(essai, profil);
    const bool mieux = genre == TCorrection::Genre::PourcentDebut
                           ? !apres.parLigne.contains(1)
                           : apres.parLigne.value(lue).nombre < avant.parLigne.value(lue).nombre;
    if (!mieux)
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
    switch (genre) {
    case Genre::Majuscules:
        return ParLigne(genre, lignes, profil, avant, Majuscules);
    case Genre::Guillemets:
        // Only where the table refuses '"' in comments too: Fanuc's. Elsewhere it may be meant.
        if (profil.table.isEmpty() || !profil.table[uchar('"')] || profil.commentairesLibres)
            return TCorrection{genre, 0, 0, {}, {}};
        return ParLigne(genre, lignes, profil, avant, SansGuillemets);
    case Genre::PariteTV:
        if (!profil.parite)
            return TCorrection{genre, 0, 0, {}, {}};
        return ParLigne(genre, lignes, profil, avant, [](const QString& texte) {
            return texte.trimmed().isEmpty() || Portees(texte).pourcent ? texte : texte + ' ';
        });
    case Genre::PourcentDebut:
    case Genre::PourcentFin:
        return PourcentManquant(genre, lignes, profil, avant);
    }
    return TCorrection{genre, 0, 0, {}, {}};
}
