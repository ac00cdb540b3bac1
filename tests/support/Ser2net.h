#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Pty;

// The real ser2net serving a pseudo-terminal on a free port of 127.0.0.1,
// as RFC 2217 (telnet(rfc2217)) or as raw TCP, from a configuration written
// into a temporary folder.
class Ser2net {
public:
    enum class Protocol { Rfc2217, Tcp };

    Ser2net(const Pty& pty, Protocol protocol);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    static bool installed();
    // Listening, or why not.
    bool isRunning() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString url() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    Protocol protocol_;
    uint16_t port_ = 0;
    QString error_;
};
