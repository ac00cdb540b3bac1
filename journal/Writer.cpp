#include "journal/Writer.h"

#include "journal/Schema.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QUuid>
#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> Connections{0};

} // namespace

TJournalWorker::TJournalWorker(const TJournalTarget& target, const QString& spool,
                               TJournalQueue& queue)
    : Target(target), Spool(spool), Queue(queue), Retry(this) {
    Connection = QString("tarvelon-journal-writer-%1").arg(++Connections);
    Retry.setSingleShot(true);
    connect(&Retry, &QTimer::timeout, this, &TJournalWorker::retry);
}

void TJournalWorker::start() {
    NextRetryMs = RetryMs;
    const bool waiting = Spool.pending();
    if (!connectDatabase()) {
        // Nothing is tried again until there is something to write.
        if (waiting) {
            Behind = true;
            scheduleRetry();
        }
        return;
    }
    if (waiting) {
        Behind = true;
        if (!catchUp())
            scheduleRetry();
    }
}

void TJournalWorker::drain() {
    QList<TJournalItem> items;
    {
        QMutexLocker lock(&Queue.Mutex);
        items.reserve(qsizetype(Queue.Items.size()));
        for (TJournalItem& item : Queue.Items)
            items << std::move(item);
        Queue.Items.clear();
        Queue.Posted = false;
        Queue.Writing = true;
    }
    for (TJournalItem& item : items)
        if (item.kind == TJournalItem::Kind::Transfer)
            item.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!items.isEmpty()) {
        if (!Behind && !Up)
            connectDatabase();
        QString why;
        if (!Behind && Up && Store->write(items, &why)) {
            recovered();
        } else {
            if (!Behind && Up) {
                fail(why);
                disconnectDatabase();
            }
            hold(items);
        }
    }
    QMutexLocker lock(&Queue.Mutex);
    Queue.Writing = false;
    if (Queue.Items.empty())
        Queue.Settled.wakeAll();
}

void TJournalWorker::finish() {
    drain();
    Retry.stop();
    disconnectDatabase();
    // The last state of each machine, for the next run to write: after the
    // records, as they came.
    if (!LateStates.isEmpty()) {
        QByteArray lines;
        for (const TJournalItem& item : std::as_const(LateStates))
            lines += SpoolLine(item);
        QString why;
        if (!Spool.append(lines, &why))
            qWarning("The journal's spool cannot be written: %s", qPrintable(why));
    }
}

bool TJournalWorker::connectDatabase() {
    disconnectDatabase();
    QString why = Target.error;
    if (why.isEmpty() && Target.open(Connection, &why)) {
        QSqlDatabase db = QSqlDatabase::database(Connection, false);
        if (EnsureSchema(db, Target.postgres(), &why)) {
            Store = std::make_unique<TJournalStore>(db, Target.postgres());
            Up = true;
            return true;
        }
        why = QString("%1: %2").arg(Target.shown(), why);
    }
    disconnectDatabase();
    fail(why);
    return false;
}

void TJournalWorker::disconnectDatabase() {
    Store.reset();
    Up = false;
    if (QSqlDatabase::contains(Connection))
        CloseConnection(Connection);
}

bool TJournalWorker::catchUp() {
    QString why;
    bool ok = !Spool.pending() ||
              Spool.replay(
                  [this](const QList<QByteArray>& lines, QString* error) {
                      QList<TJournalItem> items;
                      for (const QByteArray& line : lines) {
                          TJournalItem item;
                          if (ItemOfSpoolLine(line, item))
                              items << item;
                          else
                              qWarning("%s: a line that is no record is left "
                                       "out: %s",
                                       qPrintable(Spool.path()), line.left(200).constData());
                      }
                      return Store->write(items, error);
                  },
                  &why);
    if (ok && !Held.isEmpty()) {
        ok = Store->write(Held, &why);
        if (ok)
            Held.clear();
    }
    if (ok && !LateStates.isEmpty()) {
        ok = Store->write(LateStates.values(), &why);
        if (ok)
            LateStates.clear();
    }
    if (!ok) {
        fail(QString("%1: %2").arg(Target.shown(), why));
        disconnectDatabase();
        return false;
    }
    Behind = false;
    return true;
}

void TJournalWorker::retry() {
    if (connectDatabase() && catchUp()) {
        NextRetryMs = RetryMs;
        recovered();
        return;
    }
    // Backing off: a database away for a night is not knocked at every few seconds.
    NextRetryMs = std::min(NextRetryMs * 2, RetryMs * 12);
    scheduleRetry();
}

void TJournalWorker::fail(const QString& why) {
    if (Said)
        return;
    Said = true;
    emit unavailable(why);
}

void TJournalWorker::recovered() {
    if (!Said)
        return;
    Said = false;
    emit available();
}

void TJournalWorker::hold(const QList<TJournalItem>& all) {
    Behind = true;
    // A state waits in memory, the newest of each machine only: a database
    // away for a night leaves no trail of progress in the spool. The
    // program's end spools them (finish()).
    QList<TJournalItem> items;
    for (const TJournalItem& item : all)
        if (item.kind == TJournalItem::Kind::State) {
            const auto kept = LateStates.constFind(item.state.machine);
            if (kept == LateStates.cend() || Replaces(item.state, kept->state))
                LateStates.insert(item.state.machine, item);
        } else
            items << item;
    if (items.isEmpty()) {
        scheduleRetry();
        return;
    }
    if (Held.isEmpty()) {
        QByteArray lines;
        for (const TJournalItem& item : items)
            lines += SpoolLine(item);
        QString why;
        if (Spool.append(lines, &why)) {
            scheduleRetry();
            return;
        }
        // Kept in memory meanwhile; lost only if the program ends first.
        qWarning("The journal's spool cannot be written: %s", qPrintable(why));
        fail(why);
    }
    Held += items;
    scheduleRetry();
}

void TJournalWorker::scheduleRetry() {
    if (!Retry.isActive())
        Retry.start(NextRetryMs);
}

bool TJournalQueue::collapse(TJournalItem& item) {
    if (item.kind != TJournalItem::Kind::State)
        return false;
    // What waits is what came since the writer last took the queue: a few
    // items, a state for each machine at most.
    for (TJournalItem& queued : Items)
        if (queued.kind == TJournalItem::Kind::State &&
            queued.state.machine == item.state.machine) {
            if (Replaces(item.state, queued.state))
                queued.state = std::move(item.state);
            return true;
        }
    return false;
}

TJournalWriter::TJournalWriter(const TJournalTarget& target, const QString& spool)
    : Target(target), SpoolPath(spool), Worker(new TJournalWorker(target, spool, Queue)) {
    Worker->moveToThread(&Thread);
}

void TJournalWriter::begin() {
    std::call_once(Begun, [this] {
        Thread.start();
        QMetaObject::invokeMethod(Worker, &TJournalWorker::start, Qt::QueuedConnection);
    });
}

TJournalWriter::~TJournalWriter() {
    // What is queued is written or spooled before the thread ends.
    if (Thread.isRunning()) {
        QMetaObject::invokeMethod(Worker, &TJournalWorker::finish, Qt::BlockingQueuedConnection);
        Thread.quit();
        Thread.wait();
    }
    delete Worker;
    if (ReaderThread == QThread::currentThread() && QSqlDatabase::contains(ReaderName))
        CloseConnection(ReaderName);
}

void TJournalWriter::queue(TJournalItem item) {
    begin();
    {
        QMutexLocker lock(&Queue.Mutex);
        if (!Queue.collapse(item))
            Queue.Items.push_back(std::move(item));
        if (Queue.Posted)
            return;
        Queue.Posted = true;
    }
    QMetaObject::invokeMethod(Worker, &TJournalWorker::drain, Qt::QueuedConnection);
}

void TJournalWriter::flush(int msec) {
    const QDeadlineTimer deadline(msec);
    QMutexLocker lock(&Queue.Mutex);
    while (!Queue.Items.empty() || Queue.Writing)
        if (!Queue.Settled.wait(&Queue.Mutex, deadline))
            return;
}
