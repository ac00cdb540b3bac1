#pragma once

#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

// A throwaway PostgreSQL 15 server from Debian's postgresql package: its
// data and its socket in a temporary folder, no TCP port, trust for local
// connections. The server will not run as root, so a test run as root (as
// CI runs) runs it as a normal user made with useradd, and connects over the
// socket as that user.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise why not, for QSKIP.
    const QString& unavailable() const { return unavailable_; }

    // Makes a database and returns its URL (the socket folder as the host).
    QString createDatabase(const QString& name);
    // Stops the server, as a shop's database going away; start() brings it back.
    bool stop();
    bool start();

private:
    // Runs a PostgreSQL program as the server's user; false and why.
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);

    QTemporaryDir dir_;
    QString bin_ = "/usr/lib/postgresql/15/bin";
    QString user_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool asOther_ = false;
    bool createdUser_ = false;
    bool running_ = false;
    QString unavailable_;
};
