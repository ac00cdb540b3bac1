#pragma once

#include "journal/JsonLine.h"
#include "journal/Target.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// A master locked against accepts: by whom, on which host, since when.
struct TLock {
    QString name; // the master's path in its Programs folder
    QString user;
    QString host;
    QDateTime since; // UTC
};

// What was done with a reception (accept: copied into Programs as name, the
// master it replaced kept as backup, "" when there was none; reject: left
// as it was), or with a master (lock, unlock: transfer 0), by whom and when.
struct TReview {
    qint64 transfer = 0;
    QString action;
    QString name;
    QString backup;
    QString user;
    QString host;
    QDateTime at; // UTC
};

// A reception nobody has reviewed yet that differs from the version sent
// ("modified +N -M"), or whose number was never sent from here ("new").
struct TWaiting {
    qint64 id = 0;
    QString machine;
    QString program;
    QString file;
    QString compared;
    QDateTime end; // UTC
};

class QSqlDatabase;

// The receptions waiting for a review, of machine ("": all), by machine then
// oldest first, read through a connection already open (a reader's).
QList<TWaiting> ReadWaiting(QSqlDatabase& db, const QString& machine, QString* error);

// The receptions waiting, as the "waiting" array of a machine in --status
// --json and the floor's /api/machines: id, program, file, compared, end.
QList<TJsonLine> JsonWaiting(const QList<TWaiting>& waiting);

// What a review asked of the journal came to.
struct TReviewOutcome {
    enum class Kind {
        Done,            // review: the one recorded; lock: the lock made or removed
        Locked,          // the master is locked (lock: already): lock says by whom
        NotLocked,       // an unlock of a master nobody locked
        AlreadyReviewed, // review: the one recorded before
        Failed,          // error says why; nothing was recorded
    };
    Kind kind = Kind::Failed;
    TReview review;
    TLock lock;
    QString error;
};

// The reviews of receptions and the locks of masters, in a journal (SQLite
// or PostgreSQL): read and written at once, on the caller's thread, through
// a connection of its own. Every change runs in one write transaction that
// also serialises it with the others (SQLite's write lock, an advisory lock
// on PostgreSQL), so a lock taken and an accept, or two accepts of one
// reception, never cross. user and host are who is recorded as doing it.
class TRevue {
public:
    TRevue(const QString& where, const QString& user, const QString& host);
    ~TRevue();
    TRevue(const TRevue&) = delete;
    TRevue& operator=(const TRevue&) = delete;

    // The login name of the process's user and this host's name.
    static QString LoginName();
    static QString HostName();

    // Accepts reception transfer as master name: when name is not locked and
    // transfer not reviewed yet, store replaces the master (true, and the
    // backup it made, "" for none; or false and why) and the review is
    // recorded in the same transaction. store is not called otherwise.
    TReviewOutcome accept(qint64 transfer, const QString& name,
                          const std::function<bool(QString* backup, QString* error)>& store);
    // Records reception transfer as reviewed without a change.
    TReviewOutcome reject(qint64 transfer);
    TReviewOutcome lock(const QString& name);
    TReviewOutcome unlock(const QString& name);

    // The lock on name, nullopt when there is none (or *error set).
    std::optional<TLock> locked(const QString& name, QString* error);
    // Every lock in force, by name.
    QList<TLock> locks(QString* error);
    // The accept or reject of transfer, nullopt when it has none.
    std::optional<TReview> reviewOf(qint64 transfer, QString* error);
    // The receptions waiting for a review, of machine ("": all), by machine
    // then oldest first.
    QList<TWaiting> waiting(const QString& machine, QString* error);

private:
    bool open(QString* error);
    // Runs change in a write transaction; committed when it returns Done.
    TReviewOutcome write(const std::function<TReviewOutcome()>& change);
    bool record(const TReview& review, QString* error);

    TJournalTarget Target;
    QString User;
    QString Host;
    QString Name;
    bool Ready = false;
};
