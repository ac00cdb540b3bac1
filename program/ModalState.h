#pragma once

#include "program/Reader.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cmath>

// The machine a Fanuc-style program drives: some codes mean another thing on a lathe (G50 is the
// spindle clamp or a coordinate set, not scaling off; G98/G99 the feed mode, not the return
// level; T0101 changes tool and offset at once, with no M6).
enum class TMachine { Fraiseuse, Tour };

// The modal groups a restart has to rebuild, in the order a preamble rebuilds them.
enum class TGroupe {
    Unites,               // G20 G21
    Plan,                 // G17 G18 G19
    Distance,             // G90 G91
    CentreArc,            // G90.1 G91.1
    ModeAvance,           // G93 G94 G95 (a lathe's G98 G99)
    Origine,              // G54-G59, G54.1 Pn
    Trajectoire,          // G61 G62 G63 G64
    Longueur,             // G43 G44 G49
    Rayon,                // G40 G41 G42
    Cycle,                // G73-G89, G80
    Retour,               // G98 G99 on a mill
    ModeBroche,           // G96 G97
    Broche,               // M3 M4 M5
    Arrosage,             // M7 M8 M9
    Rotation,             // G68 G69
    Echelle,              // G51 G50 on a mill
    Polaire,              // G15 G16
    InterpolationPolaire, // G12.1 G13.1
    MacroModale,          // G66 G67
    Mouvement,            // G0 G1 G2 G3
    Nombre
};

// What a group or a value holds, and the line that set it (0: the program never set it, the
// control keeps its own).
struct TValeurModale {
    QByteArray code;
    qint64 ligne = 0;
    bool operator==(const TValeurModale& autre) const { return code == autre.code; }
};

// The state a control is in after reading a program up to some block: its modal groups, the last
// feed, speed, tool and offsets, shifts, and where the tool is. Fed block by block, in the order
// the control reads them; what cannot be known (a position after a return to the reference
// point, a variable's value) is marked so, not guessed.
class TEtatModal {
public:
    static constexpr int kAxes = 6; // X Y Z A B C
    static constexpr const char* kNomsAxes = "XYZABC";

    explicit TEtatModal(TMachine machine);

    // Applies one block as the control executes it.
    void lire(const TBloc& bloc);
    // Applies a block from the words a quick scan found (TLecteurProgramme::Survoler), as lire()
    // would, when they can change nothing but the position and the words that carry on: no G,
    // M or T, and no canned cycle, turning cycle or roughing contour in force, where such a
    // block does more. False, with nothing changed, otherwise: the caller reads the block's
    // words and calls lire().
    // Of a run of such blocks, only the last absolute value of an axis counts: it is kept as
    // text and read by the next lire() or by rattraper(), which a caller of lireSimple() calls
    // before it reads position or copies the state.
    bool lireSimple(const TBloc& bloc, const TSurvol& survol);
    void rattraper();
    // Whether a run of such blocks with absolute values only (no U or W on a lathe) would change
    // nothing but what its last words say: no cycle or contour in force, absolute mode. Then
    // lireSerie() applies the run from its last word of each address (TSerie: the last axis
    // values, the last F with the line from which the run holds it), as lireSimple() would
    // block by block.
    bool serieSimple();
    void lireSerie(const TSurvol& derniers, const std::array<qint64, TSurvol::kMots>& lignes);

    TMachine machine() const { return machine_; }
    const TValeurModale& groupe(TGroupe g) const { return groupes_[size_t(g)]; }

    // The last words of their kind as written (F200, S1200, H5, D12, the cycle's R, Q, P, Z).
    TValeurModale avance, vitesse, hauteur, diametre, cycleR, cycleQ, cycleP, cycleZ;
    // Mill: the tool in the spindle (after M6) and the one called for next. Lathe: the tool and
    // its offset (T0101).
    TValeurModale outil, outilSuivant;
    // A lathe's maximum spindle speed (G50 S).
    TValeurModale plafond;
    // The local shift (G52) per axis; a zero is no shift.
    std::array<double, kAxes> decalage{};
    TValeurModale decalageLigne;

    // Where the tool is, in the program's coordinates (NaN: not known).
    std::array<double, kAxes> position;
    bool positionConnue(int axe) const { return !std::isnan(position[size_t(axe)]); }
    // The last line that made an axis's position unknown (a reference return, a new work
    // offset, a move by a variable); 0 when none did.
    qint64 positionPerdue = 0;

    // What makes a restart impossible from here, with the line that did it: empty when nothing.
    // The first such thing is kept.
    QString obstacle;
    qint64 obstacleLigne = 0;

    // A lathe's roughing cycle (G71, G72, G73) whose contour blocks are still being read: the
    // N of its last block.
    TValeurModale contour;

private:
    void code(TGroupe g, QByteArrayView valeur, qint64 ligne);
    void interdire(const QString& raison, qint64 ligne);
    void perdre(qint64 ligne);
    void decaler(const TBloc& bloc, bool pouces);
    void deplacer(const TBloc& bloc, bool reference, bool cycleTour);

    // An axis's last absolute value from lireSimple(), not read yet.
    struct TEnAttente {
        char texte[23] = {};
        quint8 n = 0; // its length + 1 (an X alone is an empty value); 0: none
    };
    std::array<TEnAttente, kAxes> attente_;
    bool enAttente_ = false;
    void rattraper(int axe);
    bool modesSimples();
    void lireMot(const TSurvol::Mot& mot, qint64 ligne);
    // The modes lireSimple() depends on, read again after each lire().
    struct TModes {
        bool lus = false;
        bool simples = false; // no canned cycle on a mill, no turning cycle on a lathe
        bool pouces = false;
        bool incremental = false;
    } modes_;

    TMachine machine_;
    double niveauInitial_; // where the canned cycle in force started, in Z
    std::array<TValeurModale, size_t(TGroupe::Nombre)> groupes_;
};

// A G or M code as the control reads it: G01 is G1, G00 is G0, G54.1 stays. Made on the stack:
// a program holds millions of them.
class TCode {
public:
    TCode(char lettre, QByteArrayView valeur);
    QByteArrayView vue() const { return {texte_, n_}; }

private:
    char texte_[24];
    qsizetype n_ = 0;
};

QByteArray CodeNormal(char lettre, QByteArrayView valeur);
