#include "floor/Server.h"

#include "floor/Machines.h"
#include "floor/Page.h"
#include "journal/RecordJson.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

constexpr int kDefaultLimit = 200;
constexpr int kMostLimit = 1000;
// A comment line on every open stream this often: a proxy or a firewall
// between the page and the floor closes a connection that says nothing for
// a minute or so, and the page learns early that the floor went away.
constexpr int kKeepAliveMs = 20000;
// A page that reads nothing (a tab frozen by its browser) is let go past
// this much unsent: it reconnects once it wakes, and reads the present.
constexpr qint64 kMostUnsent = 1 << 20;
// How soon a page whose stream broke tries again.
constexpr int kRetryMs = 2000;

using Status = QHttpServerResponder::StatusCode;

QByteArray reasonOf(Status status) {
    switch (status) {
    case Status::Ok:
        return "OK";
    case Status::BadRequest:
        return "Bad Request";
    case Status::NotFound:
        return "Not Found";
    case Status::MethodNotAllowed:
        return "Method Not Allowed";
    case Status::ServiceUnavailable:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

bool closing(const QHttpServerRequest& request) {
    return header(request, "Connection").toLower().contains("close");
}

// A whole response; HEAD gets its headers only. The connection stays open
// for the next request unless the client said it closes it.
void reply(const QHttpServerRequest& request, QTcpSocket* socket, Status status,
           const QByteArray& type, const QByteArray& body,
           const QList<std::pair<QByteArray, QByteArray>>& extra = {}) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(int(status)) + ' ' + reasonOf(status) +
                     "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : extra)
        out += name + ": " + value + "\r\n";
    const bool close = closing(request);
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (request.method() != QHttpServerRequest::Method::Head)
        out += body;
    socket->write(out);
    if (close)
        socket->disconnectFromHost();
}

void text(const QHttpServerRequest& request, QTcpSocket* socket, Status status,
          const QString& message, const QList<std::pair<QByteArray, QByteArray>>& extra = {}) {
    reply(request, socket, status, "text/plain; charset=utf-8", message.toUtf8() + '\n', extra);
}

// The since of /api/history: a day (YYYY-MM-DD, midnight UTC) or an ISO 8601
// date-time, in UTC when it names no offset.
QDateTime sinceOf(const QString& value) {
    QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!time.isValid() && value.size() == 10) {
        const QDate day = QDate::fromString(value, Qt::ISODate);
        if (day.isValid())
            time = day.startOfDay(Qt::UTC);
    }
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

} // namespace

TFloorServer::TFloorServer(TFloorMachines& machines, QObject* parent)
    : QAbstractHttpServer(parent), Machines(machines) {
    connect(&Machines, &TFloorMachines::updated, this, [this] { sendToStreams(machinesEvent()); });
    KeepAlive.setInterval(kKeepAliveMs);
    KeepAlive.setTimerType(Qt::CoarseTimer);
    connect(&KeepAlive, &QTimer::timeout, this, [this] { sendToStreams(": still here\n\n"); });
}

TFloorServer::~TFloorServer() = default;

bool TFloorServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        text(request, socket, Status::MethodNotAllowed, "The floor is read-only: GET or HEAD only.",
             {{"Allow", "GET, HEAD"}});
        return true;
    }
    const QString path = request.url().path();
    if (path == "/") {
        const TFloorPage& page = FloorPage(PrefersFrench(header(request, "Accept-Language")));
        reply(request, socket, Status::Ok, "text/html; charset=utf-8", page.html,
              {{"Content-Security-Policy", page.policy},
               {"Vary", "Accept-Language"},
               {"X-Frame-Options", "DENY"},
               {"Referrer-Policy", "no-referrer"}});
    } else if (path == "/api/machines") {
        if (!Machines.error().isEmpty())
            text(request, socket, Status::ServiceUnavailable,
                 "The journal cannot be read: " + Machines.error());
        else
            reply(request, socket, Status::Ok, "application/json", Machines.json());
    } else if (path == "/api/history") {
        history(request, socket);
    } else if (path == "/events") {
        openEvents(request, socket);
    } else {
        return false;
    }
    return true;
}

void TFloorServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    text(request, socket, Status::NotFound,
         QString("No such page: %1. The floor has /, /api/machines, /api/history and /events.")
             .arg(request.url().path()));
}

void TFloorServer::history(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QUrlQuery query = request.query();
    THistoryFilter filter;
    filter.limit = kDefaultLimit;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        // An empty field of a form asks for nothing: every machine, any time.
        if (value.isEmpty() && (name == "machine" || name == "since" || name == "limit"))
            continue;
        if (name == "machine") {
            filter.machine = value;
        } else if (name == "since") {
            filter.since = sinceOf(value);
            if (!filter.since.isValid())
                return text(request, socket, Status::BadRequest,
                            QString("since must be an ISO 8601 date (2026-03-01) or date-time "
                                    "(2026-03-01T07:00:00Z), not \"%1\"")
                                .arg(value));
        } else if (name == "limit") {
            bool number = false;
            filter.limit = value.toInt(&number);
            if (!number || filter.limit < 1 || filter.limit > kMostLimit)
                return text(request, socket, Status::BadRequest,
                            QString("limit must be a whole number from 1 to %1, not \"%2\"")
                                .arg(kMostLimit)
                                .arg(value));
        } else {
            return text(request, socket, Status::BadRequest,
                        QString("unknown parameter \"%1\": the history takes machine, since "
                                "and limit")
                            .arg(name));
        }
    }
    QByteArray json = "[";
    QString error;
    Machines.journal().history(
        filter,
        [&json](const TRecord& record) {
            if (json.size() > 1)
                json += ',';
            json += JsonRecord(record).line();
            return true;
        },
        &error);
    if (!error.isEmpty())
        return text(request, socket, Status::ServiceUnavailable,
                    "The journal cannot be read: " + error);
    reply(request, socket, Status::Ok, "application/json", json + ']');
}

void TFloorServer::openEvents(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (request.method() == QHttpServerRequest::Method::Head)
        return reply(request, socket, Status::Ok, "text/event-stream", QByteArray());
    // No length: the stream lasts as long as the connection, and the
    // connection carries nothing else.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                  // nginx would otherwise hold the events in its buffer.
                  "X-Accel-Buffering: no\r\nConnection: close\r\n\r\n"
                  "retry: " +
                  QByteArray::number(kRetryMs) + "\n\n" + machinesEvent());
    Streams.append(socket);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Streams.removeAll(socket); });
    if (!KeepAlive.isActive())
        KeepAlive.start();
}

QByteArray TFloorServer::machinesEvent() const {
    // The machines as last read stay on the page, under the reason they may
    // be out of date.
    QByteArray event = "event: machines\ndata: " + Machines.json() + "\n\n";
    if (!Machines.error().isEmpty())
        event += "event: unavailable\ndata: " + Machines.error().simplified().toUtf8() + "\n\n";
    return event;
}

void TFloorServer::sendToStreams(const QByteArray& bytes) {
    // A copy: a socket let go leaves Streams as it goes.
    const QList<QPointer<QTcpSocket>> streams = Streams;
    for (const QPointer<QTcpSocket>& socket : streams) {
        if (!socket)
            continue;
        if (socket->bytesToWrite() > kMostUnsent)
            socket->abort();
        else
            socket->write(bytes);
    }
    Streams.removeAll(nullptr);
    if (Streams.isEmpty())
        KeepAlive.stop();
}
