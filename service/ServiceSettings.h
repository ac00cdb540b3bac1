#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform {
class TIniFile;
}

// The [Service] section of a machine's settings file.
struct TReglagesService {
    QString Machine;           // the name in messages and the journal
    QString Programmes;        // the folder the control may ask programs from
    QString Recus;             // the folder received programs are stored in: Programs/received
    QString Demande = "O9999"; // the program number that marks a request
    double DelaiDemande = 5;   // seconds between a request's end and its answer
    int32_t Versions = 10;     // earlier versions of a replaced program kept
    // In ISO, seconds of silence after a closing % line that end a reception
    // punched with no DC code after it.
    double FinSansCode = 2;
    // Seconds an answer may stay paused by the control's DC3 before it ends.
    double AttenteXoff = 120;
    // The service's own folder, where a reception is held until it is
    // stored: systemd's StateDirectory=, else /var/lib/tarvelon, else the
    // user's data folder.
    QString Etat;
    // Days a copy of a program sent is kept after its last send; the last
    // version of a program sent to the machine is kept whatever its age.
    int32_t JoursEnvois = 365;
    // Where the journal is kept: Journal= of [Service], else of [Journal]; ""
    // for the service's own SQLite file.
    QString Journal;
    // Where the MTConnect adapter listens for agents: "PORT" (on 127.0.0.1)
    // or "ADDRESS:PORT"; "" for no adapter.
    QString MTConnect;
    // The line's control ([Com] Commande=): a program it would refuse is not
    // sent on request. "" for none.
    QString Commande;
};

// What reading the section came to: the settings, a message per value that
// was not taken (naming the key and the default used instead), and the
// reason the service cannot run at all ("" when it can).
struct TLectureService {
    TReglagesService Reglages;
    QStringList Avertissements;
    QString Erreur;
};

// Reads [Service] of settingsFile's contents; relative folders are taken
// from the settings file's own folder, where the operator wrote them.
TLectureService LireReglagesService(const platform::TIniFile& ini, const QString& settingsFile);
