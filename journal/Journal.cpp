#include "journal/Journal.h"

#include "journal/Schema.h"
#include "journal/Store.h"
#include "journal/Target.h"
#include "journal/Writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>

namespace {

// Beside the SQLite file (journal.sqlite: journal.spool); for a PostgreSQL
// database, beside the default file and named after the database's URL, so
// records meant for one database never go into another.
QString DefaultSpool(const TJournalTarget& target, bool service) {
    if (!target.postgres()) {
        const QFileInfo file(target.path);
        return file.dir().filePath(file.completeBaseName() + ".spool");
    }
    const QByteArray id =
        QCryptographicHash::hash(target.shown().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QFileInfo(TJournal::DefaultPath(service))
        .dir()
        .filePath(QString("journal-pg-%1.spool").arg(QString::fromLatin1(id.left(12))));
}

std::atomic<int> Readers{0};

QString ReaderName() {
    return QString("tarvelon-journal-reader-%1").arg(++Readers);
}

// A reading through a connection of the calling thread: the journal's own
// kept from one reading to the next on the thread that read first (a
// program that reads again and again), a connection of its own on another.
class Reading {
public:
    explicit Reading(TJournalWriter& writer) : Writer(writer) {
        if (!Writer.ReaderThread) {
            Writer.ReaderThread = QThread::currentThread();
            Writer.ReaderName = ReaderName();
        }
        Kept = Writer.ReaderThread == QThread::currentThread();
        Name = Kept ? Writer.ReaderName : ReaderName();
    }
    ~Reading() {
        if (!Kept && QSqlDatabase::contains(Name))
            CloseConnection(Name);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Runs read on an open connection; read says whether it has handed
    // anything over. A kept connection that fails before that (a server
    // restarted since) is opened again once.
    bool run(const std::function<bool(QSqlDatabase&, QString*)>& read, QString* error) {
        const TJournalTarget& target = Writer.Target;
        for (int attempt = 0; attempt < 2; ++attempt) {
            error->clear();
            const bool reused = QSqlDatabase::contains(Name);
            if (!reused && !open(error))
                return false;
            QSqlDatabase db = QSqlDatabase::database(Name, false);
            // A reader writes nothing: a file or a database with no journal
            // in it yet has nothing to show, and is left as it is. Only a
            // journal of an older version is brought up to this one.
            const bool postgres = target.postgres();
            const int version = SchemaVersion(db, postgres, error);
            const bool handedOver =
                version > 0 &&
                (version >= kJournalSchemaVersion || EnsureSchema(db, postgres, error)) &&
                read(db, error);
            if (error->isEmpty())
                return true;
            *error = QString("%1: %2").arg(target.shown(), *error);
            db = QSqlDatabase();
            CloseConnection(Name);
            if (!reused || handedOver)
                break;
        }
        return false;
    }

private:
    bool open(QString* error) {
        const TJournalTarget& target = Writer.Target;
        *error = target.error;
        if (error->isEmpty() && target.open(Name, error, true))
            return true;
        CloseConnection(Name);
        return false;
    }

    TJournalWriter& Writer;
    QString Name;
    bool Kept = false;
};

} // namespace

TJournal::TJournal(const QString& where, bool service, const QString& spool)
    : TJournal(where, service, spool, true) {}

// A writer's journal starts at once: it says early whether its database can
// be written, and writes what an earlier run left in the spool.
TJournal::TJournal(const QString& where, bool service, const QString& spool, bool now)
    : Where(where) {
    const TJournalTarget target = TJournalTarget::Parse(where, service);
    Writer = std::make_unique<TJournalWriter>(
        target, spool.isEmpty() ? DefaultSpool(target, service) : spool);
    connect(Writer->Worker, &TJournalWorker::unavailable, this, &TJournal::unavailable);
    connect(Writer->Worker, &TJournalWorker::available, this, &TJournal::available);
    if (now)
        Writer->begin();
}

TJournal::TJournal(const TJournalTarget& target)
    : Writer(std::make_unique<TJournalWriter>(target, QString())) {}

std::unique_ptr<TJournal> TJournal::ForReading(const QString& where) {
    return std::unique_ptr<TJournal>(new TJournal(where, false, QString(), false));
}

TJournal::~TJournal() = default;

QString TJournal::DefaultPath(bool service) {
    if (service) {
        // systemd's StateDirectory= may name several folders: the first is the unit's.
        const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(':', 0, 0);
        return (state.isEmpty() ? QString("/var/lib/tarvelon") : state) + "/journal.sqlite";
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/Tarvelon/journal.sqlite";
}

QString TJournal::WhereError(const QString& where) {
    return TJournalTarget::Parse(where, false).error;
}

bool TJournal::HasPassword(const QString& where) {
    return !TJournalTarget::Parse(where, false).password.isEmpty();
}

QString TJournal::shownWhere() const {
    return Writer->Target.shown();
}

bool TJournal::exists() const {
    return Writer->Target.postgres() || QFileInfo::exists(Writer->Target.path);
}

QString TJournal::spoolPath() const {
    return Writer->SpoolPath;
}

void TJournal::setRetryInterval(int msec) {
    TJournalWorker* worker = Writer->Worker;
    QMetaObject::invokeMethod(worker, [worker, msec] { worker->setRetryInterval(msec); });
}

void TJournal::record(const TRecord& record) {
    TJournalItem item;
    item.record = record;
    Writer->queue(std::move(item));
}

void TJournal::setState(const TMachineState& state) {
    TJournalItem item;
    item.kind = TJournalItem::Kind::State;
    item.state = state;
    Writer->queue(std::move(item));
}

void TJournal::flush(int msec) {
    Writer->flush(msec);
}

bool TJournal::history(const THistoryFilter& filter,
                       const std::function<bool(const TRecord&)>& take, QString* error) const {
    const TJournalTarget& target = Writer->Target;
    QString why;
    bool read = true;
    // A user who has never sent anything has no journal yet: nothing to show.
    if (target.postgres() || !target.error.isEmpty() || QFileInfo::exists(target.path))
        read = Reading(*Writer).run(
            [&](QSqlDatabase& db, QString* error) {
                return ReadHistory(db, target.postgres(), filter, take, error) > 0;
            },
            &why);
    if (error)
        *error = why;
    return read;
}

QList<TRecord> TJournal::history(const THistoryFilter& filter, QString* error) const {
    QList<TRecord> records;
    if (!history(
            filter,
            [&](const TRecord& record) {
                records << record;
                return true;
            },
            error))
        records.clear();
    return records;
}

QList<TMachineState> TJournal::states(QString* error) const {
    const TJournalTarget& target = Writer->Target;
    QString why;
    QList<TMachineState> states;
    if (target.postgres() || !target.error.isEmpty() || QFileInfo::exists(target.path))
        Reading(*Writer).run(
            [&](QSqlDatabase& db, QString* error) {
                states = ReadStates(db, target.postgres(), error);
                return false;
            },
            &why);
    if (error)
        *error = why;
    if (!why.isEmpty())
        states.clear();
    return states;
}

QList<TMachineStatus> TJournal::machines(const QString& machine, bool brief, QString* error) const {
    const TJournalTarget& target = Writer->Target;
    QString why;
    QList<TMachineStatus> machines;
    if (target.postgres() || !target.error.isEmpty() || QFileInfo::exists(target.path))
        Reading(*Writer).run(
            [&](QSqlDatabase& db, QString* error) {
                machines = ReadMachines(db, target.postgres(), machine, brief, error);
                return false;
            },
            &why);
    if (error)
        *error = why;
    if (!why.isEmpty())
        machines.clear();
    return machines;
}

std::optional<TRecord> TJournal::transfer(qint64 id, QString* error) const {
    std::optional<TRecord> record;
    now(
        [&](QSqlDatabase& db, bool postgres, QString* why) {
            record = ReadTransfer(db, postgres, id, why);
            return why->isEmpty();
        },
        error);
    return record;
}

bool TJournal::now(const std::function<bool(QSqlDatabase&, bool, QString*)>& work,
                   QString* error) const {
    const bool postgres = Writer->Target.postgres();
    QString why;
    const bool done = Reading(*Writer).run(
        [&](QSqlDatabase& db, QString* error) {
            // A failure after a write is not tried again: the work is not
            // done twice.
            work(db, postgres, error);
            return true;
        },
        &why);
    if (error)
        *error = why;
    return done && why.isEmpty();
}

void TJournal::historyElsewhere(const THistoryFilter& filter, QObject* context,
                                std::function<void(QList<TRecord>, QString)> done) const {
    // The answer comes back through an object of the caller's thread that
    // nobody else deletes, so the pool's thread never holds a pointer that
    // may dangle; context is looked at on the caller's thread only.
    auto* relay = new QObject;
    QPointer<QObject> alive(context);
    // The global pool: an application waits for its tasks as it ends, so a
    // read still waiting for a server never outlives it.
    QThreadPool::globalInstance()->start([target = Writer->Target, filter, relay, alive,
                                          done = std::move(done)]() mutable {
        QString error;
        QList<TRecord> records;
        {
            // Its connection is this thread's, closed when it goes.
            const TJournal reader(target);
            records = reader.history(filter, &error);
        }
        QMetaObject::invokeMethod(
            relay,
            [relay, alive, done = std::move(done), records = std::move(records), error]() mutable {
                if (alive)
                    done(std::move(records), error);
                relay->deleteLater();
            },
            Qt::QueuedConnection);
    });
}
