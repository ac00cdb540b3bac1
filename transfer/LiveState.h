#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <cstdint>

// What a line is doing now, as a floor view, a journal's machine row and an
// MTConnect agent read it.
enum class TEtatLigne {
    Repos,       // the port open, nothing armed
    Arme,        // waiting for a program the control punches
    Reception,   // a program coming in
    Envoi,       // a program going out
    PauseXoff,   // a send held by the control's DC3
    AttenteDc1,  // a send waiting for the DC1 that asks for it
    CtsBas,      // a send held by CTS off
    LignePerdue, // the port failed or cannot open
    Reouverture, // the port being opened again
};

// The state's name in the journal, scripts and the floor: idle, armed,
// receiving, sending, paused by XOFF, waiting for DC1, CTS off, line lost,
// reopening.
QString NomEtatLigne(TEtatLigne etat);
// A transfer runs in this state.
bool EnTransfert(TEtatLigne etat);

// What a service writes as it stops: no line is served any more.
inline constexpr char kEtatArrete[] = "stopped";
// What a reader shows of a service it has not heard from for longer than
// kSansReponseMs, whatever state it last wrote: it crashed, hangs, or its
// host is down.
inline constexpr char kEtatSansReponse[] = "not responding";
// A service writes its line's state again this long after it last wrote
// it while nothing changes, so that a quiet service and a dead one differ.
// Once a minute is nothing to a database, and a dead one is seen soon
// enough on a shop floor.
constexpr int kBattementMs = 60 * 1000;
// A reader takes a service not heard from for this long as not responding:
// twice the beat, so that one beat held up (a busy database, a spool
// replaying) is no false alarm.
constexpr int kSansReponseMs = 2 * kBattementMs;

// A line's state with the running transfer's progress. Sent at once on a
// change of state, and at most once a second while a transfer moves.
struct TEtatDirect {
    QString machine;
    TEtatLigne etat = TEtatLigne::Repos;
    QDateTime depuis;           // UTC: when this state began
    QString sens;               // the running transfer: send, receive; "" for none
    QString fichier;            // the file sent, or the one a reception goes to
    QString programme;          // O1234, once known; ""
    QString commentaire;        // the comment on the program's number line, without its brackets
    int64_t faits = 0;          // bytes the line took, or bytes received
    int64_t annonces = -1;      // bytes a send announced; -1 for a reception
    int64_t blocs = 0;          // blocks (lines) the line took of a send: sent, not executed
    double debit = -1;          // bytes a second over the last seconds; below 0: not known
    int64_t resteSecondes = -1; // time left of a send; below 0: not known
    QString cause;              // why the line is lost or cannot open; ""
    bool portOuvert = false;
};

Q_DECLARE_METATYPE(TEtatDirect)
