#include "program/Restart.h"

#include "program/PlainRun.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>

namespace {

// Subprograms call each other at most this deep; Fanuc's own limit is lower.
constexpr int kProfondeurAppels = 8;

std::optional<TPointReprise> Point(const QString& texte, TPointReprise::Genre genre,
                                   const QString& lettre) {
    static const QRegularExpression forme("^([A-Z]?)0*(\\d+)(?::(\\d+))?$");
    const QString t = texte.trimmed().toUpper();
    const QRegularExpressionMatch m = forme.match(t);
    if (!m.hasMatch() || (!m.captured(1).isEmpty() && m.captured(1) != lettre) ||
        (lettre.isEmpty() && !m.captured(3).isEmpty()))
        return std::nullopt;
    TPointReprise point;
    point.genre = genre;
    point.valeur = m.captured(2).toLongLong();
    point.occurrence = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (point.valeur <= 0 || (!m.captured(3).isEmpty() && point.occurrence <= 0))
        return std::nullopt;
    point.texte = (lettre.isEmpty() ? QString("LINE %1").arg(point.valeur)
                                    : lettre + m.captured(2) +
                                          (point.occurrence ? ":" + m.captured(3) : QString()))
                      .toLatin1();
    return point;
}

qint64 Entier(const TMot* mot) {
    const std::optional<double> v = mot ? mot->nombre() : std::nullopt;
    return v ? qint64(*v) : -1;
}

// The same for an N of every block: its digits alone, in a long program, are read directly.
qint64 Entier(const TSurvol::Mot* mot) {
    if (!mot)
        return -1;
    qint64 n = 0;
    for (const char c : mot->valeur) {
        if (c < '0' || c > '9' || mot->valeur.size() > 15) {
            const std::optional<double> v = NombreEcrit(mot->valeur);
            return v ? qint64(*v) : -1;
        }
        n = n * 10 + (c - '0');
    }
    return mot->valeur.isEmpty() ? -1 : n;
}

// A number as a preamble writes it: always with its decimal point, so no control reads it in
// least increments.
QByteArray Nombre(double v) {
    QByteArray texte = QByteArray::number(v, 'f', 4);
    while (texte.endsWith('0'))
        texte.chop(1);
    return texte == "-0." ? "0." : texte;
}

// The block holds this G or M code (M6 matches M06).
bool Contient(const TBloc& bloc, char lettre, const char* code) {
    for (const TMot& mot : bloc.mots)
        if (mot.genre == TGenreMot::Adresse && mot.adresse() == lettre &&
            !mot.valeur.contains('#') && !mot.valeur.contains('[') &&
            TCode(lettre, mot.valeur).vue() == code)
            return true;
    return false;
}

bool Annule(const TValeurModale& valeur, const char* annulation) {
    return valeur.code.isEmpty() || valeur.code == annulation;
}

// What the first reading finds: the machine, the program's number, where its subprograms'
// texts start, and the restart block.
struct TIndex {
    TMachine machine = TMachine::Fraiseuse;
    QByteArray numero; // O1234 as written
    struct Position {
        qint64 debut = 0;
        qint64 ligne = 0;
    };
    QHash<qint64, Position> sousProgrammes; // O number -> the block after its O block
    Position cible;
    // The state before the restart block, read along, and that block's text; whether a
    // subprogram was called before it (then the state is read again, calls followed).
    std::optional<TEtatModal> avant;
    QByteArray texteCible;
    bool appels = false;
    int trouves = 0;      // blocks that match the point in the main program
    qint64 ligneSous = 0; // a match after the main program's end, in a subprogram
};

// A lathe's program changes tools by T0101 and has no M6: the first megabyte tells, where a
// program calls its first tools.
TMachine Machine(QIODevice& source) {
    TLecteurProgramme lecteur(source);
    lecteur.setMots(false);
    TBloc bloc;
    TSurvol survol;
    bool m6 = false;
    bool t4 = false;
    while (lecteur.suivant(bloc) && bloc.debut < 1024 * 1024 && !m6) {
        if (TLecteurProgramme::Survoler(bloc, survol) && !survol.contient('T') &&
            !survol.contient('M'))
            continue;
        TLecteurProgramme::LireMots(bloc);
        if (const TMot* t = bloc.mot('T'))
            t4 = t4 || t->valeur.size() >= 4;
        m6 = Contient(bloc, 'M', "M6");
    }
    return !m6 && t4 ? TMachine::Tour : TMachine::Fraiseuse;
}

// Finds the restart block, the program's subprograms and its number, and reads the state up to
// the restart block on the way: one reading of the file. Most blocks of a long program only
// move the tool: runs of them are taken whole (TSerie), the other blocks' words are found by a
// quick scan, and only a block with a program number, a code or a tool, or one the scan
// leaves, is read word by word.
QString Indexer(QIODevice& source, const TPointReprise& point, TIndex& index, TEtatModal etat) {
    constexpr quint32 lents = TSurvol::Bit('O') | TSurvol::Bit('T') | TSurvol::Bit('M');
    TLecteurProgramme lecteur(source);
    lecteur.setMots(false);
    TBloc bloc;
    TSurvol survol;
    bool fin = false;
    bool m6 = false;
    qint64 outilAppele = -1;
    // A run stops before the line sought and before any block that may hold the N sought,
    // which are matched block by block; a plain block changes no tool.
    const QByteArray numero = point.genre == TPointReprise::Genre::Numero
                                  ? QByteArray::number(point.valeur)
                                  : QByteArray();
    // After a try at a run that found none, the next blocks are read one by one, more of them
    // after each such try: a program of few plain blocks pays little for looking.
    int pause = 0;
    int attente = 0;
    const bool series = SeriesRentables();
    for (;;) {
        // The state is read up to the restart block, in the main program.
        const bool etatLu = !fin && !index.avant;
        if (attente > 0) {
            --attente;
        } else if (series && (!etatLu || etat.serieSimple())) {
            const qint64 avantLigne =
                point.genre == TPointReprise::Genre::Ligne && lecteur.ligne() < point.valeur
                    ? point.valeur - lecteur.ligne() - 1
                    : -1;
            const TSerie serie =
                LireSerie(lecteur.enAvance(), numero, avantLigne, lecteur.ligne() + 1);
            if (serie.blocs > 0) {
                if (etatLu)
                    etat.lireSerie(serie.derniers, serie.lignes);
                lecteur.passer(serie.octets, serie.blocs);
                pause = 0;
            } else {
                pause = qMin(2 * pause + 1, 63);
                attente = pause;
            }
        }
        if (!lecteur.suivant(bloc))
            break;
        const bool simple = TLecteurProgramme::Survoler(bloc, survol) && !(survol.lettres & lents);
        if (!simple)
            TLecteurProgramme::LireMots(bloc);
        // The block that ends the main program still belongs to it.
        const bool principal = !fin;
        const TMot* o = bloc.mot('O') ? bloc.mot('O') : bloc.mot(':');
        const TMot* t = bloc.mot('T');
        if (t)
            outilAppele = Entier(t);
        // A block the scan kept has no words read: no number, tool or code to find in it.
        const bool changement = !simple && Contient(bloc, 'M', "M6");
        m6 = m6 || changement;
        fin = fin || (!simple && (Contient(bloc, 'M', "M30") || Contient(bloc, 'M', "M2")));
        if (o && !principal)
            index.sousProgrammes.insert(Entier(o), {bloc.suite, bloc.ligne});
        else if (o && index.numero.isEmpty())
            index.numero = "O" + o->valeur.toByteArray();

        bool correspond = false;
        switch (point.genre) {
        case TPointReprise::Genre::Ligne:
            correspond = bloc.ligne == point.valeur;
            break;
        case TPointReprise::Genre::Numero:
            correspond = (simple ? Entier(survol.mot('N')) : Entier(bloc.mot('N'))) == point.valeur;
            break;
        case TPointReprise::Genre::Outil:
            // A mill changes tools at its M6; a lathe's T0505 is tool 5 with its offset 5.
            if (changement)
                correspond = outilAppele == point.valeur;
            else if (t && !m6 && t->valeur.size() >= 3)
                correspond = Entier(t) / 100 == point.valeur && Entier(t) % 100 != 0;
            break;
        }
        if (correspond && !principal)
            index.ligneSous = bloc.ligne;
        if (correspond && principal && ++index.trouves == qMax(1, point.occurrence)) {
            index.cible = {bloc.debut, bloc.ligne};
            etat.rattraper();
            index.avant = etat;
            index.texteCible = bloc.texte.toByteArray();
        }
        if (principal && !index.avant && !(simple && etat.lireSimple(bloc, survol))) {
            if (simple)
                TLecteurProgramme::LireMots(bloc);
            etat.lire(bloc);
            index.appels = index.appels || Contient(bloc, 'M', "M98");
        }
    }
    return lecteur.erreur();
}

class TLecture {
public:
    TLecture(const std::function<std::unique_ptr<QIODevice>()>& ouvrir, const TIndex& index,
             TEtatModal& etat)
        : ouvrir_(ouvrir), index_(index), etat_(etat) {}

    // Reads the main program up to the restart block, calling its subprograms as the control
    // does; false with refus set when a call cannot be followed. restart is the restart block,
    // read by lecteur.
    bool jusquA(TLecteurProgramme& lecteur, qint64 cible, TBloc& restart) {
        lecteur.setMots(false);
        while (lecteur.suivant(restart)) {
            if (restart.ligne == cible) {
                TLecteurProgramme::LireMots(restart);
                etat_.rattraper();
                return true;
            }
            if (!lire(restart, 0))
                return false;
        }
        refus = lecteur.erreur().isEmpty() ? QString("RESTART BLOCK NOT FOUND") : lecteur.erreur();
        return false;
    }

    QString refus;

private:
    // A block read without its words: the quick scan's when it has no code, else word by word.
    bool lire(TBloc& bloc, int profondeur) {
        if (TLecteurProgramme::Survoler(bloc, survol_) && etat_.lireSimple(bloc, survol_))
            return true;
        TLecteurProgramme::LireMots(bloc);
        etat_.lire(bloc);
        return !Contient(bloc, 'M', "M98") || appeler(bloc, profondeur);
    }

    bool appeler(const TBloc& bloc, int profondeur) {
        qint64 numero = Entier(bloc.mot('P'));
        qint64 fois = bloc.mot('L') ? Entier(bloc.mot('L')) : 1;
        if (!bloc.mot('L') && bloc.mot('P') && bloc.mot('P')->valeur.size() > 4) {
            // M98 P31000: three times O1000.
            fois = qMax<qint64>(1, numero / 10000);
            numero %= 10000;
        }
        const auto sous = index_.sousProgrammes.constFind(numero);
        if (numero < 0 || sous == index_.sousProgrammes.constEnd()) {
            refus = QString("M98 P%1 NOT IN THE FILE LINE %2").arg(numero).arg(bloc.ligne);
            return false;
        }
        if (profondeur >= kProfondeurAppels) {
            refus = QString("SUBPROGRAM CALLS TOO DEEP LINE %1").arg(bloc.ligne);
            return false;
        }
        for (qint64 n = 0; n < fois; ++n) {
            std::unique_ptr<QIODevice> source = ouvrir_();
            if (!source || !source->seek(sous->debut)) {
                refus = source ? source->errorString() : QString("CANNOT READ THE PROGRAM");
                return false;
            }
            TLecteurProgramme lecteur(*source, sous->ligne, sous->debut);
            lecteur.setMots(false);
            TBloc corps;
            bool retour = false;
            while (!retour && lecteur.suivant(corps)) {
                if (!lire(corps, profondeur + 1))
                    return false;
                retour = Contient(corps, 'M', "M99");
            }
        }
        return true;
    }

    const std::function<std::unique_ptr<QIODevice>()>& ouvrir_;
    const TIndex& index_;
    TEtatModal& etat_;
    TSurvol survol_;
};

QString Actif(const TValeurModale& valeur) {
    return QString("%1 ACTIVE LINE %2").arg(QString::fromLatin1(valeur.code)).arg(valeur.ligne);
}

// Why no restart can be built at this block, or nothing.
QString Refus(const TEtatModal& etat, const TBloc& restart) {
    if (!etat.obstacle.isEmpty())
        return QString("%1 LINE %2").arg(etat.obstacle).arg(etat.obstacleLigne);
    if (etat.contour.ligne)
        return QString("INSIDE ROUGHING CYCLE CONTOUR LINE %1").arg(etat.contour.ligne);
    if (!Annule(etat.groupe(TGroupe::Rayon), "G40"))
        return Actif(etat.groupe(TGroupe::Rayon));
    const bool tour = etat.machine() == TMachine::Tour;
    if (!Annule(etat.groupe(TGroupe::Rotation), "G69"))
        return Actif(etat.groupe(TGroupe::Rotation));
    if (!tour && !Annule(etat.groupe(TGroupe::Echelle), "G50"))
        return Actif(etat.groupe(TGroupe::Echelle));
    if (!Annule(etat.groupe(TGroupe::Polaire), "G15"))
        return Actif(etat.groupe(TGroupe::Polaire));
    if (!Annule(etat.groupe(TGroupe::InterpolationPolaire), "G13.1"))
        return Actif(etat.groupe(TGroupe::InterpolationPolaire));
    if (!Annule(etat.groupe(TGroupe::MacroModale), "G67"))
        return Actif(etat.groupe(TGroupe::MacroModale));
    if (!Annule(etat.groupe(TGroupe::Cycle), "G80")) {
        // A block that states its whole cycle again starts it afresh; one that cancels it
        // (G80, or a motion code) leaves nothing of it.
        bool cycle = false;
        bool fin = false;
        for (const TMot& mot : restart.mots) {
            const QByteArray c = mot.genre == TGenreMot::Adresse && mot.adresse() == 'G'
                                     ? CodeNormal('G', mot.valeur)
                                     : QByteArray();
            cycle = cycle || (c.size() == 3 && ((c >= "G81" && c <= "G89") || c == "G73" ||
                                                c == "G74" || c == "G76"));
            fin = fin || c == "G80" || c == "G0" || c == "G1" || c == "G2" || c == "G3";
        }
        if (!fin && (!cycle || !restart.mot('Z') || !restart.mot('R')))
            return QString("CANNED CYCLE ") + Actif(etat.groupe(TGroupe::Cycle));
    }
    // A lathe's turning and threading cycles keep their X, Z and F from block to block: a block
    // that gives only a new X needs what the cycle had.
    const QByteArray& tournage = etat.groupe(TGroupe::Mouvement).code;
    if (tour && (tournage == "G90" || tournage == "G92" || tournage == "G94")) {
        const bool entier = Contient(restart, 'G', tournage.constData()) &&
                            (restart.mot('X') || restart.mot('U')) &&
                            (restart.mot('Z') || restart.mot('W'));
        if (!entier && !Contient(restart, 'G', "G0") && !Contient(restart, 'G', "G1"))
            return QString("TURNING CYCLE ") + Actif(etat.groupe(TGroupe::Mouvement));
    }
    // A cut must start where the program left the tool; a rapid or a block with no move may
    // start from the safe position.
    QByteArray mouvement = etat.groupe(TGroupe::Mouvement).code;
    bool axes = false;
    for (const TMot& mot : restart.mots) {
        const char a = mot.genre == TGenreMot::Adresse ? mot.adresse() : 0;
        if (a == 'G') {
            const QByteArray c = CodeNormal('G', mot.valeur);
            if (c == "G0" || c == "G1" || c == "G2" || c == "G3")
                mouvement = c;
        }
        axes = axes || (a && QByteArrayView("XYZUWABC").contains(a));
    }
    const bool coupe = axes && mouvement != "G0" && !mouvement.isEmpty();
    for (int axe = 0; axe < 3; ++axe)
        if (coupe && !(tour && axe == 1) && !etat.positionConnue(axe))
            return etat.positionPerdue
                       ? QString("POSITION UNKNOWN AFTER LINE %1").arg(etat.positionPerdue)
                       : QString("POSITION UNKNOWN BEFORE THE RESTART BLOCK");
    return {};
}

void Ligne(QByteArray& preambule, const QByteArray& blocs, const char* ce) {
    if (!blocs.isEmpty())
        preambule += blocs + " (" + ce + ")\n";
}

QByteArray Codes(const TEtatModal& etat, std::initializer_list<TGroupe> groupes) {
    QByteArrayList codes;
    for (TGroupe g : groupes)
        if (!etat.groupe(g).code.isEmpty())
            codes << etat.groupe(g).code;
    return codes.join(' ');
}

QByteArray Axes(const TEtatModal& etat, std::initializer_list<int> axes) {
    QByteArrayList mots;
    for (int axe : axes)
        if (etat.positionConnue(axe))
            mots << TEtatModal::kNomsAxes[axe] + Nombre(etat.position[size_t(axe)]);
    return mots.join(' ');
}

// The blocks that rebuild the state, in the order shops' restart safety lines use: units; plane,
// distance and feed mode; compensations and cycles off; work offset and shifts; tool; spindle;
// coolant; then the approach; then the feed and the motion mode the restart block expects.
QByteArray Preambule(const TEtatModal& etat, const TIndex& index, const QByteArray& point,
                     const TBloc& restart) {
    const bool tour = etat.machine() == TMachine::Tour;
    QByteArray p = "%\n";
    p += (index.numero.isEmpty() ? QByteArray() : index.numero + " ") + "(RESTART AT " + point +
         ")\n";
    Ligne(p, Codes(etat, {TGroupe::Unites}), "UNITS");
    Ligne(p, Codes(etat, {TGroupe::Plan, TGroupe::Distance, TGroupe::ModeAvance}),
          "PLANE DISTANCE FEED MODE");
    Ligne(p, Codes(etat, {TGroupe::CentreArc}), "ARC CENTRE MODE");
    Ligne(p, tour ? "G40 G80" : "G40 G49 G80", "COMPENSATION AND CYCLES OFF");
    Ligne(p, Codes(etat, {TGroupe::Origine}), "WORK OFFSET");
    QByteArray decalage;
    for (int axe = 0; axe < TEtatModal::kAxes; ++axe)
        if (etat.decalage[size_t(axe)] != 0)
            decalage +=
                QByteArray(" ") + TEtatModal::kNomsAxes[axe] + Nombre(etat.decalage[size_t(axe)]);
    if (!decalage.isEmpty())
        Ligne(p, "G52" + decalage, "LOCAL SHIFT");
    Ligne(p, Codes(etat, {TGroupe::Trajectoire}), "PATH CONTROL");
    if (!tour)
        Ligne(p, Codes(etat, {TGroupe::Retour}), "CYCLE RETURN LEVEL");

    bool changeOutil = false;
    for (const TMot& mot : restart.mots)
        changeOutil = changeOutil ||
                      (mot.adresse() == 'M' && CodeNormal('M', mot.valeur) == "M6") ||
                      (tour && mot.adresse() == 'T');
    if (tour) {
        // A lathe indexes its turret away from the part.
        Ligne(p, "G28 U0.", "SAFE X");
        Ligne(p, "G28 W0.", "SAFE Z");
        if (!changeOutil)
            Ligne(p, etat.outil.code, "TOOL AND OFFSET");
        if (!etat.plafond.code.isEmpty())
            Ligne(p, "G50 " + etat.plafond.code, "SPINDLE LIMIT");
    } else if (!changeOutil) {
        if (!etat.outil.code.isEmpty())
            Ligne(p, etat.outil.code + " M6", "TOOL");
        if (!etat.outilSuivant.code.isEmpty() && etat.outilSuivant.code != etat.outil.code)
            Ligne(p, etat.outilSuivant.code, "NEXT TOOL");
    }
    QByteArrayList broche;
    for (const QByteArray& mot : {etat.groupe(TGroupe::ModeBroche).code, etat.vitesse.code,
                                  etat.groupe(TGroupe::Broche).code})
        if (!mot.isEmpty())
            broche << mot;
    Ligne(p, broche.join(' '), "SPINDLE");
    Ligne(p, Codes(etat, {TGroupe::Arrosage}), "COOLANT");

    if (tour) {
        Ligne(p, Axes(etat, {2}).isEmpty() ? QByteArray() : "G0 " + Axes(etat, {2}), "START Z");
        Ligne(p, Axes(etat, {0}).isEmpty() ? QByteArray() : "G0 " + Axes(etat, {0}), "START X");
    } else {
        Ligne(p, "G91 G28 Z0.", "SAFE HEIGHT");
        const QByteArray xy = Axes(etat, {0, 1, 3, 4, 5});
        // Where the program left the tool is not known after a reference return or a new
        // work offset: the program's own next positioning takes it from the safe height.
        if (xy.isEmpty())
            Ligne(p, "G90", "DISTANCE FOR THE APPROACH");
        else
            Ligne(p, "G90 G0 " + xy, "START POINT");
        const QByteArray z = Axes(etat, {2});
        const TValeurModale& longueur = etat.groupe(TGroupe::Longueur);
        if (!Annule(longueur, "G49"))
            Ligne(p, longueur.code + " " + etat.hauteur.code + (z.isEmpty() ? "" : " " + z),
                  "TOOL LENGTH AND START HEIGHT");
        else if (!z.isEmpty())
            Ligne(p, z, "START HEIGHT");
        if (etat.groupe(TGroupe::Distance).code == "G91")
            Ligne(p, "G91", "DISTANCE");
    }
    Ligne(p, etat.avance.code, "FEED");
    if (etat.groupe(TGroupe::Mouvement).code != "G0")
        Ligne(p, etat.groupe(TGroupe::Mouvement).code, "MOTION MODE");
    return p;
}

} // namespace

std::optional<TPointReprise> TPointReprise::Numero(const QString& texte) {
    return Point(texte, Genre::Numero, "N");
}

std::optional<TPointReprise> TPointReprise::Outil(const QString& texte) {
    return Point(texte, Genre::Outil, "T");
}

std::optional<TPointReprise> TPointReprise::Ligne(const QString& texte) {
    return Point(texte, Genre::Ligne, QString());
}

TReprise Reprendre(const std::function<std::unique_ptr<QIODevice>()>& ouvrir,
                   const TPointReprise& point) {
    TReprise reprise;
    TIndex index;
    std::unique_ptr<QIODevice> source = ouvrir();
    if (!source) {
        reprise.refus = "CANNOT READ THE PROGRAM";
        return reprise;
    }
    index.machine = Machine(*source);
    if (!source->seek(0)) {
        reprise.refus = source->errorString();
        return reprise;
    }
    if (const QString erreur = Indexer(*source, point, index, TEtatModal(index.machine));
        !erreur.isEmpty()) {
        reprise.refus = erreur;
        return reprise;
    }
    const QString nom = QString::fromLatin1(point.texte);
    if (index.trouves == 0 || (point.occurrence && index.trouves < point.occurrence)) {
        reprise.refus = index.ligneSous
                            ? QString("%1 IS IN A SUBPROGRAM LINE %2").arg(nom).arg(index.ligneSous)
                            : QString("%1 NOT IN THE PROGRAM").arg(nom);
        return reprise;
    }
    if (point.occurrence == 0 && index.trouves > 1) {
        reprise.refus =
            QString("%1 APPEARS %2 TIMES SAY %1:1 TO %1:%2").arg(nom).arg(index.trouves);
        return reprise;
    }
    reprise.machine = index.machine;
    reprise.debut = index.cible.debut;
    reprise.ligne = index.cible.ligne;

    TEtatModal etat = *index.avant;
    TBloc restart;
    QBuffer texte(&index.texteCible);
    texte.open(QIODevice::ReadOnly);
    TLecteurProgramme cible(texte, index.cible.ligne - 1, index.cible.debut);
    cible.suivant(restart);
    std::unique_ptr<TLecteurProgramme> lecteur;
    if (index.appels) {
        // A subprogram may change any mode: read again, each call followed where it stands.
        etat = TEtatModal(index.machine);
        TLecture lecture(ouvrir, index, etat);
        source = ouvrir();
        if (!source) {
            reprise.refus = "CANNOT READ THE PROGRAM";
            return reprise;
        }
        lecteur = std::make_unique<TLecteurProgramme>(*source);
        if (!lecture.jusquA(*lecteur, index.cible.ligne, restart)) {
            reprise.refus = lecture.refus;
            return reprise;
        }
    }
    reprise.etat = etat;
    reprise.refus = Refus(etat, restart);
    if (reprise.refus.isEmpty())
        reprise.preambule = Preambule(etat, index, point.texte, restart);
    return reprise;
}

bool EcrireReprise(const TReprise& reprise, QIODevice& programme, QIODevice& sortie,
                   QString& erreur) {
    if (sortie.write(reprise.preambule) != reprise.preambule.size()) {
        erreur = sortie.errorString();
        return false;
    }
    if (!programme.seek(reprise.debut)) {
        erreur = programme.errorString();
        return false;
    }
    QByteArray tampon(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = programme.read(tampon.data(), tampon.size());
        if (n < 0) {
            erreur = programme.errorString();
            return false;
        }
        if (n == 0)
            return true;
        if (sortie.write(tampon.constData(), n) != n) {
            erreur = sortie.errorString();
            return false;
        }
    }
}
