#pragma once

#include "journal/Journal.h"
#include "journal/Review.h"

#include <QString>

namespace platform {
class TIniFile;
}

// What an accept, a reject, a lock or an unlock came to, for the command
// line and the History window alike: each says it in its own words.
struct TAcceptation {
    enum class Genre {
        Fait,            // done: revue says what was recorded, verrou the lock made or removed
        Verrouille,      // the master is locked (lock: already), verrou says by whom
        NonVerrouille,   // an unlock of a master nobody locked
        DejaRevue,       // revue is the accept or reject recorded before
        JournalIlisible, // the journal cannot be read: erreur
        Absente,         // the journal has no such transfer
        PasUneReception, // the transfer is no reception
        PasDeService,    // the settings file names no Programs folder
        ReglagesFaux,    // the service's settings are wrong: erreur
        AutreMachine,    // the reception came from another machine than the service's
        NomRefuse,       // the master's name is no plain file name in Programs
        PasUnFichier,    // the master is a link, or no plain file: erreur says which
        RecuPerdu,       // the program received is no longer in its file or its backups
        Echec,           // the journal or the store failed: erreur
    };
    Genre genre = Genre::Echec;
    QString erreur;
    TRecord reception;  // accept, reject: the transfer reviewed
    QString machine;    // the settings' machine
    QString programmes; // the settings' Programs folder
    QString nom;        // the master's name in Programs
    QString master;     // its path
    QString recu;       // the file that holds the program received
    TReview revue;
    TLock verrou;
};

// The file that holds the program a reception stored: the file it was
// stored as, or, once a later one replaced it, one of its numbered backups;
// the one whose SHA-256 is the record's. "" when none is.
QString ReceivedFile(const TRecord& record);

// Copies the file source to path as a new file, flushed to the disk, and
// checks on the way that its SHA-256 is sha256 (a program replaced while it
// was read is not copied): "" or why not.
QString CopierRecu(const QString& source, const QString& sha256, const QString& path);

// The reception transfer of the journal where, accepted into the Programs
// folder that the service's settings name, as nom ("": the name it was
// received as): the master replaced whole or not at all, the old one kept as
// a numbered backup, and the review recorded in the journal as user on host;
// refused when the master is locked or the reception already reviewed.
TAcceptation Accepter(const QString& where, const platform::TIniFile& settings, qint64 transfer,
                      const QString& nom, const QString& user, const QString& host);
// The reception transfer recorded as reviewed, Programs left as it was.
TAcceptation Refuser(const QString& where, qint64 transfer, const QString& user,
                     const QString& host);
// Locks (verrouiller) or unlocks the master nom in the settings' Programs.
TAcceptation Verrouiller(const QString& where, const platform::TIniFile& settings,
                         const QString& nom, bool verrouiller, const QString& user,
                         const QString& host);
// The master's path a reception would be accepted as in programs (its name
// as received), "" when it has none; locks are held by this path.
QString MasterDe(const QString& programs, const TRecord& reception);
