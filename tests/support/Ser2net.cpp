/*
 * Runs ser2net as a child process on a pseudo-terminal and waits until its TCP port answers. The
 * constructor does it all: it picks a port, writes the configuration, starts the program and
 * probes it. An empty error_ means success, and url() then gives the address to connect to. The
 * Pty must stay open for as long as the line is used.
 */
#include "tests/support/Ser2net.h"

#include "tests/support/Pty.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Port 0 lets the system choose. The probe closes on return, so the number is free but not
// reserved until ser2net binds it.
uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString program() {
    return QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/bin", "/sbin"});
}

} // namespace

bool Ser2net::installed() {
    return !program().isEmpty();
}

Ser2net::Ser2net(const Pty& pty, Protocol protocol, CharDelay charDelay) : protocol_(protocol) {
    if (!installed()) {
        error_ = "ser2net is not installed (scripts/deps.sh installs it)";
        return;
    }
    port_ = freePort();
    const QString config = dir_.filePath("ser2net.yaml");
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QString("%YAML 1.1\n"
                       "---\n"
                       "connection: &line\n"
                       "  accepter: %1tcp,127.0.0.1,%2\n"
                       "  connector: serialdev,%3,9600n81,local\n"
                       "  options:\n"
                       "    kickolduser: true\n"
                       "%4")
                   .arg(protocol == Protocol::Rfc2217 ? "telnet(rfc2217)," : "")
                   .arg(port_)
                   .arg(pty.slavePath())
                   .arg(charDelay == CharDelay::Off ? "    chardelay: false\n" : "")
                   .toUtf8());
    // Closing flushes the text, so ser2net finds the whole configuration when it starts.
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -n keeps it in the foreground; otherwise process_ would not be the server itself and could
    // not stop it.
    process_.start(program(), {"-n", "-d", "-c", config, "-P", dir_.filePath("ser2net.pid")});
    // Ready once it accepts a connection. The probe connection is closed at
    // once, before ser2net opens the device for it.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // A process that has already ended will not listen any more, so the rest of the ten
        // seconds is spared.
        if (process_.state() == QProcess::NotRunning)
            break;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (socket.waitForConnected(200)) {
            socket.abort();
            return;
        }
        QThread::msleep(50);
    }
    process_.waitForReadyRead(100);
    error_ = "ser2net did not start: " + QString::fromLocal8Bit(process_.readAll());
}

Ser2net::~Ser2net() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // It gets three seconds to end by itself. The last wait lets a killed process finish
        // before dir_ removes its files.
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(1000);
    }
}

QString Ser2net::url() const {
    return QString("%1://127.0.0.1:%2")
        .arg(protocol_ == Protocol::Rfc2217 ? "rfc2217" : "tcp")
        .arg(port_);
}
