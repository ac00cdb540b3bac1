#pragma once

#include "journal/Journal.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>

// What the writer queues: a transfer's record, unique by its uuid, or a
// machine's state.
struct TJournalItem {
    enum class Kind { Transfer, State };
    Kind kind = Kind::Transfer;
    QString uuid;
    TRecord record;
    TMachineState state;
};

// Whether state may take the place of kept, as the database decides it: not
// when both have a time and kept's is later (a state replayed late).
bool Replaces(const TMachineState& state, const TMachineState& kept);

// A line of the spool file: one JSON object.
QByteArray SpoolLine(const TJournalItem& item);
// false when line is no item (a line cut short by a crash).
bool ItemOfSpoolLine(const QByteArray& line, TJournalItem& item);

// Writes items into an open journal, in one transaction: all of them or
// none. A record already there (same uuid) is left as it is; a state older
// than the one kept is ignored; each record's machine gets its last
// transfer. On PostgreSQL the transaction ends with a NOTIFY on
// kFloorChannel (TJournal's), its payload the machine written.
class TJournalStore {
public:
    TJournalStore(const QSqlDatabase& db, bool postgres);
    bool write(const QList<TJournalItem>& items, QString* error);

private:
    bool write(const TJournalItem& item, QString* error);
    bool setLast(const QList<TJournalItem>& items, QString* error);
    bool notify(const QList<TJournalItem>& items, QString* error);

    QSqlDatabase Db;
    bool Postgres;
    QSqlQuery Insert;
    QSqlQuery Upsert;
    QSqlQuery Last;
    QSqlQuery Notify;
};

// Reading, newest first. The history is handed to take a record at a time
// until it returns false; how many records it was given is returned.
qint64 ReadHistory(QSqlDatabase& db, bool postgres, const THistoryFilter& filter,
                   const std::function<bool(const TRecord&)>& take, QString* error);
// The record of row id, with every field; nullopt when there is none (or
// *error set when it cannot be read).
std::optional<TRecord> ReadTransfer(QSqlDatabase& db, bool postgres, qint64 id, QString* error);
QList<TMachineState> ReadStates(QSqlDatabase& db, bool postgres, QString* error);
// Each machine's state with its last transfer (only what a brief history
// reads of it when brief), by name; machine's only when it is not "".
QList<TMachineStatus> ReadMachines(QSqlDatabase& db, bool postgres, const QString& machine,
                                   bool brief, QString* error);
