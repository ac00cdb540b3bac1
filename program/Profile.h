#pragma once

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
};

// Every profile, in the order a menu lists them.
const QList<TProfil>& Profils();
// The profile of that name (case as given in settings is ignored), or nullptr.
const TProfil* ProfilNomme(QStringView nom);
