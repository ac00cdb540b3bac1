#pragma once

#include <QString>

class QSqlDatabase;

// Where a journal is kept, from the "where" a TJournal is given: an SQLite
// file, or a PostgreSQL database named by a libpq-style URL
// postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?OPTION=VALUE&...], HOST being
// a name, an address, or a socket folder percent-encoded (%2Frun%2Fpostgresql).
// A password is better kept out of the URL, in ~/.pgpass (or the file
// PGPASSFILE names), which libpq reads itself; one given here is used and
// never shown.
struct TJournalTarget {
    enum class Kind { Sqlite, Postgres };

    Kind kind = Kind::Sqlite;
    QString path; // the SQLite file
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString database;
    QString options; // libpq's key=value, ';' between them
    QString error;   // why where names no journal; "" when it does

    static TJournalTarget Parse(const QString& where, bool service);

    bool postgres() const { return kind == Kind::Postgres; }
    // Where it is, as messages may show it: never the password.
    QString shown() const;
    // Opens a connection of the calling thread under name (connections
    // belong to the thread that opens them); false and *error when it
    // cannot be opened. To write, the SQLite file's folder is made when
    // missing and the file set to WAL; to read, nothing is written.
    bool open(const QString& name, QString* error, bool reading = false) const;
};

// Removes a connection opened by TJournalTarget::open, once nothing uses it.
void CloseConnection(const QString& name);
