#pragma once

#include <QAbstractHttpServer>
#include <QList>
#include <QPointer>
#include <QTimer>

class QTcpSocket;
class TFloorMachines;

// The floor over HTTP, read-only: the page (/), the machines' JSON
// (/api/machines), the history's (/api/history?machine=&since=&limit=), and
// the page's events (/events: Server-Sent Events, the machines' JSON again
// each time it changes). GET and HEAD only; every other method gets 405.
class TFloorServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit TFloorServer(TFloorMachines& machines, QObject* parent = nullptr);
    ~TFloorServer() override;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void history(const QHttpServerRequest& request, QTcpSocket* socket);
    void openEvents(const QHttpServerRequest& request, QTcpSocket* socket);
    // The machines' JSON, or why the journal cannot be read, as one event.
    QByteArray machinesEvent() const;
    void sendToStreams(const QByteArray& bytes);

    TFloorMachines& Machines;
    QList<QPointer<QTcpSocket>> Streams;
    QTimer KeepAlive;
};
