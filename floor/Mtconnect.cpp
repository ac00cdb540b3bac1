#include "floor/Mtconnect.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

// What an agent that reads at all never leaves unread: past it, the agent
// is dropped rather than the service's memory growing for it.
constexpr qint64 kMostUnsent = 1 << 20;
// An agent's commands are a few bytes a line.
constexpr qsizetype kLongestCommand = 4096;
// A comment or a cause is a line of a program or a message; an agent keeps
// each value in memory, so none is allowed to be a file's worth.
constexpr qsizetype kLongestText = 1000;

constexpr const char* kNoms[] = {"avail", "program",  "program_comment",
                                 "line",  "transfer", "comms"};

// A text as one field: a `|` would end it and a line break end the whole
// line, so a comment punched on a control could forge other keys. Each
// becomes a harmless character instead.
QByteArray Champ(const QString& text) {
    if (text.isEmpty())
        return "UNAVAILABLE";
    QString field = text.left(kLongestText);
    for (QChar& c : field) {
        if (c == u'|')
            c = u'/';
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return field.toUtf8();
}

QByteArray Maintenant() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
}

} // namespace

TAdaptateurMTConnect::TAdaptateurMTConnect(int heartbeatMs, int silenceMs, QObject* parent)
    : QObject(parent), Battement(heartbeatMs), Silence(new QTimer(this)) {
    connect(&Serveur, &QTcpServer::newConnection, this, &TAdaptateurMTConnect::Accueillir);
    Silence->setSingleShot(true);
    Silence->setInterval(silenceMs);
    connect(Silence, &QTimer::timeout, this, &TAdaptateurMTConnect::SansReponse);
}

QString TAdaptateurMTConnect::Ecouter(const QString& addressOrPort) {
    Serveur.close();
    const QString text = addressOrPort.trimmed();
    QHostAddress address(QHostAddress::LocalHost);
    QString port = text;
    if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        QString host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        if (!address.setAddress(host))
            return QString("%1: %2 is not an IP address (an IPv6 one goes in brackets: [::1]:7878)")
                .arg(text, host);
    }
    static const QRegularExpression digits("^[0-9]{1,5}$");
    const uint number = port.toUInt();
    if (!digits.match(port).hasMatch() || number > 65535)
        return QString("%1: not PORT or ADDRESS:PORT with a port from 1 to 65535").arg(text);
    if (!Serveur.listen(address, quint16(number)))
        return QString("%1: %2").arg(text, Serveur.errorString());
    return {};
}

QString TAdaptateurMTConnect::Adresse() const {
    if (!Serveur.isListening())
        return {};
    const QHostAddress address = Serveur.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QString("[%1]").arg(address.toString())
                             : address.toString();
    return QString("%1:%2").arg(host).arg(Serveur.serverPort());
}

TAdaptateurMTConnect::Condition TAdaptateurMTConnect::ConditionDe(const TEtatDirect& etat) const {
    if (etat.portOuvert && etat.etat != TEtatLigne::LignePerdue)
        return Condition::Normale;
    if (etat.etat != TEtatLigne::LignePerdue)
        return Condition::Inconnue; // a closed port not yet said lost: nothing new
    // A line that was open and is lost comes back by itself once the cable
    // or the port server is back: a warning, whatever each reopening meets.
    // A port that has not opened since the start is a setting or a device
    // that someone has to look at.
    if (EtatComms == Condition::Normale || EtatComms == Condition::Perdue)
        return Condition::Perdue;
    return Condition::Fermee;
}

void TAdaptateurMTConnect::Publier(const TEtatDirect& etat) {
    const bool envoi = EnTransfert(etat.etat) && etat.etat != TEtatLigne::Reception;
    const Condition condition = ConditionDe(etat);
    std::array<QByteArray, Cles> valeurs;
    valeurs[Avail] = etat.portOuvert ? "AVAILABLE" : "UNAVAILABLE";
    valeurs[Program] = Champ(etat.programme);
    valeurs[Comment] = Champ(etat.commentaire);
    valeurs[Line] = envoi ? QByteArray::number(etat.blocs) : QByteArray("UNAVAILABLE");
    valeurs[Transfer] = NomEtatLigne(etat.etat).toUtf8();
    switch (condition) {
    case Condition::Inconnue:
        break;
    case Condition::Normale:
        valeurs[Comms] = "NORMAL||||";
        break;
    case Condition::Perdue:
        valeurs[Comms] =
            "WARNING|LINE_LOST|||" + Champ(etat.cause.isEmpty() ? "line lost" : etat.cause);
        break;
    case Condition::Fermee:
        valeurs[Comms] = "FAULT|OPEN_FAILED|||" +
                         Champ(etat.cause.isEmpty() ? "the port cannot open" : etat.cause);
        break;
    }

    if (condition != Condition::Inconnue)
        EtatComms = condition;
    Silence->start();
    Envoyer(valeurs);
}

void TAdaptateurMTConnect::SansReponse() {
    std::array<QByteArray, Cles> valeurs;
    valeurs[Avail] = "UNAVAILABLE";
    valeurs[Transfer] = "UNAVAILABLE";
    Envoyer(valeurs);
}

void TAdaptateurMTConnect::Envoyer(const std::array<QByteArray, Cles>& valeurs) {
    const QByteArray moment = Maintenant();
    QByteArray lignes;
    for (int cle = 0; cle < Cles; ++cle) {
        if (valeurs[cle].isEmpty() || valeurs[cle] == Valeurs[cle])
            continue;
        Valeurs[cle] = valeurs[cle];
        Lignes[cle] = moment + '|' + kNoms[cle] + '|' + valeurs[cle] + '\n';
        lignes += Lignes[cle];
    }
    if (lignes.isEmpty())
        return;
    for (QTcpSocket* socket : Agents.keys())
        Ecrire(socket, lignes);
}

void TAdaptateurMTConnect::Accueillir() {
    while (QTcpSocket* socket = Serveur.nextPendingConnection()) {
        socket->setParent(this);
        // Lines of a few dozen bytes, each wanted at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        TAgent& agent = Agents[socket];
        // The agent pings at once, then as often as the PONG says: silent
        // for twice that, it is gone without saying so.
        agent.silence = new QTimer(socket);
        agent.silence->setSingleShot(true);
        agent.silence->setInterval(2 * Battement);
        connect(agent.silence, &QTimer::timeout, this, [this, socket] { Lacher(socket); });
        agent.silence->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Lire(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Lacher(socket); });
        QByteArray etat;
        for (const QByteArray& ligne : Lignes)
            etat += ligne;
        if (!etat.isEmpty())
            Ecrire(socket, etat);
    }
}

void TAdaptateurMTConnect::Lire(QTcpSocket* socket) {
    auto agent = Agents.find(socket);
    if (agent == Agents.end())
        return;
    agent->silence->start();
    agent->entree += socket->readAll();
    qsizetype fin;
    while ((fin = agent->entree.indexOf('\n')) >= 0) {
        const QByteArray commande = agent->entree.left(fin).trimmed();
        agent->entree.remove(0, fin + 1);
        if (commande == "* PING") {
            Ecrire(socket, "* PONG " + QByteArray::number(Battement) + '\n');
            agent = Agents.find(socket);
            if (agent == Agents.end())
                return;
        }
    }
    if (agent->entree.size() > kLongestCommand)
        Lacher(socket);
}

void TAdaptateurMTConnect::Ecrire(QTcpSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    // Written now, not when the event loop comes round.
    socket->flush();
    if (socket->bytesToWrite() > kMostUnsent)
        Lacher(socket);
}

void TAdaptateurMTConnect::Lacher(QTcpSocket* socket) {
    if (!Agents.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
