#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A control as the pre-send check and the restart know it: what it takes in a program and how
// its line is usually set. One table (Profile.cpp) holds every profile, each rule with where it
// comes from.
struct TProfil {
    QString nom;   // the name in settings and on the command line: fanuc, haas, ...
    QString titre; // what a menu shows: "Fanuc (RS-232, ISO)"

    // The line this control is usually set for; offered, never imposed. Flux is the settings
    // file's name for it (rtscts, xonxoff, none).
    int vitesse = 9600;
    bool iso = true;
    int bitsStop = 1;
    QString flux;

    // Whether a restart in the middle of a program can be built for this control.
    bool reprise = false;

    // The characters the control's reading takes: 256 bytes, non-zero for a byte it refuses.
    // Empty: no table of its own, only what every control refuses (NUL; in ISO, bytes above
    // 127). alarme names what a refused one raises ("TH alarm"), nomTable the table ("the
    // Fanuc ISO table").
    QByteArray table;
    QString alarme;
    QString nomTable;
    // Text in comments is skipped unread: the table does not apply there.
    bool commentairesLibres = false;
    // TV check: a block of an odd number of characters is refused.
    bool parite = false;

    // Program numbers, address O or ':': digits only, from 1 to numeroMax (0: the control has
    // names, not numbers). Above numeroCourant, only with an option: a warning.
    qint64 numeroMax = 0;
    qint64 numeroCourant = 0;
    // Reading starts after the first '%' line; what comes before is a leader, not read.
    bool amorce = false;

    // How a program is framed, as the control requires.
    enum class Cadre {
        Libre,      // nothing required
        Pourcent,   // a '%' line before the program; a missing end '%' is a warning
        Haas,       // '%' alone first and last, the program number on the second line
        Siemens,    // header %_N_NAME_MPF (or _SPF) on the first line
        Heidenhain, // %NAME G71 * first, N99999999 %NAME G71 * last
    };
    Cadre cadre = Cadre::Libre;

    // The longest block the control takes, in characters, where documented; 0: none documented.
    int blocMax = 0;
    // The end of block the control expects, as it is written in its manual: "LF", "CR LF".
    QString eob;
};

// Every profile, in the order a menu lists them.
const QList<TProfil>& Profils();
// The profile of that name (case as given in settings is ignored), or nullptr.
const TProfil* ProfilNomme(QStringView nom);
