#pragma once

#include <QString>

class QSqlDatabase;

// The journal's tables, their version kept in the database: made on the
// first use, brought up to this program's version by the first program that
// opens an older one. Two programs opening a new database at once make them
// once (SQLite's write lock, PostgreSQL's advisory lock).
//
// transfers: one row per record, unique by the uuid the writer gives it, so
// a record written again (a spool replayed after a crash) is there once.
// machine_states: one row per machine, its live state and the uuid of its
// last transfer (version 2).
// reviews, locks: what was done with the receptions compared with what was
// sent, and the masters locked (version 3).
// transfers.checked: how a send was checked before it left (version 4).
// transfers.restart_from: where a send restarted the program (version 4).
// machine_states.heard: when a service last wrote its row (version 4).
constexpr int kJournalSchemaVersion = 4;

// False and *error when the tables cannot be made or upgraded.
bool EnsureSchema(QSqlDatabase& db, bool postgres, QString* error);

// The version the journal's tables are at, 0 when it has none (a file or a
// database nobody has written a journal into), written nothing; -1 and
// *error when the database cannot be read.
int SchemaVersion(QSqlDatabase& db, bool postgres, QString* error);

// Starts a write transaction: SQLite takes its write lock at once, so a
// busy file is waited for (the busy time-out) instead of failing midway.
bool BeginWrite(QSqlDatabase& db, bool postgres, QString* error);
