#pragma once

#include "transfer/LineConfig.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <cstdint>

// How a transfer ended, as data: what the window, the command line and a
// journal read, instead of guessing from the messages that came before.
struct TIssue {
    // A service tells what it made of a transfer: a reception that was a
    // request (not stored), a send that was the answer it made for one.
    enum class Sens { Envoi, Reception, Demande, Reponse };
    enum class Resultat {
        Fait,          // sent whole, or received to its end
        Annule,        // stopped by the operator or a signal
        LignePerdue,   // the line hung up or failed
        FichierEchoue, // the file could not be read whole, or the reception not stored whole
        Debordement,   // more came at once than the line's buffer holds
        // A service's request it could not answer with a program: refused
        // (outside Programs, ambiguous, not understood) or not found.
        Refuse,
        Introuvable,
    };

    Sens sens = Sens::Envoi;
    QString fichier;       // the file sent, or the temporary file a reception is in
    QString peripherique;  // the port's device
    int64_t annonces = -1; // bytes a send announced; -1 for a reception
    int64_t faits = 0;     // bytes the line took, or bytes stored
    // A cancelled send's faits is what the port was handed: the device could
    // not say what of it it still held when the send stopped.
    bool approche = false;
    Resultat resultat = Resultat::Fait;
    QString raison;    // why it did not end as done, in words; "" when done
    QString machine;   // the machine's name the line runner serves
    QString programme; // the program number its first lines give (O1234); "" for none
    // SHA-256 in hex of the bytes read from the file for a send (the whole
    // file for one that ran to its end), or of those a reception stored;
    // taken as they passed. "" for a send cut short too far from the end of
    // a large file: its stop does not wait to read the rest.
    QString sha256;
    // What a service made of a reception: how it compares with the last
    // version of its number sent to the machine ("identical", "modified +N
    // -M", "new"; "" when not compared), and that version's SHA-256.
    QString comparaison;
    QString envoye;
    // How a send's program was checked against the line's control before it
    // left: "" not checked (no control on the line), "clean", "warnings", or
    // "errors" when it went over them (forced, or sent anyway); on a
    // service's request, the verdict on the program asked for, which a
    // request refused for its errors carries too.
    QString verification;
    // Where a send restarted the program, as the operator named the point (N41200, T5,
    // LINE 812); "" for a whole program.
    QString reprise;
    TConfigLigne ligne; // the configuration the transfer ran with, fixed at its start
    // UTC. A send starts when it is asked for (its file opened), a reception
    // at its first byte (at its arming when nothing came): the time the line
    // worked, whoever armed it and however long it waited. It ends when the
    // line is back to idle.
    QDateTime debut;
    QDateTime fin;

    bool fait() const { return resultat == Resultat::Fait; }
};

// The result's name in messages and scripts: done, cancelled, line lost,
// file failed, buffer full, refused, not found.
QString NomResultat(TIssue::Resultat resultat);
// The direction's name in messages and the journal: send, receive, request,
// answer.
QString NomSens(TIssue::Sens sens);

Q_DECLARE_METATYPE(TIssue)
