#pragma once

#include "transfer/LiveState.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <array>

class QTcpSocket;
class QTimer;

// A service's MTConnect adapter: the line's state as SHDR over TCP, for
// agents that connect to it (the reference agent connects to its adapters,
// never the other way). Each line is `timestamp|key|value`, one key a line,
// sent only when that key's value changes; an agent that connects gets the
// current line of every key at once. Keys, all a serial line knows:
//   avail            AVAILABLE while the port is open, else UNAVAILABLE
//   program          the program sent or received, once known
//   program_comment  the comment on its number line
//   line             blocks the line took of a send: sent, not executed
//   transfer         the line's state: idle, armed, sending, line lost...
//   comms            a condition: NORMAL while the port is open; WARNING
//                    LINE_LOST once an open line is lost; FAULT OPEN_FAILED
//                    while the port has not opened since the start
// A text that is not known is UNAVAILABLE, as agents read it. A service
// whose state has not come for silenceMs (its heartbeat gives one at least
// every kBattementMs) is not responding: avail and transfer go UNAVAILABLE,
// as an agent reads a device it cannot tell anything of, until a state
// comes again. A service that dies takes its connections with it, which the
// agent reads the same way.
class TAdaptateurMTConnect : public QObject {
    Q_OBJECT
public:
    // heartbeatMs: what the PONG announces; the agent then pings that often,
    // and one silent for twice that is dropped (it will connect again).
    // silenceMs: how long without a state before the service reads as not
    // responding.
    explicit TAdaptateurMTConnect(int heartbeatMs = 10000, int silenceMs = kSansReponseMs,
                                  QObject* parent = nullptr);

    // Listens for agents. "PORT" listens on 127.0.0.1 only, for an agent on
    // this host; "ADDRESS:PORT" on that address ("0.0.0.0:7878" on every IPv4
    // interface, "[::]:7878" on every IPv6 one). Port 0 lets the system choose.
    // Returns "" when it listens, else why it cannot.
    QString Ecouter(const QString& addressOrPort);
    // Where it listens, as ADDRESS:PORT; "" when it does not.
    QString Adresse() const;

    // Sends every connected agent what changed since the last state
    // published, at once.
    void Publier(const TEtatDirect& etat);

private:
    enum Cle { Avail, Program, Comment, Line, Transfer, Comms, Cles };
    enum class Condition { Inconnue, Normale, Perdue, Fermee };
    struct TAgent {
        QTimer* silence = nullptr;
        QByteArray entree; // what came after the last line end
    };

    // No state came for silenceMs: the service is not heard from.
    void SansReponse();
    // Sends what changed of valeurs (an empty value: unchanged).
    void Envoyer(const std::array<QByteArray, Cles>& valeurs);
    void Accueillir();
    void Lire(QTcpSocket* socket);
    void Ecrire(QTcpSocket* socket, const QByteArray& bytes);
    void Lacher(QTcpSocket* socket);
    // The comms condition of etat, from the one before it; Inconnue when
    // etat says nothing of it.
    Condition ConditionDe(const TEtatDirect& etat) const;

    const int Battement;
    QTcpServer Serveur;
    QTimer* Silence;
    QHash<QTcpSocket*, TAgent> Agents;
    // The value last sent of each key and its whole line, for the agents
    // that connect later.
    std::array<QByteArray, Cles> Valeurs;
    std::array<QByteArray, Cles> Lignes;
    Condition EtatComms = Condition::Inconnue;
};
