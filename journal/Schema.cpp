#include "journal/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The statements that bring version n-1 to n, column types in the words of
// SQLite; PostgreSQL's are put in by Dialect(). Only columns, tables and
// indexes are ever added, so an older program still writes a newer journal.
const QList<QStringList> kUpgrades = {
    {
        "CREATE TABLE IF NOT EXISTS transfers ("
        " id @ID@,"
        " uuid TEXT NOT NULL UNIQUE,"
        " machine TEXT NOT NULL,"
        " direction TEXT NOT NULL,"
        " file TEXT NOT NULL,"
        " program TEXT NOT NULL,"
        " announced @BIGINT@ NOT NULL,"
        " done @BIGINT@ NOT NULL,"
        " sha256 TEXT NOT NULL,"
        " start_time @TIME@,"
        " end_time @TIME@,"
        " result TEXT NOT NULL,"
        " reason TEXT NOT NULL,"
        " port TEXT NOT NULL,"
        " speed INTEGER NOT NULL,"
        " format TEXT NOT NULL,"
        " flow TEXT NOT NULL,"
        " user_name TEXT NOT NULL,"
        " host TEXT NOT NULL)",
        // The history reads newest first, all machines or one.
        "CREATE INDEX IF NOT EXISTS transfers_end ON transfers (end_time)",
        "CREATE INDEX IF NOT EXISTS transfers_machine ON transfers (machine, end_time)",
        "CREATE TABLE IF NOT EXISTS machine_states ("
        " machine TEXT PRIMARY KEY,"
        " state TEXT NOT NULL,"
        " since @TIME@)",
    },
};

QString Dialect(QString statement, bool postgres) {
    statement.replace("@ID@",
                      postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT");
    statement.replace("@BIGINT@", postgres ? "BIGINT" : "INTEGER");
    // SQLite keeps times as ISO 8601 text in UTC, which sorts as time does.
    statement.replace("@TIME@", postgres ? "TIMESTAMPTZ" : "TEXT");
    return statement;
}

bool Exec(QSqlDatabase& db, const QString& statement, QString* error) {
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    *error = query.lastError().text();
    return false;
}

// The version the database is at: 0 when it has no tables yet.
int Version(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec("SELECT MAX(version) FROM journal_schema") || !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace

bool BeginWrite(QSqlDatabase& db, bool postgres, QString* error) {
    if (postgres)
        return Exec(db, "BEGIN", error);
    return Exec(db, "BEGIN IMMEDIATE", error);
}

bool EnsureSchema(QSqlDatabase& db, bool postgres, QString* error) {
    if (Version(db) >= kJournalSchemaVersion)
        return true;
    if (!BeginWrite(db, postgres, error))
        return false;
    // Another program may have made them while this one waited for the lock.
    const bool ok = [&] {
        if (postgres && !Exec(db, "SELECT pg_advisory_xact_lock(7290431)", error))
            return false;
        if (!Exec(db, "CREATE TABLE IF NOT EXISTS journal_schema (version INTEGER NOT NULL)",
                  error))
            return false;
        const int from = Version(db);
        for (int version = from; version < kJournalSchemaVersion; ++version)
            for (const QString& statement : kUpgrades[version])
                if (!Exec(db, Dialect(statement, postgres), error))
                    return false;
        if (from >= kJournalSchemaVersion)
            return true;
        QSqlQuery set(db);
        set.prepare("DELETE FROM journal_schema");
        if (!set.exec()) {
            *error = set.lastError().text();
            return false;
        }
        set.prepare("INSERT INTO journal_schema (version) VALUES (?)");
        set.addBindValue(kJournalSchemaVersion);
        if (!set.exec()) {
            *error = set.lastError().text();
            return false;
        }
        return true;
    }();
    if (!ok) {
        QString ignored;
        Exec(db, "ROLLBACK", &ignored);
        return false;
    }
    return Exec(db, "COMMIT", error);
}
