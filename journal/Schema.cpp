#include "journal/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// What the trigger on transfers does with a row a program of version 1
// inserted (NEW): what TJournalStore does for its own records.
constexpr char kLastOf[] =
    "INSERT INTO machine_states (machine, state, since, last_transfer)"
    " VALUES (NEW.machine, '', NULL, NEW.uuid)"
    " ON CONFLICT (machine) DO UPDATE SET last_transfer = excluded.last_transfer"
    " WHERE NOT EXISTS (SELECT 1 FROM transfers l WHERE l.uuid = machine_states.last_transfer"
    " AND l.end_time > NEW.end_time)";

// A statement of an upgrade, for both databases or for one of them only.
struct TStatement {
    enum class Only { Both, Sqlite, Postgres };
    QString text;
    Only only = Only::Both;
};

// The statements that bring version n-1 to n, column types in the words of
// SQLite; PostgreSQL's are put in by Dialect(). Only columns, tables, indexes
// and triggers are ever added, so an older program still writes a newer
// journal.
const QList<QList<TStatement>> kUpgrades = {
    {
        {"CREATE TABLE IF NOT EXISTS transfers ("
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
         " host TEXT NOT NULL)"},
        // The history reads newest first, all machines or one.
        {"CREATE INDEX IF NOT EXISTS transfers_end ON transfers (end_time)"},
        {"CREATE INDEX IF NOT EXISTS transfers_machine ON transfers (machine, end_time)"},
        {"CREATE TABLE IF NOT EXISTS machine_states ("
         " machine TEXT PRIMARY KEY,"
         " state TEXT NOT NULL,"
         " since @TIME@)"},
    },
    {
        // The running transfer's progress. The defaults are what a program
        // of version 1, which names none of them, leaves there.
        {"ALTER TABLE machine_states ADD COLUMN program TEXT NOT NULL DEFAULT ''"},
        {"ALTER TABLE machine_states ADD COLUMN file TEXT NOT NULL DEFAULT ''"},
        {"ALTER TABLE machine_states ADD COLUMN done @BIGINT@ NOT NULL DEFAULT 0"},
        {"ALTER TABLE machine_states ADD COLUMN announced @BIGINT@ NOT NULL DEFAULT -1"},
        {"ALTER TABLE machine_states ADD COLUMN rate @REAL@ NOT NULL DEFAULT -1"},
        {"ALTER TABLE machine_states ADD COLUMN seconds_left @BIGINT@ NOT NULL DEFAULT -1"},
        // The uuid of the machine's last transfer ('' for none): the status
        // finds it at once instead of reading the whole history. The writer
        // sets it in the transaction of its records, once for each machine
        // (TJournalStore).
        {"ALTER TABLE machine_states ADD COLUMN last_transfer TEXT NOT NULL DEFAULT ''"},
        // A program of version 1 still writing (another host's service on a
        // shared database) sets it through a trigger, on its records only:
        // they have no writer (1), this version's say 2. A trigger on every
        // record would cost a spool's replay dear: PostgreSQL keeps a version
        // of the row for each of its updates in one transaction.
        {"ALTER TABLE transfers ADD COLUMN writer INTEGER NOT NULL DEFAULT 1"},
        {QString("CREATE TRIGGER IF NOT EXISTS transfers_last AFTER INSERT ON transfers WHEN "
                 "NEW.writer < 2 BEGIN ") +
             kLastOf + "; END",
         TStatement::Only::Sqlite},
        {QString("CREATE OR REPLACE FUNCTION tarvelon_last_transfer() RETURNS trigger "
                 "LANGUAGE plpgsql AS $$ BEGIN ") +
             kLastOf + "; RETURN NULL; END $$",
         TStatement::Only::Postgres},
        {"DROP TRIGGER IF EXISTS transfers_last ON transfers", TStatement::Only::Postgres},
        {"CREATE TRIGGER transfers_last AFTER INSERT ON transfers FOR EACH ROW WHEN "
         "(NEW.writer < 2) EXECUTE PROCEDURE tarvelon_last_transfer()",
         TStatement::Only::Postgres},
        // The records already there: each machine's newest. A machine known
        // by its records only gets a row whose state is '' and since NULL:
        // no state reported, which the status shows as "-" (null in JSON),
        // as it did before the row existed.
        {"INSERT INTO machine_states (machine, state, since, last_transfer)"
         " SELECT t.machine, '', NULL, t.uuid FROM transfers t"
         " WHERE t.id = (SELECT n.id FROM transfers n WHERE n.machine = t.machine"
         " ORDER BY n.end_time DESC, n.id DESC LIMIT 1)"
         " ON CONFLICT (machine) DO UPDATE SET last_transfer = excluded.last_transfer"},
    },
    {
        // A reception compared with the last version of its number sent to
        // the machine, and that version's SHA-256.
        {"ALTER TABLE transfers ADD COLUMN compared TEXT NOT NULL DEFAULT ''"},
        {"ALTER TABLE transfers ADD COLUMN compared_with TEXT NOT NULL DEFAULT ''"},
        // Who did what with a reception (accepted into Programs as name, the
        // master's backup; rejected), or with a master (locked, unlocked:
        // transfer 0), and when.
        {"CREATE TABLE IF NOT EXISTS reviews ("
         " id @ID@,"
         " transfer @BIGINT@ NOT NULL,"
         " action TEXT NOT NULL,"
         " name TEXT NOT NULL,"
         " backup TEXT NOT NULL,"
         " user_name TEXT NOT NULL,"
         " host TEXT NOT NULL,"
         " at_time @TIME@)"},
        {"CREATE INDEX IF NOT EXISTS reviews_transfer ON reviews (transfer)"},
        // The masters locked now, by their name in Programs.
        {"CREATE TABLE IF NOT EXISTS locks ("
         " name TEXT PRIMARY KEY,"
         " user_name TEXT NOT NULL,"
         " host TEXT NOT NULL,"
         " since @TIME@)"},
    },
    {
        // How a send's program was checked against its control before it
        // left: '' not checked, clean, warnings, errors (sent over them).
        {"ALTER TABLE transfers ADD COLUMN checked TEXT NOT NULL DEFAULT ''"},
        // Where a send restarted the program ('' for a whole program).
        {"ALTER TABLE transfers ADD COLUMN restart_from TEXT NOT NULL DEFAULT ''"},
        // When a service last wrote its machine's row, by the database's
        // clock: a service writes it at least once a minute, so a reader
        // tells a dead one from a quiet one. NULL for a row no service wrote.
        {"ALTER TABLE machine_states ADD COLUMN heard @TIME@"},
    },
};

QString Dialect(QString statement, bool postgres) {
    statement.replace("@ID@",
                      postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT");
    statement.replace("@BIGINT@", postgres ? "BIGINT" : "INTEGER");
    statement.replace("@REAL@", postgres ? "DOUBLE PRECISION" : "REAL");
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

int SchemaVersion(QSqlDatabase& db, bool postgres, QString* error) {
    QSqlQuery query(db);
    const QString exists = postgres
                               ? "SELECT to_regclass('journal_schema') IS NOT NULL"
                               : "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND "
                                 "name = 'journal_schema'";
    if (!query.exec(exists) || !query.next()) {
        *error = query.lastError().text();
        return -1;
    }
    if (!query.value(0).toBool())
        return 0;
    if (!query.exec("SELECT MAX(version) FROM journal_schema") || !query.next()) {
        *error = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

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
            for (const TStatement& statement : kUpgrades[version]) {
                if (statement.only ==
                    (postgres ? TStatement::Only::Sqlite : TStatement::Only::Postgres))
                    continue;
                if (!Exec(db, Dialect(statement.text, postgres), error))
                    return false;
            }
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
