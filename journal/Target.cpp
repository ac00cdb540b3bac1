#include "journal/Target.h"

#include "journal/Journal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {

// A busy SQLite file is waited for this long before a write gives up (and
// spools): concurrent writers queue rather than fail.
constexpr int kSqliteBusyMs = 5000;
// A PostgreSQL server that does not answer is given up on after this long.
constexpr int kConnectSeconds = 5;

// SQLite's codes for a file another connection holds: SQLITE_BUSY, SQLITE_LOCKED.
bool Busy(const QSqlDatabase& db, const QSqlError& error) {
    if (db.driverName() != "QSQLITE")
        return false;
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

// Runs statement on an SQLite connection, again and again while the file is
// busy, up to the busy time-out. The switch to WAL needs this: SQLite asks
// for the write lock while it holds the read lock it took to look at the
// file, and never waits for such an upgrade (two upgraders waiting on each
// other would deadlock), so a program opening a new journal while another
// is making it would be told at once that the database is locked.
bool ExecWaiting(QSqlDatabase& db, const QString& statement, QSqlError* error) {
    const QDeadlineTimer deadline(kSqliteBusyMs);
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        QSqlQuery query(db);
        if (query.exec(statement))
            return true;
        *error = query.lastError();
        if (!Busy(db, *error) || deadline.hasExpired())
            return false;
        QThread::msleep(pause);
    }
}

QString Decoded(const QString& part) {
    return QUrl::fromPercentEncoding(part.toUtf8());
}

TJournalTarget ParsePostgres(const QString& where) {
    TJournalTarget target;
    target.kind = TJournalTarget::Kind::Postgres;
    const QString rest = where.mid(where.indexOf("://") + 3);
    // A password may hold a '/' or an '@' left unencoded: the host starts
    // after the last '@' before the options, and the database at the first
    // '/' after it. Nothing before that '@' is ever said.
    const qsizetype question = rest.indexOf('?');
    const qsizetype lastAt = rest.left(question < 0 ? rest.size() : question).lastIndexOf('@');
    const qsizetype slash = rest.indexOf('/', lastAt + 1);
    if (slash < 0) {
        target.error =
            QString("%1: no database named (postgresql://USER@HOST[:PORT]/DB)").arg(target.shown());
        return target;
    }
    QString authority = rest.left(slash);
    QString path = rest.mid(slash + 1);
    if (const qsizetype at = lastAt; at >= 0) {
        const QString userInfo = rest.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(':');
        target.user = Decoded(colon < 0 ? userInfo : userInfo.left(colon));
        if (colon >= 0)
            target.password = Decoded(userInfo.mid(colon + 1));
    }
    if (const qsizetype question = path.indexOf('?'); question >= 0) {
        const QUrlQuery query(path.mid(question + 1));
        QStringList options;
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            options << key + '=' + value;
        target.options = options.join(';');
        path = path.left(question);
    }
    target.database = Decoded(path);
    // The port follows the last colon, unless that colon is an IPv6 address's.
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon >= 0 && !authority.mid(colon).contains(']')) {
        bool number = false;
        target.port = authority.mid(colon + 1).toInt(&number);
        if (!number || target.port <= 0 || target.port > 65535) {
            target.error = QString("%1: the port \"%2\" is not a port number")
                               .arg(target.shown(), authority.mid(colon + 1));
            return target;
        }
        authority = authority.left(colon);
    }
    if (authority.startsWith('[') && authority.endsWith(']'))
        authority = authority.mid(1, authority.size() - 2);
    target.host = Decoded(authority);
    if (target.database.isEmpty())
        target.error =
            QString("%1: no database named (postgresql://USER@HOST[:PORT]/DB)").arg(target.shown());
    return target;
}

} // namespace

TJournalTarget TJournalTarget::Parse(const QString& where, bool service) {
    if (where.startsWith("postgresql://") || where.startsWith("postgres://"))
        return ParsePostgres(where);
    TJournalTarget target;
    if (where.contains("://")) {
        target.error = QString("%1: a journal is an SQLite file or a postgresql:// URL")
                           .arg(where.left(where.indexOf("://") + 3));
        return target;
    }
    target.path = where.isEmpty() ? TJournal::DefaultPath(service) : where;
    return target;
}

QString TJournalTarget::shown() const {
    if (!postgres())
        return path;
    QString host = this->host;
    if (host.contains('/'))
        host = QString::fromLatin1(QUrl::toPercentEncoding(host));
    else if (host.contains(':'))
        host = '[' + host + ']';
    QString url = "postgresql://";
    if (!user.isEmpty())
        url += user + '@';
    url += host;
    if (port > 0)
        url += ':' + QString::number(port);
    return url + '/' + database;
}

bool TJournalTarget::open(const QString& name, QString* error, bool reading) const {
    const QString driver = postgres() ? "QPSQL" : "QSQLITE";
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = postgres() ? "Qt's PostgreSQL driver is not installed (libqt6sql6-psql)"
                            : "Qt's SQLite driver is not installed (libqt6sql6-sqlite)";
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (postgres()) {
        db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        QString connect =
            QString("connect_timeout=%1;application_name=tarvelon").arg(kConnectSeconds);
        if (!options.isEmpty())
            connect += ';' + options;
        db.setConnectOptions(connect);
    } else {
        if (!reading && !QDir().mkpath(QFileInfo(path).absolutePath())) {
            *error = QString("%1: its folder cannot be made").arg(path);
            return false;
        }
        db.setDatabaseName(path);
        db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyMs));
    }
    if (!db.open()) {
        *error = QString("%1: %2").arg(shown(), db.lastError().text());
        return false;
    }
    // Times are kept and read in UTC whatever the server's zone.
    const QStringList setup =
        // Notices ("already exists, skipping") are no news to anyone.
        postgres() ? QStringList{"SET TIME ZONE 'UTC'", "SET client_min_messages = warning"}
        : reading  ? QStringList{} // WAL: readers never wait for the writer, and a writer
                                   // waits only for another writer's short commit.
                  : QStringList{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"};
    for (const QString& statement : setup) {
        QSqlError failed;
        if (!ExecWaiting(db, statement, &failed)) {
            *error = QString("%1: %2").arg(shown(), failed.text());
            return false;
        }
    }
    return true;
}

void CloseConnection(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
