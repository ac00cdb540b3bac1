/*
 * Sets up a private PostgreSQL server in the constructor and takes it down in the destructor. The
 * constructor checks its needs in order (programs, folder, user, initdb, start) and returns at the
 * first failure with the reason in unavailable_. PostgreSQL's programs go through run(), which
 * changes user when asOther_ is set, so the user must be settled before the first call. running_
 * follows the last start() or stop() and tells the destructor whether a server is left to stop;
 * createDatabase() needs a running one.
 */
#include "tests/support/Postgres.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char* kUser = "tarvelon-pg";

} // namespace

PostgresServer::PostgresServer() {
    if (!QFileInfo(bin_ + "/initdb").isExecutable()) {
        unavailable_ = "PostgreSQL 15 is not installed (Debian: postgresql)";
        return;
    }
    if (!dir_.isValid()) {
        unavailable_ = "no temporary folder";
        return;
    }
    if (::getuid() == 0) {
        if (!::getpwnam(kUser)) {
            createdUser_ =
                QProcess::execute("useradd", {"--system", "--no-create-home", "--shell",
                                              "/usr/sbin/nologin", "--user-group", kUser}) == 0;
        }
        // Looked up again because the account may have just been made. The result points to static
        // storage, so the ids are copied out here.
        const passwd* user = ::getpwnam(kUser);
        if (!user) {
            unavailable_ = QString("no user %1 to run the server as (useradd failed)").arg(kUser);
            return;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        user_ = kUser;
        asOther_ = true;
        // initdb and the server create their files here as the other user, while QTemporaryDir
        // gives access to its maker alone.
        if (::chown(QFile::encodeName(dir_.path()).constData(), uid_, gid_) != 0) {
            unavailable_ = "cannot give the temporary folder to " + user_;
            return;
        }
    } else if (const passwd* user = ::getpwuid(::getuid())) {
        user_ = QString::fromLocal8Bit(user->pw_name);
    }
    QString output;
    if (!run("initdb",
             {"-D", dir_.filePath("data"), "-U", user_, "-A", "trust", "--no-locale", "-E", "UTF8"},
             &output)) {
        unavailable_ = "initdb failed: " + output;
        return;
    }
    if (!start())
        unavailable_ = "the server did not start: " + QString::fromLocal8Bit([&] {
                           // The server writes to this file because of pg_ctl's -l; an unreadable
                           // log leaves the reason blank.
                           QFile log(dir_.filePath("log"));
                           return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
                       }());
}

PostgresServer::~PostgresServer() {
    if (running_)
        stop();
    // An account that existed before is kept. The server has to stop first, as userdel refuses a
    // user that still owns processes.
    if (createdUser_)
        QProcess::execute("userdel", {kUser});
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* output) {
    QStringList command{bin_ + '/' + program};
    command << arguments;
    if (asOther_)
        command = QStringList{"setpriv", QString("--reuid=%1").arg(uid_),
                              QString("--regid=%1").arg(gid_), "--clear-groups"} +
                  command;
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The list is passed by reference, so start() sees it after takeFirst() has removed the
    // program name, whichever argument is evaluated first.
    process.start(command.takeFirst(), command);
    const bool ok = process.waitForFinished(120000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool PostgresServer::start() {
    // The socket in the folder only; no TCP port to clash with anything.
    running_ = run("pg_ctl", {"-D", dir_.filePath("data"), "-l", dir_.filePath("log"), "-w", "-o",
                              QString("-k %1 -c listen_addresses=''").arg(dir_.path()), "start"});
    return running_;
}

bool PostgresServer::stop() {
    // "fast" disconnects clients instead of waiting for them. After a failed stop running_ stays
    // true, so the destructor tries again.
    running_ = !run("pg_ctl", {"-D", dir_.filePath("data"), "-m", "fast", "-w", "stop"});
    return !running_;
}

QString PostgresServer::createDatabase(const QString& name) {
    if (!run("createdb", {"-h", dir_.path(), "-U", user_, name}))
        return {};
    // Slashes in the host must be encoded: /tmp/x becomes %2Ftmp%2Fx. One arg() call fills all
    // three places at once; chained calls would take that %2 for a place marker.
    return QString("postgresql://%1@%2/%3")
        .arg(user_, QString::fromLatin1(QUrl::toPercentEncoding(dir_.path())), name);
}
