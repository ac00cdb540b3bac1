/*
 * Keeps the reviews of receptions and the locks on masters in the journal's database, through a
 * connection opened on first use and found again by its name. A change goes through write(), which
 * opens, begins the transaction, runs the change and then commits or rolls back. The changes call
 * locked(), reviewOf() and record(), which fetch that same named connection and so work inside the
 * transaction. Errors travel as strings: an empty result with an empty error means nothing was
 * found, with a filled one that the query failed.
 */
#include "journal/Review.h"

#include "journal/Journal.h"
#include "journal/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>
#include <atomic>
#include <pwd.h>
#include <unistd.h>

namespace {

// Every change of reviews and locks on PostgreSQL takes this lock for its
// transaction (SQLite's write lock does the same for a file).
constexpr char kReviewLock[] = "SELECT pg_advisory_xact_lock(7290432)";

// Qt binds a null QString as SQL NULL; this stores an empty string instead. A reject, for
// instance, has a null name and backup.
QString Text(const QString& text) {
    return text.isNull() ? QString("") : text;
}

// A time as the journal keeps it: TIMESTAMPTZ, or SQLite's ISO text in UTC.
QVariant Time(const QDateTime& time, bool postgres) {
    return postgres ? QVariant(time.toUTC()) : QVariant(time.toUTC().toString(Qt::ISODateWithMs));
}

// The inverse of Time(): a column that arrives as a QDateTime is used directly, one that arrives
// as text is parsed, and SQL NULL gives an invalid QDateTime.
QDateTime TimeOf(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toUTC();
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

// Runs statement with values bound; false and *error when it fails.
bool Run(QSqlQuery& query, const QString& statement, const QVariantList& values, QString* error) {
    // Has to be set before exec(); the callers read rows with next() alone, so Qt need not cache
    // them for going back.
    query.setForwardOnly(true);
    query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    // On success *error is left untouched, not cleared: callers tell "no row" from "failed" by
    // whether it is still empty.
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

// The kind needs no setting, as a new TReviewOutcome already starts as Failed.
TReviewOutcome Failed(const QString& error) {
    TReviewOutcome outcome;
    outcome.error = error;
    return outcome;
}

// LockOf() reads these columns by position and lock() binds its values in the same order, so the
// three change together.
constexpr char kLockColumns[] = "name, user_name, host, since";

TLock LockOf(const QSqlQuery& query) {
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            TimeOf(query.value(3))};
}

} // namespace

TRevue::TRevue(const QString& where, const QString& user, const QString& host)
    : Target(TJournalTarget::Parse(where, false)), User(user), Host(host) {
    // Qt's connection names are shared by the whole process, so each TRevue needs its own; the
    // counter is atomic for objects made on different threads.
    static std::atomic<int> serial = 0;
    Name = QString("tarvelon-review-%1").arg(++serial);
}

TRevue::~TRevue() {
    CloseConnection(Name);
}

QString TRevue::LoginName() {
    if (const passwd* user = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return qEnvironmentVariable("USER");
}

QString TRevue::HostName() {
    return QSysInfo::machineHostName();
}

// Opened for writing, its tables made or brought up to date: a lock may be
// the first thing a journal ever holds.
bool TRevue::open(QString* error) {
    // The tests and the schema step run until one call succeeds; after that the methods can call
    // open() freely, even inside a transaction.
    if (Ready)
        return true;
    *error = Target.error;
    if (error->isEmpty() && Target.open(Name, error)) {
        // The false asks Qt for the existing connection without opening it, here and wherever Name
        // is looked up.
        QSqlDatabase db = QSqlDatabase::database(Name, false);
        Ready = EnsureSchema(db, Target.postgres(), error);
        if (Ready)
            return true;
    }
    *error = QString("%1: %2").arg(Target.shown(), *error);
    // Ready is still false, so the next call starts again from a new connection.
    CloseConnection(Name);
    return false;
}

// The change must not commit or roll back itself. It reports through kind: Done commits, while
// Locked, NotLocked, AlreadyReviewed and Failed all end in the rollback.
TReviewOutcome TRevue::write(const std::function<TReviewOutcome()>& change) {
    QString error;
    if (!open(&error))
        return Failed(error);
    QSqlDatabase db = QSqlDatabase::database(Name, false);
    const bool postgres = Target.postgres();
    if (!BeginWrite(db, postgres, &error))
        return Failed(QString("%1: %2").arg(Target.shown(), error));
    QSqlQuery query(db);
    // The lock comes before change() so that the checks a change makes still hold when it writes.
    // If it cannot be had, change() does not run. PostgreSQL frees it when the transaction ends.
    TReviewOutcome outcome =
        postgres && !query.exec(kReviewLock) ? Failed(query.lastError().text()) : change();
    // The floor's pages show what waits for a review: they read the journal
    // again (an empty payload: whichever machine).
    if (outcome.kind == TReviewOutcome::Kind::Done && postgres &&
        !query.exec(QString("SELECT pg_notify('%1', '')").arg(kFloorChannel)))
        outcome = Failed(query.lastError().text());
    // PostgreSQL delivers a notification only at commit, so a rollback sends none. A failed notify
    // or COMMIT replaces the whole outcome, its review and lock included, and goes on to the
    // rollback.
    if (outcome.kind == TReviewOutcome::Kind::Done) {
        if (query.exec("COMMIT"))
            return outcome;
        outcome = Failed(query.lastError().text());
    }
    QSqlQuery(db).exec("ROLLBACK");
    return outcome;
}

// Commits nothing itself: it belongs inside a change run by write(), so that the review row stands
// or falls with the rest of that change.
bool TRevue::record(const TReview& review, QString* error) {
    QSqlQuery query(QSqlDatabase::database(Name, false));
    return Run(query,
               "INSERT INTO reviews (transfer, action, name, backup, user_name, host, at_time) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               {review.transfer, review.action, Text(review.name), Text(review.backup),
                Text(review.user), Text(review.host), Time(review.at, Target.postgres())},
               error);
}

TReviewOutcome TRevue::accept(qint64 transfer, const QString& name,
                              const std::function<bool(QString*, QString*)>& store) {
    return write([&] {
        TReviewOutcome outcome;
        // locked() gives nullopt both for no lock and for a failed query, so the error is tested
        // too: an accept must not go ahead on a lock it could not read.
        if (const auto lock = locked(name, &outcome.error); lock || !outcome.error.isEmpty()) {
            outcome.kind = lock ? TReviewOutcome::Kind::Locked : TReviewOutcome::Kind::Failed;
            outcome.lock = lock.value_or(TLock{});
            return outcome;
        }
        if (const auto before = reviewOf(transfer, &outcome.error);
            before || !outcome.error.isEmpty()) {
            outcome.kind =
                before ? TReviewOutcome::Kind::AlreadyReviewed : TReviewOutcome::Kind::Failed;
            outcome.review = before.value_or(TReview{});
            return outcome;
        }
        // A reference into the outcome: the backup name store fills in is the one recorded and
        // also the one returned to the caller.
        TReview& review = outcome.review;
        review = {transfer, "accept", name, {}, User, Host, QDateTime::currentDateTimeUtc()};
        // Called after both checks because it changes files, which the database's transaction does
        // not cover. When it fails, kind is still Failed and error holds its reason.
        if (!store(&review.backup, &outcome.error))
            return outcome;
        // The master is replaced: a journal that cannot say so now says
        // that much.
        if (!record(review, &outcome.error))
            outcome.error = QString("%1 was replaced, but the journal could not record it: %2")
                                .arg(name, outcome.error);
        else
            outcome.kind = TReviewOutcome::Kind::Done;
        return outcome;
    });
}

// Locks are not consulted, since a reject replaces no master; only an earlier accept or reject
// stops it.
TReviewOutcome TRevue::reject(qint64 transfer) {
    return write([&] {
        TReviewOutcome outcome;
        if (const auto before = reviewOf(transfer, &outcome.error);
            before || !outcome.error.isEmpty()) {
            outcome.kind =
                before ? TReviewOutcome::Kind::AlreadyReviewed : TReviewOutcome::Kind::Failed;
            outcome.review = before.value_or(TReview{});
            return outcome;
        }
        outcome.review = {transfer, "reject", {}, {}, User, Host, QDateTime::currentDateTimeUtc()};
        if (record(outcome.review, &outcome.error))
            outcome.kind = TReviewOutcome::Kind::Done;
        return outcome;
    });
}

TReviewOutcome TRevue::lock(const QString& name) {
    return write([&] {
        TReviewOutcome outcome;
        // A lock already held gives Locked with its holder, even when that is the same user: locks
        // do not nest or renew.
        if (const auto lock = locked(name, &outcome.error); lock || !outcome.error.isEmpty()) {
            outcome.kind = lock ? TReviewOutcome::Kind::Locked : TReviewOutcome::Kind::Failed;
            outcome.lock = lock.value_or(TLock{});
            return outcome;
        }
        // One time for both rows, so the lock's since and the review's time agree exactly.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        outcome.lock = {name, User, Host, now};
        outcome.review = {0, "lock", name, {}, User, Host, now};
        QSqlQuery query(QSqlDatabase::database(Name, false));
        // record() runs only if the insert worked, and Done needs both, so a lock is not committed
        // without its trace in reviews.
        if (Run(query, QString("INSERT INTO locks (%1) VALUES (?, ?, ?, ?)").arg(kLockColumns),
                {name, Text(User), Text(Host), Time(now, Target.postgres())}, &outcome.error) &&
            record(outcome.review, &outcome.error))
            outcome.kind = TReviewOutcome::Kind::Done;
        return outcome;
    });
}

TReviewOutcome TRevue::unlock(const QString& name) {
    return write([&] {
        TReviewOutcome outcome;
        const auto lock = locked(name, &outcome.error);
        if (!lock) {
            // With an error set, kind stays Failed; only a query that worked and found no row
            // means NotLocked.
            if (outcome.error.isEmpty())
                outcome.kind = TReviewOutcome::Kind::NotLocked;
            return outcome;
        }
        // The lock as it stood before the delete, so the caller can say whose it was; the review
        // names User, who may be someone else.
        outcome.lock = *lock;
        outcome.review = {0, "unlock", name, {}, User, Host, QDateTime::currentDateTimeUtc()};
        QSqlQuery query(QSqlDatabase::database(Name, false));
        if (Run(query, "DELETE FROM locks WHERE name = ?", {name}, &outcome.error) &&
            record(outcome.review, &outcome.error))
            outcome.kind = TReviewOutcome::Kind::Done;
        return outcome;
    });
}

// Pass an empty *error: once the journal is open nothing clears it, and an old message would make
// "not locked" look like a failure.
std::optional<TLock> TRevue::locked(const QString& name, QString* error) {
    if (!open(error))
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(Name, false));
    if (!Run(query, QString("SELECT %1 FROM locks WHERE name = ?").arg(kLockColumns), {name},
             error) ||
        !query.next())
        return std::nullopt;
    return LockOf(query);
}

// An empty list means no locks or a failure; *error tells which.
QList<TLock> TRevue::locks(QString* error) {
    QList<TLock> locks;
    if (!open(error))
        return locks;
    QSqlQuery query(QSqlDatabase::database(Name, false));
    if (!Run(query, QString("SELECT %1 FROM locks ORDER BY name").arg(kLockColumns), {}, error))
        return locks;
    while (query.next())
        locks << LockOf(query);
    return locks;
}

std::optional<TReview> TRevue::reviewOf(qint64 transfer, QString* error) {
    if (!open(error))
        return std::nullopt;
    // Lock and unlock rows share this table with transfer 0, hence the filter on action. Should a
    // reception have several rows, the lowest id, the first recorded, is returned.
    QSqlQuery query(QSqlDatabase::database(Name, false));
    if (!Run(query,
             "SELECT action, name, backup, user_name, host, at_time FROM reviews WHERE "
             "transfer = ? AND action IN ('accept', 'reject') ORDER BY id LIMIT 1",
             {transfer}, error) ||
        !query.next())
        return std::nullopt;
    return TReview{transfer,
                   query.value(0).toString(),
                   query.value(1).toString(),
                   query.value(2).toString(),
                   query.value(3).toString(),
                   query.value(4).toString(),
                   TimeOf(query.value(5))};
}

QList<TWaiting> TRevue::waiting(const QString& machine, QString* error) {
    if (!open(error))
        return {};
    QSqlDatabase db = QSqlDatabase::database(Name, false);
    return ReadWaiting(db, machine, error);
}

QList<TWaiting> ReadWaiting(QSqlDatabase& db, const QString& machine, QString* error) {
    QList<TWaiting> waiting;
    // The pattern takes "modified +3 -1" as well as a bare "modified"; other values of compared
    // are left out. One review row for the transfer is enough to drop it from the list.
    QString sql = "SELECT t.id, t.machine, t.program, t.file, t.compared, t.end_time FROM "
                  "transfers t WHERE t.direction = 'receive' AND (t.compared LIKE 'modified%' OR "
                  "t.compared = 'new') AND NOT EXISTS (SELECT 1 FROM reviews r WHERE "
                  "r.transfer = t.id)";
    QVariantList values;
    // The condition and its bound value are added together, keeping placeholders and values equal
    // in number; with no machine there are none of either.
    if (!machine.isEmpty()) {
        sql += " AND t.machine = ?";
        values << machine;
    }
    // The id settles the order of receptions of one machine that ended at the same time.
    sql += " ORDER BY t.machine, t.end_time, t.id";
    QSqlQuery query(db);
    if (!Run(query, sql, values, error))
        return waiting;
    while (query.next())
        waiting << TWaiting{query.value(0).toLongLong(), query.value(1).toString(),
                            query.value(2).toString(),   query.value(3).toString(),
                            query.value(4).toString(),   TimeOf(query.value(5))};
    return waiting;
}

// The machine is left out, as the array sits inside that machine's object. An end that is not a
// valid time is written as null by time().
QList<TJsonLine> JsonWaiting(const QList<TWaiting>& waiting) {
    QList<TJsonLine> objects;
    for (const TWaiting& w : waiting)
        objects << TJsonLine()
                       .number("id", w.id)
                       .text("program", w.program)
                       .text("file", w.file)
                       .text("compared", w.compared)
                       .time("end", w.end);
    return objects;
}
