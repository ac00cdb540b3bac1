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

    // ser2net holds what the line brings for about two characters (at least
    // a millisecond) before passing it on, unless told not to: a line under
    // XON/XOFF wants the controller's DC3 passed on at once.
    enum class CharDelay { Default, Off };

    Ser2net(const Pty& pty, Protocol protocol, CharDelay charDelay = CharDelay::Default);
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
