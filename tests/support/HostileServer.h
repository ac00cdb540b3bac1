#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>

// A server on 127.0.0.1 that does to a network line what a broken or
// hostile one would: floods it, sends and hangs up at once, or agrees to
// RFC 2217 and then answers nothing. What it sends goes out as it is given,
// Telnet commands and all.
class HostileServer : public QObject {
public:
    // With rfc2217 it takes the com port option as the connection opens, and
    // from then on never answers a setting.
    explicit HostileServer(bool rfc2217 = false);

    QString url() const;
    QString name() const;
    bool connected() const { return client_ != nullptr; }

    void send(const QByteArray& wire);
    // The bytes and the end of its side of the connection in the same turn
    // of its loop.
    void sendAndClose(const QByteArray& wire);
    // Sends as fast as the connection takes, for as long as it lives.
    void flood();

    // Bytes the system took from it so far.
    int64_t sent() const { return sent_; }
    // What the line sent it, as it came.
    QByteArray received;

private:
    void fill();

    bool rfc2217_;
    bool flooding_ = false;
    int64_t sent_ = 0;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
};
