/*
 * Replays a program block by block to follow the state a control would hold: modal groups, words
 * that carry on, and the tool's position. A full block goes through lire(), which reads its codes
 * first, then its carried words, and moves the axes last, because the codes decide what the other
 * words mean. Blocks that can only change carried words and axes take the short way through
 * lireMot(), which leaves absolute axis values as text. That text has to be read by rattraper()
 * before position is used, and lire() does this first. What cannot be known becomes NaN, and what
 * cannot be replayed is noted in obstacle.
 */
#include "program/ModalState.h"

#include <cstring>
#include <limits>

namespace {

// NaN carries through additions, so a relative move from an unknown position stays unknown until
// an absolute value is read for that axis.
constexpr double kInconnue = std::numeric_limits<double>::quiet_NaN();

// A value counts as variable as soon as it holds a '#' or an opening bracket, even within a longer
// expression; no attempt is made to work it out.
bool EstVariable(QByteArrayView valeur) {
    return valeur.contains('#') || valeur.contains('[');
}

// An axis's value as the control takes it: with a decimal point in the program's unit, without
// one in least increments (0.001 mm, 0.0001 in), as Fanuc, Haas and Mitsubishi read it by
// default.
double ValeurAxe(QByteArrayView valeur, bool pouces) {
    // In millimetres "1500" gives 1.5 and "1.5" gives 1.5 too; in inches "15000" gives 1.5. Text
    // that is no number becomes NaN, which the scaling leaves as NaN.
    const double v = NombreEcrit(valeur).value_or(kInconnue);
    return valeur.contains('.') ? v : v * (pouces ? 0.0001 : 0.001);
}

double ValeurAxe(const TMot& mot, bool pouces) {
    return ValeurAxe(mot.valeur, pouces);
}

// The same for a word kept as its text (R2.5): NaN when it is not a number.
double ValeurTexte(const QByteArray& texte, bool pouces) {
    // The first character is the address letter, so a number needs at least two: "R2.5" is read as
    // 2.5, while "R" alone or a word never set gives NaN.
    if (texte.size() < 2 || EstVariable(texte))
        return kInconnue;
    return ValeurAxe(QByteArrayView(texte).sliced(1), pouces);
}

// A group the program never set is empty and counts as no cycle, just like an explicit G80.
bool Annule(const TValeurModale& cycle) {
    return cycle.code.isEmpty() || cycle.code == "G80";
}

// The index is the axis's place in position, decalage and attente_, and follows kNomsAxes. Callers
// must test for -1 before they use it.
int Axe(char adresse) {
    switch (adresse) {
    case 'X':
        return 0;
    case 'Y':
        return 1;
    case 'Z':
        return 2;
    case 'A':
        return 3;
    case 'B':
        return 4;
    case 'C':
        return 5;
    default:
        return -1;
    }
}

} // namespace

// Drops leading zeros but keeps the last digit and a zero just before the point: "01" gives 1,
// "00" gives 0, "0.5" stays. The copy is cut at 23 characters of value to fit texte_, and an empty
// value leaves the letter alone.
TCode::TCode(char lettre, QByteArrayView valeur) {
    qsizetype i = 0;
    while (i + 1 < valeur.size() && valeur[i] == '0' && valeur[i + 1] != '.')
        ++i;
    texte_[0] = lettre;
    n_ = 1 + qMin<qsizetype>(valeur.size() - i, sizeof texte_ - 1);
    std::memcpy(texte_ + 1, valeur.data() + i, size_t(n_ - 1));
}

QByteArray CodeNormal(char lettre, QByteArrayView valeur) {
    return TCode(lettre, valeur).vue().toByteArray();
}

// Keeps a word that carries on; what is unchanged costs no copy.
void Garder(TValeurModale& valeur, QByteArrayView texte, qint64 ligne) {
    if (valeur.code.size() == texte.size()) {
        // The same word again, as most blocks of a long cut repeat their feed: compared here,
        // the kept code being upper case, before the library's comparison of any case.
        const char* code = valeur.code.constData();
        qsizetype i = 0;
        while (i < texte.size() &&
               code[i] ==
                   (texte[i] >= 'a' && texte[i] <= 'z' ? char(texte[i] - 'a' + 'A') : texte[i]))
            ++i;
        if (i == texte.size() || qstrnicmp(code, texte.data(), size_t(texte.size())) == 0)
            return;
    }
    valeur = {texte.toByteArray().toUpper(), ligne};
}

TEtatModal::TEtatModal(TMachine machine) : machine_(machine), niveauInitial_(kInconnue) {
    position.fill(kInconnue);
}

// The line changes only with the code, so a repeated G1 keeps the line that first put it in force.
// The value is compared as it comes, so callers pass it already normalised by TCode.
void TEtatModal::code(TGroupe g, QByteArrayView valeur, qint64 ligne) {
    TValeurModale& groupe = groupes_[size_t(g)];
    if (groupe.code != valeur)
        groupe = {valeur.toByteArray(), ligne};
}

// Used when the numbers of the whole coordinate system change, so no axis can keep its value.
void TEtatModal::perdre(qint64 ligne) {
    position.fill(kInconnue);
    positionPerdue = ligne;
}

void TEtatModal::interdire(const QString& raison, qint64 ligne) {
    if (obstacle.isEmpty()) {
        obstacle = raison;
        obstacleLigne = ligne;
    }
}

void TEtatModal::decaler(const TBloc& bloc, bool pouces) {
    for (const TMot& mot : bloc.mots) {
        const int axe = mot.genre == TGenreMot::Adresse ? Axe(mot.adresse()) : -1;
        if (axe < 0)
            continue;
        if (EstVariable(mot.valeur)) {
            interdire("G52 FROM A VARIABLE", bloc.ligne);
            return;
        }
        // The tool stays where it is; its numbers move by the change of shift.
        const double nouveau = ValeurAxe(mot, pouces);
        // With X at 100 and no shift, G52 X10. makes X 90 and the shift 10; G52 X0. then brings X
        // back to 100. Subtracting only the difference keeps repeated shifts from adding up, and
        // axes not named keep theirs.
        position[size_t(axe)] -= nouveau - decalage[size_t(axe)];
        decalage[size_t(axe)] = nouveau;
    }
    decalageLigne = {"G52", bloc.ligne};
}

// Moves the axes a block names; the others stay, except Z in a mill's canned cycle. The block's
// codes must already be in groupes_, and niveauInitial_ must be set if a cycle has just begun.
void TEtatModal::deplacer(const TBloc& bloc, bool reference, bool cycleTour) {
    const bool tour = machine_ == TMachine::Tour;
    const bool pouces = groupe(TGroupe::Unites).code == "G20";
    const bool incremental = !tour && groupe(TGroupe::Distance).code == "G91";
    const bool cycle = !tour && !Annule(groupe(TGroupe::Cycle));
    for (const TMot& mot : bloc.mots) {
        if (mot.genre != TGenreMot::Adresse)
            continue;
        char a = mot.adresse();
        bool relatif = incremental;
        // A lathe's relative moves are written with their own letters: from Z10., W-5. ends at Z5.
        if (tour && (a == 'U' || a == 'W')) {
            a = a == 'U' ? 'X' : 'Z';
            relatif = true;
        }
        const int axe = Axe(a);
        if (axe < 0 || (cycle && axe == 2))
            continue; // a cycle's Z is the hole's depth, not where the tool ends
        double& p = position[size_t(axe)];
        if (reference || EstVariable(mot.valeur)) {
            // The reference point, a skip signal, a variable: only the machine knows.
            p = kInconnue;
            positionPerdue = bloc.ligne;
        } else if (!cycleTour)
            p = relatif ? p + ValeurAxe(mot, pouces) : ValeurAxe(mot, pouces);
    }
    if (cycle) {
        // A hole ends back at the level the cycle started from (G98) or at the R level (G99),
        // which in G91 is counted from that initial level.
        const double r = ValeurTexte(cycleR.code, pouces);
        // A program that set neither code is taken as G98. From an initial level of 50, G99 with
        // R2. ends at 2; in G91, R-48. gives the same 2. Without a readable R, G99 leaves Z
        // unknown.
        if (groupe(TGroupe::Retour).code != "G99")
            position[2] = niveauInitial_;
        else
            position[2] = incremental ? niveauInitial_ + r : r;
        if (!positionConnue(2))
            positionPerdue = bloc.ligne;
    }
}

// The modes are worked out once and kept until lire() clears lus, since comparing group codes for
// each block of a long run would be costly. contour is tested on each call because it is not among
// the kept modes.
bool TEtatModal::modesSimples() {
    const bool tour = machine_ == TMachine::Tour;
    if (!modes_.lus) {
        const QByteArray& mouvement = groupe(TGroupe::Mouvement).code;
        modes_.simples = (tour ? mouvement != "G90" && mouvement != "G92" && mouvement != "G94"
                               : Annule(groupe(TGroupe::Cycle)));
        modes_.pouces = groupe(TGroupe::Unites).code == "G20";
        modes_.incremental = !tour && groupe(TGroupe::Distance).code == "G91";
        modes_.lus = true;
    }
    return !contour.ligne && modes_.simples;
}

bool TEtatModal::lireSimple(const TBloc& bloc, const TSurvol& survol) {
    constexpr quint32 codes = TSurvol::Bit('G') | TSurvol::Bit('M') | TSurvol::Bit('T');
    // Both tests come before any word is applied, so a refused block can be handed whole to
    // lire().
    if (!modesSimples() || (survol.lettres & codes))
        return false;
    for (int i = 0; i < survol.n; ++i)
        lireMot(survol.mots[size_t(i)], bloc.ligne);
    return true;
}

bool TEtatModal::serieSimple() {
    // Incremental mode is refused because each move then counts: three blocks of X1. move the axis
    // by 3, but their last word alone would move it by 1.
    return modesSimples() && !modes_.incremental;
}

void TEtatModal::lireSerie(const TSurvol& derniers,
                           const std::array<qint64, TSurvol::kMots>& lignes) {
    // The caller must have asked serieSimple() first; the assertion is dropped in builds that
    // define QT_NO_DEBUG.
    Q_ASSERT(serieSimple());
    for (int i = 0; i < derniers.n; ++i)
        lireMot(derniers.mots[size_t(i)], lignes[size_t(i)]);
}

void TEtatModal::lireMot(const TSurvol::Mot& mot, qint64 ligne) {
    const bool tour = machine_ == TMachine::Tour;
    char a = mot.adresse;
    bool relatif = modes_.incremental;
    switch (a) {
    case 'F':
        Garder(avance, mot.texte, ligne);
        return;
    case 'S':
        // S goes straight to the speed, with no test for a lathe's G50, because a block holding a
        // G never gets here.
        Garder(vitesse, mot.texte, ligne);
        return;
    case 'H':
        Garder(hauteur, mot.texte, ligne);
        return;
    case 'D':
        Garder(diametre, mot.texte, ligne);
        return;
    case 'U':
    case 'W':
        if (tour) {
            a = a == 'U' ? 'X' : 'Z';
            relatif = true;
        }
        break;
    default:
        break;
    }
    const int axe = Axe(a);
    if (axe < 0)
        return;
    TEnAttente& attente = attente_[size_t(axe)];
    // The value must be shorter than the buffer; a longer one is read at once below.
    if (!relatif && mot.valeur.size() < qsizetype(sizeof attente.texte)) {
        // Reading a number costs more than keeping its text: only the last one is read.
        std::memcpy(attente.texte, mot.valeur.data(), size_t(mot.valeur.size()));
        attente.n = quint8(mot.valeur.size() + 1);
        enAttente_ = true;
        return;
    }
    // A relative move needs the last absolute value first: X10. still waiting, then U2., must give
    // 12. For a long absolute value, this also stops the older waiting text from overwriting the
    // newer number later.
    rattraper(axe);
    double& p = position[size_t(axe)];
    p = relatif ? p + ValeurAxe(mot.valeur, modes_.pouces) : ValeurAxe(mot.valeur, modes_.pouces);
}

void TEtatModal::rattraper(int axe) {
    TEnAttente& attente = attente_[size_t(axe)];
    if (attente.n == 0)
        return;
    // The unit in force is still the one the text was written under, since only lire() changes it
    // and it catches up before reading any code.
    position[size_t(axe)] = ValeurAxe(QByteArrayView(attente.texte, attente.n - 1),
                                      groupe(TGroupe::Unites).code == "G20");
    attente.n = 0;
}

void TEtatModal::rattraper() {
    // The flag spares the loop over the axes when nothing waits. It may still be set after a
    // single axis was caught up, in which case the loop finds that axis empty.
    if (!enAttente_)
        return;
    for (int axe = 0; axe < kAxes; ++axe)
        rattraper(axe);
    enAttente_ = false;
}

void TEtatModal::lire(const TBloc& bloc) {
    // This must come before the block's codes: a waiting X1000 is 0.1 in inches but 1 in
    // millimetres, so a G21 read first would change its meaning.
    rattraper();
    // Any code below may change the modes, so they are read afresh at the next lireSimple() or
    // serieSimple().
    modes_.lus = false;
    if (bloc.pourcent || bloc.vide())
        return;
    const qint64 ligne = bloc.ligne;
    const bool tour = machine_ == TMachine::Tour;
    // Taken before the codes are read, so that the end of the method can tell a cycle that starts
    // here from one already running.
    const bool cycleAvant = !tour && !Annule(groupe(TGroupe::Cycle));

    // A mill's T calls the next tool; its M6, in the same block or later, puts it in.
    if (const TMot* t = bloc.mot('T')) {
        // Done ahead of the codes, so M6 T5 finds tool 5 although the T is written after the M6.
        Garder(tour ? outil : outilSuivant, t->texte, ligne);
    }

    bool donnees = false;   // the block's axis words are data, not a move
    bool reference = false; // its axes go to a point only the machine knows
    bool g50 = false;
    bool g52 = false;
    for (const TMot& mot : bloc.mots) {
        if (mot.genre == TGenreMot::Affectation) {
            // Only the variable's name goes into the message: "#100=5" gives "#100". With no name
            // before an equals sign, the whole text is used.
            const qsizetype egal = mot.texte.indexOf('=');
            const QByteArrayView variable = egal > 0 ? mot.texte.first(egal).trimmed() : mot.texte;
            interdire(QString("MACRO VARIABLE %1 SET").arg(QString::fromLatin1(variable)), ligne);
            continue;
        }
        if (mot.genre == TGenreMot::MotCle) {
            const QByteArrayView mot8 = mot.texte.first(qMin<qsizetype>(mot.texte.size(), 8));
            interdire(QString("MACRO STATEMENT %1").arg(QString::fromLatin1(mot8).toUpper()),
                      ligne);
            continue;
        }
        if (mot.genre != TGenreMot::Adresse)
            continue;
        const char a = mot.adresse();
        if (a != 'G' && a != 'M')
            continue;
        if (EstVariable(mot.valeur)) {
            interdire(QString("%1 FROM A VARIABLE").arg(QString::fromLatin1(mot.texte)), ligne);
            continue;
        }
        const TCode code_(a, mot.valeur);
        const QByteArrayView c = code_.vue();
        if (a == 'M') {
            if (c == "M3" || c == "M4" || c == "M5")
                code(TGroupe::Broche, c, ligne);
            else if (c == "M7" || c == "M8" || c == "M9")
                code(TGroupe::Arrosage, c, ligne);
            else if (c == "M6" && !tour && outilSuivant.ligne)
                outil = {outilSuivant.code, ligne};
            else if (c == "M98")
                donnees = true;
            continue;
        }
        if (c == "G0" || c == "G1" || c == "G2" || c == "G3" ||
            (tour && (c == "G90" || c == "G92" || c == "G94"))) {
            // On a lathe G90, G92 and G94 are turning cycles, and this branch takes them before
            // the later ones can read them as distance mode, feed mode or coordinate set.
            code(TGroupe::Mouvement, c, ligne);
            if (!tour)
                code(TGroupe::Cycle, "G80", ligne); // a motion code ends a canned cycle
        } else if (c == "G17" || c == "G18" || c == "G19") {
            code(TGroupe::Plan, c, ligne);
        } else if (c == "G20" || c == "G21") {
            // Position is held in the program's unit, so a real change makes its numbers useless.
            // The first unit code of a program, or the same one again, loses nothing.
            if (!groupe(TGroupe::Unites).code.isEmpty() && groupe(TGroupe::Unites).code != c)
                perdre(ligne);
            code(TGroupe::Unites, c, ligne);
        } else if (c == "G90" || c == "G91") {
            code(TGroupe::Distance, c, ligne);
        } else if (c == "G90.1" || c == "G91.1") {
            code(TGroupe::CentreArc, c, ligne);
        } else if (c == "G93" || c == "G94" || c == "G95" || (tour && (c == "G98" || c == "G99"))) {
            code(TGroupe::ModeAvance, c, ligne);
        } else if (c == "G98" || c == "G99") {
            code(TGroupe::Retour, c, ligne);
        } else if (c == "G54" || c == "G55" || c == "G56" || c == "G57" || c == "G58" ||
                   c == "G59" || c == "G54.1") {
            QByteArray origine = c.toByteArray();
            // The P is part of the name kept, so going from G54.1 P1 to G54.1 P2 counts as a new
            // offset, while repeating G54.1 P1 keeps the position.
            if (const TMot* p = bloc.mot('P'); c == "G54.1" && p)
                origine += " P" + p->valeur.toByteArray();
            if (groupe(TGroupe::Origine).code != origine)
                perdre(ligne); // the same place, other numbers
            code(TGroupe::Origine, origine, ligne);
        } else if (c == "G61" || c == "G62" || c == "G63" || c == "G64") {
            code(TGroupe::Trajectoire, c, ligne);
        } else if (c == "G43" || c == "G44" || c == "G49") {
            code(TGroupe::Longueur, c, ligne);
        } else if (c == "G40" || c == "G41" || c == "G42") {
            code(TGroupe::Rayon, c, ligne);
        } else if (c == "G80" || (c.size() == 3 && c >= "G81" && c <= "G89") ||
                   (!tour && (c == "G73" || c == "G74" || c == "G76"))) {
            // The codes are compared as text, so the length test is needed to keep out one like
            // G810, which sorts between G81 and G89.
            code(TGroupe::Cycle, c, ligne);
        } else if (tour && c.size() == 3 && c >= "G70" && c <= "G76") {
            // A roughing cycle names its contour's first and last blocks: a restart between
            // them would run the contour without its cycle. The cycle ends where it started.
            if (const TMot* q = bloc.mot('Q');
                q && bloc.mot('P') && (c == "G71" || c == "G72" || c == "G73"))
                contour = {CodeNormal('N', q->valeur), ligne};
            donnees = true;
        } else if (c == "G96" || c == "G97") {
            code(TGroupe::ModeBroche, c, ligne);
        } else if (c == "G68" || c == "G69") {
            code(TGroupe::Rotation, c, ligne);
            // The axis words beside G68 give the centre of rotation, so they must not reach
            // deplacer().
            donnees = true;
        } else if (!tour && (c == "G50" || c == "G51")) {
            code(TGroupe::Echelle, c, ligne);
            donnees = true;
        } else if (tour && c == "G50") {
            // Only noted here: whether S is a ceiling and X or Z a coordinate set is settled once
            // all the block's codes are read.
            g50 = true;
        } else if (c == "G15" || c == "G16") {
            code(TGroupe::Polaire, c, ligne);
        } else if (c == "G12.1" || c == "G13.1") {
            code(TGroupe::InterpolationPolaire, c, ligne);
        } else if (c == "G66" || c == "G67") {
            code(TGroupe::MacroModale, c, ligne);
            donnees = true;
        } else if (c == "G92" || c == "G92.1") {
            interdire("G92 COORDINATE SET CANNOT BE REPLAYED", ligne);
            donnees = true;
        } else if (c == "G65") {
            interdire("G65 MACRO CALL", ligne);
            donnees = true;
        } else if (c == "G52") {
            g52 = true;
        } else if (c == "G28" || c == "G30" || c == "G53" || c == "G31") {
            // Only the axes named in the block become unknown; the others keep their value.
            reference = true;
        } else if (c == "G4" || c == "G10" || c == "G11") {
            // In G4 X2. the X is a dwell time, and with G10 the axis words are offset values.
            donnees = true;
        }
    }

    // The words that carry on from block to block.
    for (const TMot& mot : bloc.mots) {
        if (mot.genre != TGenreMot::Adresse)
            continue;
        switch (mot.adresse()) {
        case 'F':
            Garder(avance, mot.texte, ligne);
            break;
        case 'S':
            // Being in a second pass, this finds the ceiling even when S is written before G50.
            Garder(g50 ? plafond : vitesse, mot.texte, ligne);
            break;
        case 'H':
            Garder(hauteur, mot.texte, ligne);
            break;
        case 'D':
            Garder(diametre, mot.texte, ligne);
            break;
        default:
            break;
        }
    }
    // Tested again after the codes, so a block that starts a cycle keeps its R, Q, P and Z, and
    // one that cancels it does not. Later hole blocks may give only X and Y and rely on these.
    const bool cycle = !tour && !Annule(groupe(TGroupe::Cycle));
    if (cycle)
        for (char a : {'R', 'Q', 'P', 'Z'})
            if (const TMot* mot = bloc.mot(a))
                Garder(a == 'R'   ? cycleR
                       : a == 'Q' ? cycleQ
                       : a == 'P' ? cycleP
                                  : cycleZ,
                       mot->texte, ligne);
    // The contour ends at the block whose N matches, with leading zeros ignored: Q0200 is closed
    // by N200. The block that opened it is passed over, whatever its own N.
    if (contour.ligne && contour.ligne != ligne)
        if (const TMot* n = bloc.mot('N'); n && CodeNormal('N', n->valeur) == contour.code)
            contour = {};

    if (tour && g50 && (bloc.mot('X') || bloc.mot('Z')))
        interdire("G50 COORDINATE SET CANNOT BE REPLAYED", ligne);
    // Left until the codes are read, so a G20 or G21 in the same block sets the unit of the shift.
    if (g52)
        decaler(bloc, groupe(TGroupe::Unites).code == "G20");
    // Z must be taken before deplacer() moves it to the cycle's return level. Going from G81 to
    // G83 keeps the first level, as a cycle was already in force.
    if (cycle && !cycleAvant)
        niveauInitial_ = position[2];
    // The codes and carried words of such a block have been kept by now; only its axis words are
    // left unused as moves.
    if (donnees || g50 || g52)
        return;
    // A lathe's turning cycles (G90, G92, G94) end where they started.
    const QByteArray& mouvement = groupe(TGroupe::Mouvement).code;
    deplacer(bloc, reference,
             tour && (mouvement == "G90" || mouvement == "G92" || mouvement == "G94"));
}
