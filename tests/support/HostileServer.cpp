#include "tests/support/HostileServer.h"

#include <sys/socket.h>

namespace {

constexpr char IAC = char(255), DO = char(253), WILL = char(251);
constexpr char COM_PORT = 44;
// Enough queued that the system never waits on the flooder.
constexpr qint64 kFloodChunk = 64 * 1024;

} // namespace

HostileServer::HostileServer(bool rfc2217) : rfc2217_(rfc2217) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            if (client_)
                client_->abort();
            client_ = socket;
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { received += socket->readAll(); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 count) {
                sent_ += count;
                fill();
            });
            if (rfc2217_)
                send(QByteArray{} + IAC + DO + COM_PORT + IAC + WILL + char(0) + IAC + DO +
                     char(0));
            fill();
        }
    });
}

QString HostileServer::url() const {
    return (rfc2217_ ? "rfc2217://" : "tcp://") + name();
}

QString HostileServer::name() const {
    return QString("127.0.0.1:%1").arg(server_.serverPort());
}

void HostileServer::send(const QByteArray& wire) {
    if (client_) {
        client_->write(wire);
        client_->flush();
    }
}

void HostileServer::sendAndClose(const QByteArray& wire) {
    send(wire);
    // Its own side only: a full close with the line's last words unread
    // would reset the connection, and a reset loses what was in flight.
    if (client_)
        ::shutdown(static_cast<int>(client_->socketDescriptor()), SHUT_WR);
}

void HostileServer::flood() {
    flooding_ = true;
    fill();
}

void HostileServer::fill() {
    if (flooding_ && client_ && client_->bytesToWrite() < kFloodChunk)
        client_->write(QByteArray(kFloodChunk, 'F'));
}
