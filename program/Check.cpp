#include "program/Check.h"

#include "program/Profile.h"
#include "program/Reader.h"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What a byte is to the scan of a block: zero for the common case, which costs one look-up.
enum : uchar {
    kRefuse = 1,     // outside the profile's table
    kInterdit = 2,   // refused by every control: NUL, or above 127 on an ISO line
    kOuvre = 4,      // '('
    kFerme = 8,      // ')'
    kPointVirg = 16, // ';': a comment to the block's end
    kNumero = 32,    // 'O', 'o', ':': a program number, whose words are read
};

// A character as a message shows it: itself in back-quotes, or its code when it has no glyph.
QString Car(uchar c) {
    if (c > ' ' && c < 127)
        return QString("`%1`").arg(QChar(c));
    if (c == ' ')
        return QStringLiteral("a blank");
    return "byte 0x" + QString::number(c, 16).toUpper().rightJustified(2, QChar('0'));
}

// What every control refuses in a byte, said.
QString Interdit(uchar c) {
    return c == 0 ? QString("NUL byte: no control reads it")
                  : QString("%1 is not 7-bit ASCII: an ISO line cannot carry it").arg(Car(c));
}

// The text without the blanks at its ends, as QByteArrayView::trimmed() gives it; inline, as it
// runs on every block and a block seldom has any.
inline QByteArrayView SansBlancs(QByteArrayView texte) {
    const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (texte.isEmpty() || (!blanc(texte.front()) && !blanc(texte.back())))
        return texte;
    qsizetype debut = 0;
    qsizetype fin = texte.size();
    while (debut < fin && blanc(texte[debut]))
        ++debut;
    while (fin > debut && blanc(texte[fin - 1]))
        --fin;
    return texte.sliced(debut, fin - debut);
}

// Heidenhain's header or end without its blanks' variety and its final '*': "%NAME G71", or
// nothing when the text does not end with '*'.
QByteArray SansEtoile(QByteArrayView texte) {
    const QByteArrayView t = SansBlancs(texte);
    if (!t.endsWith('*'))
        return QByteArray();
    return t.chopped(1).toByteArray().simplified();
}

class TVerification {
public:
    TVerification(const TProfil& profil, const std::function<bool(const TConstat&)>& constat)
        : profil_(profil), constat_(constat), marque_(profil.titre.section(" (", 0, 0)) {
        for (int c = 0; c < 256; ++c) {
            uchar classe = 0;
            if (!profil.table.isEmpty() && profil.table[c])
                classe |= kRefuse;
            if (c == 0 || (profil.iso && c > 127))
                classe |= kInterdit;
            classe_[c] = classe;
        }
        classe_['('] |= kOuvre;
        classe_[')'] |= kFerme;
        classe_[';'] |= kPointVirg;
        if (profil.numeroMax > 0)
            for (const uchar c : {'O', 'o', ':'})
                classe_[c] |= kNumero;
        enLecture_ = !profil.amorce;
        plages();
    }

    // False once the caller wants no more.
    bool bloc(TBloc& bloc);
    void fin();

    TBilan bilan;

private:
    bool dire(qint64 ligne, qsizetype colonne, TConstat::Gravite gravite, const QString& texte) {
        if (arret_)
            return false;
        TConstat constat;
        constat.ligne = ligne;
        constat.colonne = int(colonne);
        constat.gravite = gravite;
        constat.texte = texte;
        if (gravite == TConstat::Gravite::Erreur)
            ++bilan.erreurs;
        else
            ++bilan.avertissements;
        arret_ = !constat_(constat);
        return !arret_;
    }
    bool erreur(qint64 ligne, qsizetype colonne, const QString& texte) {
        return dire(ligne, colonne, TConstat::Gravite::Erreur, texte);
    }
    bool avertissement(qint64 ligne, qsizetype colonne, const QString& texte) {
        return dire(ligne, colonne, TConstat::Gravite::Avertissement, texte);
    }

    // Says whether the block has a program number's letter outside its comments.
    bool caracteres(const TBloc& bloc);
    // Chooses the runs of bytes ordinaire() tests a block against.
    void plages();
    // Whether every byte of the text lies in the runs of plages(), sixteen at a time: such a
    // block holds nothing caracteres() would look at. False says only "look byte by byte".
    bool ordinaire(QByteArrayView texte) const;
    void numeros(const TBloc& bloc);
    // A block that is not blank: counted, here as it comes on every one, and held against the
    // framing of the controls that require one of their own.
    void cadre(TBloc& bloc, QByteArrayView t) {
        ++pleins_;
        derniere_ = bloc.ligne;
        dernierPourcent_ = t.size() == 1 && t[0] == '%';
        if (profil_.cadre != TProfil::Cadre::Libre && profil_.cadre != TProfil::Cadre::Pourcent)
            entete(bloc, t);
    }
    void entete(TBloc& bloc, QByteArrayView t);

    const TProfil& profil_;
    const std::function<bool(const TConstat&)>& constat_;
    const QString marque_; // the control as messages name it: "Fanuc"
    std::array<uchar, 256> classe_{};
#if defined(__SSE2__)
    // Runs of bytes of class zero, as their first byte and their width less one, in each lane;
    // four of them hold the characters of most blocks under every profile.
    static constexpr int kPlagesMax = 4;
    __m128i debuts_[kPlagesMax]{};
    __m128i largeurs_[kPlagesMax]{};
    int plages_ = 0;
#endif
    bool arret_ = false;
    bool enLecture_ = true; // past the leader, where the control reads
    qint64 lignes_ = 0;

    // The framing: the blocks that are not blank, the first ones and the last one.
    qint64 pleins_ = 0;
    qint64 derniere_ = 0;
    bool dernierPourcent_ = false;
    bool dernierFinHeidenhain_ = false;
    QByteArray entete_; // Heidenhain's "%NAME G71", to match the end block against
};

// The runs of bytes of class zero that hold the characters of most blocks, widest first when
// there are more than a test of sixteen bytes can afford: a block of other bytes is looked at
// byte by byte, as any block would be without them.
void TVerification::plages() {
#if defined(__SSE2__)
    struct TPlage {
        int debut, fin;
    };
    std::vector<TPlage> choisies;
    for (const char c : QByteArrayView(" .-0123456789ABCDEFGHIJKLMNPQRSTUVWXYZ")) {
        const int octet = uchar(c);
        if (classe_[octet] != 0 ||
            std::any_of(choisies.begin(), choisies.end(),
                        [&](const TPlage& p) { return p.debut <= octet && octet <= p.fin; }))
            continue;
        TPlage plage{octet, octet};
        while (plage.debut > 1 && classe_[plage.debut - 1] == 0)
            --plage.debut;
        while (plage.fin < 255 && classe_[plage.fin + 1] == 0)
            ++plage.fin;
        choisies.push_back(plage);
    }
    std::sort(choisies.begin(), choisies.end(),
              [](const TPlage& a, const TPlage& b) { return a.fin - a.debut > b.fin - b.debut; });
    plages_ = int(std::min<size_t>(choisies.size(), kPlagesMax));
    // Fewer runs are repeated, so that the test is always the same four.
    for (int k = 0; k < kPlagesMax && plages_ > 0; ++k) {
        const TPlage& plage = choisies[size_t(k % plages_)];
        debuts_[k] = _mm_set1_epi8(char(plage.debut));
        largeurs_[k] = _mm_set1_epi8(char(plage.fin - plage.debut));
    }
#endif
}

bool TVerification::ordinaire(QByteArrayView texte) const {
#if defined(__SSE2__)
    const char* s = texte.data();
    const qsizetype n = texte.size();
    // A short block costs no more byte by byte.
    if (n < 16 || plages_ == 0)
        return false;
    const auto seize = [&](const char* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Zero in a lane whose byte is in a run: its distance from the run's first byte is no
        // more than the run's width.
        const auto distance = [&](int k) {
            return _mm_subs_epu8(_mm_sub_epi8(x, debuts_[k]), largeurs_[k]);
        };
        const __m128i hors = _mm_min_epu8(_mm_min_epu8(distance(0), distance(1)),
                                          _mm_min_epu8(distance(2), distance(3)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(hors, _mm_setzero_si128())) == 0xFFFF;
    };
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16)
        if (!seize(s + i))
            return false;
    // The last bytes with the sixteen that end the block, some of them seen already.
    return i == n || seize(s + n - 16);
#else
    Q_UNUSED(texte);
    return false;
#endif
}

bool TVerification::caracteres(const TBloc& bloc) {
    const auto* s = reinterpret_cast<const uchar*>(bloc.texte.data());
    const qsizetype n = bloc.texte.size();
    qsizetype i = 0;
    // A program name, <NAME>: its characters are the name's, not the table's.
    if (n > 0 && s[0] == '<' && profil_.numeroMax > 0) {
        const qsizetype fin = bloc.texte.indexOf('>');
        if (fin > 33)
            erreur(bloc.ligne, 2,
                   QString("%1: a program name has at most 32 characters, not %2")
                       .arg(marque_)
                       .arg(fin - 1));
        if (fin > 0)
            i = fin + 1;
    }
    // The control stops on the first bad character of a block: the others are not news.
    bool signale = false;
    const auto refuse = [&](qsizetype j) {
        signale = true;
        const bool minuscule = s[j] >= 'a' && s[j] <= 'z';
        erreur(bloc.ligne, j + 1,
               QString("%1: %2%3 is not in %4")
                   .arg(profil_.alarme, Car(s[j]), minuscule ? " (lower case)" : "",
                        profil_.nomTable));
    };
    qsizetype commentaire = -1; // the column of an open '('
    bool numero = false;
    for (; i < n; ++i) {
        // Most bytes are nothing to the scan: eight at a time, one branch for them all.
        while (i + 8 <= n &&
               (classe_[s[i]] | classe_[s[i + 1]] | classe_[s[i + 2]] | classe_[s[i + 3]] |
                classe_[s[i + 4]] | classe_[s[i + 5]] | classe_[s[i + 6]] | classe_[s[i + 7]]) == 0)
            i += 8;
        if (i == n)
            break;
        const uchar classe = classe_[s[i]];
        if (classe == 0)
            continue;
        if (classe & kInterdit) {
            if (!signale) {
                signale = true;
                erreur(bloc.ligne, i + 1, Interdit(s[i]));
            }
        } else if (commentaire >= 0) {
            if (classe & kFerme)
                commentaire = -1;
            else if ((classe & kRefuse) && !profil_.commentairesLibres && !signale)
                refuse(i);
        } else if (classe & kOuvre) {
            commentaire = i;
        } else if (classe & kNumero) {
            numero = true;
            if ((classe & kRefuse) && !signale)
                refuse(i);
        } else if ((classe & kRefuse) && !signale) {
            refuse(i);
        } else if ((classe & kPointVirg) && profil_.table.isEmpty()) {
            // A comment to the block's end, for the controls that have them: only what every
            // control refuses matters there.
            for (++i; i < n && !signale; ++i)
                if (classe_[s[i]] & kInterdit) {
                    signale = true;
                    erreur(bloc.ligne, i + 1, Interdit(s[i]));
                }
            break;
        }
    }
    if (commentaire >= 0)
        erreur(bloc.ligne, commentaire + 1,
               QString("the comment is not closed before the block's end"));
    return numero;
}

void TVerification::numeros(const TBloc& bloc) {
    // A block of words, not a program's <NAME>.
    if (bloc.mots.empty() || bloc.texte.startsWith('<'))
        return;
    const TMot& premier = bloc.mots.front();
    if (premier.genre == TGenreMot::Isole && premier.lettre == '0') {
        const QByteArrayView reste = bloc.texte.sliced(premier.colonne - 1);
        qsizetype chiffres = 0;
        while (chiffres < reste.size() && reste[chiffres] >= '0' && reste[chiffres] <= '9')
            ++chiffres;
        if (chiffres > 1) {
            erreur(bloc.ligne, premier.colonne,
                   QString("%1: `%2` begins with the digit 0 where the letter O is meant")
                       .arg(marque_, QString::fromLatin1(reste.first(chiffres))));
            return;
        }
    }
    for (const TMot& mot : bloc.mots) {
        if (mot.genre != TGenreMot::Adresse || (mot.adresse() != 'O' && mot.lettre != ':'))
            continue;
        const QString ecrit = QString::fromLatin1(mot.texte);
        const QString plage = QString("O1-O%1").arg(profil_.numeroCourant);
        bool chiffres = !mot.valeur.isEmpty();
        for (const char c : mot.valeur)
            chiffres = chiffres && c >= '0' && c <= '9';
        if (!chiffres) {
            erreur(bloc.ligne, mot.colonne,
                   QString("%1: program number `%2` must be digits alone (%3)")
                       .arg(marque_, ecrit, plage));
            continue;
        }
        const qint64 numero = mot.valeur.size() > 18 ? -1 : mot.valeur.toLongLong();
        if (numero == 0 || numero < 0 || numero > profil_.numeroMax)
            erreur(bloc.ligne, mot.colonne,
                   QString("%1: program number `%2` is out of range (%3)")
                       .arg(marque_, ecrit,
                            numero == 0 || profil_.numeroMax == profil_.numeroCourant
                                ? plage
                                : QString("O1-O%1").arg(profil_.numeroMax)));
        else if (numero > profil_.numeroCourant)
            avertissement(bloc.ligne, mot.colonne,
                          QString("%1: program number `%2` needs the %3-digit option (%4 "
                                  "without it)")
                              .arg(marque_, ecrit)
                              .arg(QString::number(profil_.numeroMax).size())
                              .arg(plage));
    }
}

void TVerification::entete(TBloc& bloc, QByteArrayView t) {
    switch (profil_.cadre) {
    case TProfil::Cadre::Libre:
    case TProfil::Cadre::Pourcent:
        break;
    case TProfil::Cadre::Haas:
        if (pleins_ == 2)
            TLecteurProgramme::LireMots(bloc);
        if (pleins_ == 1 && !dernierPourcent_)
            erreur(bloc.ligne, 1, QString("Haas: the first line must be `%` alone"));
        else if (pleins_ == 2 && (bloc.mots.empty() || bloc.mots.front().adresse() != 'O'))
            erreur(bloc.ligne, 1,
                   QString("Haas: the second line must be the program number (O01234)"));
        break;
    case TProfil::Cadre::Siemens:
        if (pleins_ == 1) {
            const bool forme = t.startsWith("%_N_") && (t.endsWith("_MPF") || t.endsWith("_SPF"));
            const QByteArrayView nom = forme ? t.sliced(4, t.size() - 8) : QByteArrayView();
            if (!forme || nom.isEmpty()) {
                erreur(bloc.ligne, 1,
                       QString("Siemens: the first line must be the header `%_N_NAME_MPF`"));
                break;
            }
            for (qsizetype i = 0; i < nom.size(); ++i)
                if (QByteArrayView("(\"]#$;,").contains(nom[i])) {
                    erreur(bloc.ligne, t.data() - bloc.texte.data() + 5 + i,
                           QString("Siemens: %1 may not be in a program's name")
                               .arg(Car(uchar(nom[i]))));
                    break;
                }
        }
        break;
    case TProfil::Cadre::Heidenhain:
        if (pleins_ == 1) {
            entete_ = SansEtoile(t);
            const QList<QByteArray> mots = entete_.split(' ');
            if (mots.size() != 2 || mots[0].size() < 2 || !mots[0].startsWith('%') ||
                (mots[1] != "G70" && mots[1] != "G71")) {
                entete_.clear();
                erreur(bloc.ligne, 1,
                       QString("Heidenhain: the first line must be `%NAME G71 *` (G70 in inches)"));
            }
        }
        dernierFinHeidenhain_ =
            !entete_.isEmpty() && t.startsWith("N99999999") && SansEtoile(t.sliced(9)) == entete_;
        break;
    }
}

bool TVerification::bloc(TBloc& bloc) {
    ++lignes_;
    const QByteArrayView t = SansBlancs(bloc.texte);
    if (!enLecture_) {
        // The leader before the first '%', and all after the end '%', are not read.
        if (bloc.pourcent && pleins_ == 0) {
            enLecture_ = true;
            cadre(bloc, t);
        }
        return !arret_;
    }
    if (bloc.tronque)
        erreur(bloc.ligne, 1,
               QString("the block is longer than %1 characters: no control takes it")
                   .arg(TLecteurProgramme::kLigneMax));
    // A program's name, <NAME>, is read by caracteres() whatever its bytes.
    const bool numero = (bloc.texte.startsWith('<') || !ordinaire(bloc.texte)) && caracteres(bloc);
    if (profil_.parite && !bloc.pourcent && bloc.texte.size() % 2 != 0)
        erreur(bloc.ligne, 1,
               QString("TV alarm: the block has an odd number of characters (%1)")
                   .arg(bloc.texte.size()));
    if (profil_.numeroMax > 0 && !bloc.pourcent && (numero || t.startsWith('0'))) {
        TLecteurProgramme::LireMots(bloc);
        numeros(bloc);
    }
    if (!t.isEmpty()) {
        cadre(bloc, t);
        if (profil_.amorce && bloc.pourcent)
            enLecture_ = false;
    }
    return !arret_;
}

void TVerification::fin() {
    if (profil_.amorce && pleins_ == 0 && lignes_ > 0) {
        erreur(1, 1,
               QString("%1: no `%` line: the control ignores everything up to the first line "
                       "end after a `%`")
                   .arg(marque_));
        return;
    }
    if (arret_ || pleins_ == 0)
        return;
    switch (profil_.cadre) {
    case TProfil::Cadre::Libre:
    case TProfil::Cadre::Siemens:
        break;
    case TProfil::Cadre::Pourcent:
        if (!dernierPourcent_)
            avertissement(derniere_, 1,
                          QString("%1: no `%` after the last block: a control set to read to "
                                  "`%` waits for more")
                              .arg(marque_));
        break;
    case TProfil::Cadre::Haas:
        if (!dernierPourcent_ || pleins_ < 2)
            erreur(derniere_, 1, QString("Haas: the last line must be `%`"));
        break;
    case TProfil::Cadre::Heidenhain:
        if (!dernierFinHeidenhain_)
            erreur(
                derniere_, 1,
                QString("Heidenhain: PROGRAM INCOMPLETE: the last block must be "
                        "`N99999999 %1 *`")
                    .arg(entete_.isEmpty() ? QString("%NAME G71") : QString::fromLatin1(entete_)));
        break;
    }
}

} // namespace

QString Verdict(const TBilan& bilan) {
    if (!bilan.erreurLecture.isEmpty())
        return QString();
    return bilan.erreurs > 0          ? QStringLiteral("errors")
           : bilan.avertissements > 0 ? QStringLiteral("warnings")
                                      : QStringLiteral("clean");
}

TBilan Verifier(QIODevice& source, const TProfil& profil,
                const std::function<bool(const TConstat&)>& constat) {
    TVerification verification(profil, constat);
    TLecteurProgramme lecteur(source);
    // The check scans every byte itself; words are read only where a number is.
    lecteur.setMots(false);
    TBloc bloc;
    bool suite = true;
    while (suite && lecteur.suivant(bloc))
        suite = verification.bloc(bloc);
    if (!lecteur.erreur().isEmpty()) {
        verification.bilan.erreurLecture = lecteur.erreur();
        return verification.bilan;
    }
    if (suite)
        verification.fin();
    return verification.bilan;
}
