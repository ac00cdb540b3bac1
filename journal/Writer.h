#pragma once

#include "journal/Spool.h"
#include "journal/Store.h"
#include "journal/Target.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <deque>
#include <memory>
#include <mutex>

// What the caller has queued and the writer has not yet written or spooled.
struct TJournalQueue {
    QMutex Mutex;
    QWaitCondition Settled; // the queue is empty and nothing is being written
    std::deque<TJournalItem> Items;
    bool Posted = false;  // a drain is on its way to the writer
    bool Writing = false; // the writer holds items it has taken

    // Puts a state in the place of the one of its machine already queued,
    // unless that one is newer (Replaces()): true when one was queued, and
    // item is taken or dropped. Under Mutex.
    bool collapse(TJournalItem& item);
};

// The writer's side, on its own thread with its own connection: takes what
// is queued, writes it into the database, or appends to the spool while it
// cannot, and tries the database again now and then while something waits
// there.
class TJournalWorker : public QObject {
    Q_OBJECT
public:
    TJournalWorker(const TJournalTarget& target, const QString& spool, TJournalQueue& queue);

    // On the writer's thread: the first connection, and what an earlier run
    // left in the spool.
    void start();
    // Writes what is queued.
    void drain();
    // The last drain before the thread ends; the connection closed.
    void finish();
    void setRetryInterval(int msec) { RetryMs = NextRetryMs = msec; }

signals:
    void unavailable(const QString& why);
    void available();

private:
    bool connectDatabase();
    void disconnectDatabase();
    // Writes the spool's lines and then what is held in memory; false when
    // the database is still away.
    bool catchUp();
    void retry();
    void fail(const QString& why);
    void recovered();
    void hold(const QList<TJournalItem>& all);
    void scheduleRetry();

    TJournalTarget Target;
    TJournalSpool Spool;
    TJournalQueue& Queue;
    QString Connection;
    std::unique_ptr<TJournalStore> Store;
    bool Up = false;
    bool Said = false;
    // Records wait in the spool (or, when it cannot be written, in Held):
    // new ones go behind them, so they reach the database in order.
    bool Behind = false;
    QList<TJournalItem> Held;
    // The newest state of each machine while the database is away, by name.
    QMap<QString, TJournalItem> LateStates;
    QTimer Retry;
    int RetryMs = 5000;
    int NextRetryMs = 5000;
};

// The thread and its worker, as the journal holds them.
class TJournalWriter {
public:
    TJournalWriter(const TJournalTarget& target, const QString& spool);
    ~TJournalWriter();

    // Starts the thread, once the worker's signals are connected; the first
    // record does it for a journal opened to be read. Only the first call
    // counts.
    void begin();
    void queue(TJournalItem item);
    void flush(int msec);

    const TJournalTarget Target;
    const QString SpoolPath;
    // The connection the journal reads through, and the thread it belongs to.
    QString ReaderName;
    QThread* ReaderThread = nullptr;
    TJournalQueue Queue;
    QThread Thread;
    TJournalWorker* Worker;

private:
    std::once_flag Begun;
};
