#include "journal/Journal.h"

#include "journal/Schema.h"
#include "journal/Store.h"
#include "journal/Target.h"
#include "journal/Writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <atomic>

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

// A connection of the calling thread for one reading, closed after it.
class Reading {
public:
    explicit Reading(const TJournalTarget& target)
        : Name(QString("tarvelon-journal-reader-%1").arg(++Readers)) {
        if (!target.error.isEmpty()) {
            Error = target.error;
            return;
        }
        if (!target.open(Name, &Error))
            return;
        QSqlDatabase db = QSqlDatabase::database(Name, false);
        if (!EnsureSchema(db, target.postgres(), &Error))
            Error = QString("%1: %2").arg(target.shown(), Error);
    }
    ~Reading() { CloseConnection(Name); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(Name, false); }

    const QString Name;
    QString Error;
};

} // namespace

TJournal::TJournal(const QString& where, bool service, const QString& spool) {
    const TJournalTarget target = TJournalTarget::Parse(where, service);
    Writer = std::make_unique<TJournalWriter>(
        target, spool.isEmpty() ? DefaultSpool(target, service) : spool);
    connect(Writer->Worker, &TJournalWorker::unavailable, this, &TJournal::unavailable);
    connect(Writer->Worker, &TJournalWorker::available, this, &TJournal::available);
    Writer->begin();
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

QString TJournal::shownWhere() const {
    return Writer->Target.shown();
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

QList<TRecord> TJournal::history(const THistoryFilter& filter, QString* error) const {
    const TJournalTarget& target = Writer->Target;
    // A user who has never sent anything has no journal yet: nothing to show.
    if (!target.postgres() && target.error.isEmpty() && !QFileInfo::exists(target.path))
        return {};
    Reading reading(target);
    QString why = reading.Error;
    QList<TRecord> records;
    if (why.isEmpty()) {
        QSqlDatabase db = reading.db();
        records = ReadHistory(db, target.postgres(), filter, &why);
        if (!why.isEmpty())
            why = QString("%1: %2").arg(target.shown(), why);
    }
    if (error)
        *error = why;
    return records;
}

QList<TMachineState> TJournal::states(QString* error) const {
    const TJournalTarget& target = Writer->Target;
    if (!target.postgres() && target.error.isEmpty() && !QFileInfo::exists(target.path))
        return {};
    Reading reading(target);
    QString why = reading.Error;
    QList<TMachineState> states;
    if (why.isEmpty()) {
        QSqlDatabase db = reading.db();
        states = ReadStates(db, target.postgres(), &why);
        if (!why.isEmpty())
            why = QString("%1: %2").arg(target.shown(), why);
    }
    if (error)
        *error = why;
    return states;
}
