#include "journal/Store.h"

#include "journal/LiveRow.h"
#include "journal/Schema.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Qt binds a null string as NULL; the columns hold "" for nothing.
QString Text(const QString& text) {
    return text.isNull() ? QString("") : text;
}

QString IsoTime(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The history reads two times a record: the form IsoTime writes is read
// digit by digit, many times faster than QDateTime's parser, which is left
// the rest.
QDateTime TimeOfIso(const QString& text) {
    const auto digits = [&](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == '.' && text[23] == 'Z') {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2), digits(20, 3));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// A time as the database keeps it: TIMESTAMPTZ, or SQLite's ISO text.
QVariant Time(const QDateTime& time, bool postgres) {
    if (!time.isValid())
        return postgres ? QVariant(QMetaType(QMetaType::QDateTime))
                        : QVariant(QMetaType(QMetaType::QString));
    return postgres ? QVariant(time.toUTC()) : QVariant(IsoTime(time));
}

// A time as SelectedColumns() reads it: PostgreSQL's as milliseconds since
// the epoch, which the driver hands over far faster than a TIMESTAMPTZ.
QDateTime TimeOf(const QVariant& value, bool postgres) {
    if (value.isNull())
        return {};
    return postgres ? QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC)
                    : TimeOfIso(value.toString());
}

constexpr const char* kColumns =
    "machine, direction, file, program, announced, done, sha256, start_time, end_time, result, "
    "reason, port, speed, format, flow, user_name, host, compared, compared_with, checked, "
    "restart_from";

// What the history reads: first what a brief history shows, then the rest.
constexpr const char* kBriefColumns =
    "machine, direction, file, announced, done, end_time, result, id, compared, checked, "
    "restart_from";
constexpr const char* kOtherColumns =
    "program, sha256, start_time, reason, port, speed, format, flow, user_name, host, "
    "compared_with";

// A time column as SelectedColumns() reads it.
QString TimeColumn(const QString& column, bool postgres) {
    return postgres ? QString("CAST(EXTRACT(EPOCH FROM %1) * 1000 AS BIGINT)").arg(column) : column;
}

// table: a prefix for each column ("t."), for a join.
QString SelectedColumns(bool postgres, bool brief, const QString& table = QString()) {
    QString columns = kBriefColumns;
    if (!brief)
        columns += QString(", ") + kOtherColumns;
    QStringList selected;
    for (const QString& column : columns.split(", "))
        selected << (column.endsWith("_time") ? TimeColumn(table + column, postgres)
                                              : table + column);
    return selected.join(", ");
}

// The record of a row of SelectedColumns(), from its column first.
void ReadRecord(const QSqlQuery& query, int first, bool postgres, bool brief, TRecord& r) {
    r.machine = query.value(first).toString();
    r.direction = query.value(first + 1).toString();
    r.file = query.value(first + 2).toString();
    r.announced = query.value(first + 3).toLongLong();
    r.done = query.value(first + 4).toLongLong();
    r.end = TimeOf(query.value(first + 5), postgres);
    r.result = query.value(first + 6).toString();
    r.id = query.value(first + 7).toLongLong();
    r.compared = query.value(first + 8).toString();
    r.checked = query.value(first + 9).toString();
    r.restartFrom = query.value(first + 10).toString();
    if (brief)
        return;
    r.program = query.value(first + 11).toString();
    r.sha256 = query.value(first + 12).toString();
    r.start = TimeOf(query.value(first + 13), postgres);
    r.reason = query.value(first + 14).toString();
    r.port = query.value(first + 15).toString();
    r.speed = query.value(first + 16).toInt();
    r.format = query.value(first + 17).toString();
    r.flow = query.value(first + 18).toString();
    r.user = query.value(first + 19).toString();
    r.host = query.value(first + 20).toString();
    r.comparedWith = query.value(first + 21).toString();
}

// What a state writes, in the order it binds them.
constexpr const char* kStateColumns =
    "machine, state, since, program, file, done, announced, rate, seconds_left";
constexpr int kStateCount = 9;

// The database's own time, as a write stamps heard and a reading compares
// it: the one clock every service and reader of a shared journal have in
// common. An SQLite file's is its host's, which is where its writers and
// readers run.
QString DatabaseNow(bool postgres) {
    return postgres ? QString("now()") : QString("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
}

// "a = excluded.a, ..." of columns, the first (the key) left out.
QString Updates(const QString& columns) {
    QStringList sets;
    for (const QString& column : columns.split(", ").mid(1))
        sets << QString("%1 = excluded.%1").arg(column);
    return sets.join(", ");
}

// The columns of a machine's state as ReadState() reads them, then when it
// was heard and the database's time.
QString StateColumns(bool postgres, const QString& table) {
    QStringList selected;
    for (const QString& column : (QString(kStateColumns) + ", last_transfer, heard").split(", "))
        selected << (column == "since" || column == "heard" ? TimeColumn(table + column, postgres)
                                                            : table + column);
    selected << TimeColumn(DatabaseNow(postgres), postgres);
    return selected.join(", ");
}
// How many columns StateColumns() selects.
constexpr int kStateRead = kStateCount + 3;

TMachineState ReadState(const QSqlQuery& query, bool postgres) {
    TMachineState m;
    m.machine = query.value(0).toString();
    m.state = query.value(1).toString();
    m.since = TimeOf(query.value(2), postgres);
    m.program = query.value(3).toString();
    m.file = query.value(4).toString();
    m.done = query.value(5).toLongLong();
    m.announced = query.value(6).toLongLong();
    m.rate = query.value(7).toDouble();
    m.secondsLeft = query.value(8).toLongLong();
    m.lastTransfer = query.value(9).toString();
    m.heard = TimeOf(query.value(10), postgres);
    m.readAt = TimeOf(query.value(11), postgres);
    JugerSilence(m);
    return m;
}

} // namespace

bool Replaces(const TMachineState& state, const TMachineState& kept) {
    return !state.since.isValid() || !kept.since.isValid() || kept.since <= state.since;
}

QByteArray SpoolLine(const TJournalItem& item) {
    QJsonObject json;
    if (item.kind == TJournalItem::Kind::State) {
        const TMachineState& m = item.state;
        json = {{"kind", "state"},         {"machine", m.machine},
                {"state", m.state},        {"since", IsoTime(m.since)},
                {"program", m.program},    {"file", m.file},
                {"done", qint64(m.done)},  {"announced", qint64(m.announced)},
                {"rate", m.rate},          {"seconds_left", qint64(m.secondsLeft)},
                {"heartbeat", m.heartbeat}};
    } else {
        const TRecord& r = item.record;
        json = {{"kind", "transfer"},
                {"uuid", item.uuid},
                {"machine", r.machine},
                {"direction", r.direction},
                {"file", r.file},
                {"program", r.program},
                {"announced", qint64(r.announced)},
                {"done", qint64(r.done)},
                {"sha256", r.sha256},
                {"start", IsoTime(r.start)},
                {"end", IsoTime(r.end)},
                {"result", r.result},
                {"reason", r.reason},
                {"port", r.port},
                {"speed", r.speed},
                {"format", r.format},
                {"flow", r.flow},
                {"user", r.user},
                {"host", r.host},
                {"compared", r.compared},
                {"compared_with", r.comparedWith},
                {"checked", r.checked},
                {"restart_from", r.restartFrom}};
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
}

bool ItemOfSpoolLine(const QByteArray& line, TJournalItem& item) {
    QJsonParseError parsed;
    const QJsonObject json = QJsonDocument::fromJson(line, &parsed).object();
    if (parsed.error != QJsonParseError::NoError)
        return false;
    const QString kind = json["kind"].toString();
    if (kind == "state") {
        item.kind = TJournalItem::Kind::State;
        TMachineState& m = item.state;
        m.machine = json["machine"].toString();
        m.state = json["state"].toString();
        m.since = TimeOfIso(json["since"].toString());
        // A line of an older program has no progress: none is known.
        m.program = json["program"].toString();
        m.file = json["file"].toString();
        m.done = json["done"].toInteger();
        m.announced = json["announced"].toInteger(-1);
        m.rate = json["rate"].toDouble(-1);
        m.secondsLeft = json["seconds_left"].toInteger(-1);
        m.heartbeat = json["heartbeat"].toBool();
        return !m.machine.isEmpty();
    }
    if (kind != "transfer" || json["uuid"].toString().isEmpty())
        return false;
    item.kind = TJournalItem::Kind::Transfer;
    item.uuid = json["uuid"].toString();
    TRecord& r = item.record;
    r.machine = json["machine"].toString();
    r.direction = json["direction"].toString();
    r.file = json["file"].toString();
    r.program = json["program"].toString();
    r.announced = json["announced"].toInteger(-1);
    r.done = json["done"].toInteger();
    r.sha256 = json["sha256"].toString();
    r.start = TimeOfIso(json["start"].toString());
    r.end = TimeOfIso(json["end"].toString());
    r.result = json["result"].toString();
    r.reason = json["reason"].toString();
    r.port = json["port"].toString();
    r.speed = json["speed"].toInt();
    r.format = json["format"].toString();
    r.flow = json["flow"].toString();
    r.user = json["user"].toString();
    r.host = json["host"].toString();
    r.compared = json["compared"].toString();
    r.comparedWith = json["compared_with"].toString();
    r.checked = json["checked"].toString();
    r.restartFrom = json["restart_from"].toString();
    return true;
}

TJournalStore::TJournalStore(const QSqlDatabase& db, bool postgres)
    : Db(db), Postgres(postgres), Insert(db), Upsert(db), Last(db), Notify(db) {
    if (Postgres)
        Notify.prepare(QString("SELECT pg_notify('%1', ?)").arg(kFloorChannel));
    // writer 2: its last transfer is setLast()'s, not the trigger's (Schema.cpp).
    Insert.prepare(QString("INSERT INTO transfers (writer, uuid, %1) VALUES "
                           "(2, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT (uuid) DO NOTHING")
                       .arg(kColumns));
    // A state replayed from a spool after a newer one was written is old
    // news. The last transfer is the records' (setLast()), never a state's.
    // A service's state is heard when it is written, by the database's
    // clock (a spooled one when the database is back: its service is there).
    Upsert.prepare(QString("INSERT INTO machine_states (%1, heard) VALUES (?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, CASE WHEN ? = 1 THEN %3 END) "
                           "ON CONFLICT (machine) DO UPDATE SET %2, heard = excluded.heard WHERE "
                           "machine_states.since IS NULL OR excluded.since IS NULL OR "
                           "machine_states.since <= excluded.since")
                       .arg(kStateColumns, Updates(kStateColumns), DatabaseNow(Postgres)));
    Last.prepare("INSERT INTO machine_states (machine, state, since, last_transfer) VALUES "
                 "(?, '', NULL, ?) ON CONFLICT (machine) DO UPDATE SET last_transfer = "
                 "excluded.last_transfer WHERE NOT EXISTS (SELECT 1 FROM transfers l WHERE "
                 "l.uuid = machine_states.last_transfer AND l.end_time > ?)");
}

bool TJournalStore::write(const TJournalItem& item, QString* error) {
    QSqlQuery& query = item.kind == TJournalItem::Kind::State ? Upsert : Insert;
    if (item.kind == TJournalItem::Kind::State) {
        const TMachineState& m = item.state;
        for (const QVariant& value :
             {QVariant(Text(m.machine)), QVariant(Text(m.state)), Time(m.since, Postgres),
              QVariant(Text(m.program)), QVariant(Text(m.file)), QVariant(qint64(m.done)),
              QVariant(qint64(m.announced)), QVariant(m.rate), QVariant(qint64(m.secondsLeft)),
              QVariant(m.heartbeat ? 1 : 0)})
            query.addBindValue(value);
    } else {
        const TRecord& r = item.record;
        for (const QVariant& value : {QVariant(item.uuid),         QVariant(Text(r.machine)),
                                      QVariant(Text(r.direction)), QVariant(Text(r.file)),
                                      QVariant(Text(r.program)),   QVariant(qint64(r.announced)),
                                      QVariant(qint64(r.done)),    QVariant(Text(r.sha256)),
                                      Time(r.start, Postgres),     Time(r.end, Postgres),
                                      QVariant(Text(r.result)),    QVariant(Text(r.reason)),
                                      QVariant(Text(r.port)),      QVariant(r.speed),
                                      QVariant(Text(r.format)),    QVariant(Text(r.flow)),
                                      QVariant(Text(r.user)),      QVariant(Text(r.host)),
                                      QVariant(Text(r.compared)),  QVariant(Text(r.comparedWith)),
                                      QVariant(Text(r.checked)),   QVariant(Text(r.restartFrom))})
            query.addBindValue(value);
    }
    if (query.exec())
        return true;
    *error = query.lastError().text();
    return false;
}

// Each machine's last transfer, once a transaction: a spool replayed writes
// thousands of records of a few machines, and a row updated at each of them
// costs PostgreSQL a version of the row each. The last is the newest by end
// time, as the history orders them, so a record written late (a spool
// replayed) never displaces a newer one; a machine with no row yet gets one
// with no state (Schema.cpp).
bool TJournalStore::setLast(const QList<TJournalItem>& items, QString* error) {
    QHash<QString, const TJournalItem*> lastOf;
    for (const TJournalItem& item : items) {
        if (item.kind != TJournalItem::Kind::Transfer)
            continue;
        const TJournalItem*& last = lastOf[item.record.machine];
        if (!last || !(last->record.end > item.record.end))
            last = &item;
    }
    for (const TJournalItem* item : std::as_const(lastOf)) {
        for (const QVariant& value : {QVariant(Text(item->record.machine)), QVariant(item->uuid),
                                      Time(item->record.end, Postgres)})
            Last.addBindValue(value);
        if (!Last.exec()) {
            *error = Last.lastError().text();
            return false;
        }
    }
    return true;
}

// The floor's pages wait on this channel. One notice a transaction, sent as
// it commits: a transaction of one machine names it, one of several (a spool
// replayed) leaves the name empty: read them all.
bool TJournalStore::notify(const QList<TJournalItem>& items, QString* error) {
    const auto machineOf = [](const TJournalItem& item) {
        return item.kind == TJournalItem::Kind::State ? item.state.machine : item.record.machine;
    };
    QString machine = machineOf(items.first());
    for (const TJournalItem& item : items)
        if (machineOf(item) != machine) {
            machine.clear();
            break;
        }
    Notify.addBindValue(Text(machine));
    if (Notify.exec())
        return true;
    *error = Notify.lastError().text();
    return false;
}

bool TJournalStore::write(const QList<TJournalItem>& items, QString* error) {
    if (!BeginWrite(Db, Postgres, error))
        return false;
    bool ok = true;
    for (const TJournalItem& item : items)
        if (!(ok = write(item, error)))
            break;
    if (!ok || !setLast(items, error) || (Postgres && !items.isEmpty() && !notify(items, error))) {
        QSqlQuery(Db).exec("ROLLBACK");
        return false;
    }
    QSqlQuery commit(Db);
    if (commit.exec("COMMIT"))
        return true;
    *error = commit.lastError().text();
    QSqlQuery(Db).exec("ROLLBACK");
    return false;
}

qint64 ReadHistory(QSqlDatabase& db, bool postgres, const THistoryFilter& filter,
                   const std::function<bool(const TRecord&)>& take, QString* error) {
    // The clauses are the program's own words; what the filter holds is bound.
    QStringList where;
    QVariantList values;
    if (!filter.machine.isEmpty()) {
        where << "machine = ?";
        values << filter.machine;
    }
    if (!filter.direction.isEmpty()) {
        where << "direction = ?";
        values << filter.direction;
    }
    if (filter.since.isValid()) {
        where << "end_time >= ?";
        values << Time(filter.since, postgres);
    }
    QString sql = QString("SELECT %1 FROM transfers").arg(SelectedColumns(postgres, filter.brief));
    if (!where.isEmpty())
        sql += " WHERE " + where.join(" AND ");
    sql += " ORDER BY end_time DESC, id DESC";
    if (filter.limit > 0) {
        sql += " LIMIT ?";
        values << filter.limit;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return 0;
    }
    qint64 taken = 0;
    TRecord r;
    while (query.next()) {
        ReadRecord(query, 0, postgres, filter.brief, r);
        ++taken;
        if (!take(r))
            return taken;
    }
    // A read that broke off (a server gone) is no end of the history.
    if (query.lastError().isValid())
        *error = query.lastError().text();
    return taken;
}

std::optional<TRecord> ReadTransfer(QSqlDatabase& db, bool postgres, qint64 id, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QString("SELECT %1 FROM transfers WHERE id = ?").arg(SelectedColumns(postgres, false)));
    query.addBindValue(id);
    if (!query.exec()) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    TRecord record;
    ReadRecord(query, 0, postgres, false, record);
    return record;
}

QList<TMachineState> ReadStates(QSqlDatabase& db, bool postgres, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QString("SELECT %1 FROM machine_states ORDER BY machine")
                        .arg(StateColumns(postgres, QString())))) {
        *error = query.lastError().text();
        return {};
    }
    QList<TMachineState> states;
    while (query.next())
        states << ReadState(query, postgres);
    return states;
}

QList<TMachineStatus> ReadMachines(QSqlDatabase& db, bool postgres, const QString& machine,
                                   bool brief, QString* error) {
    // One row per machine; its last transfer found by its uuid, not by
    // reading the history.
    QString sql = QString("SELECT %1, %2 FROM machine_states m LEFT JOIN transfers t ON "
                          "m.last_transfer <> '' AND t.uuid = m.last_transfer")
                      .arg(StateColumns(postgres, "m."), SelectedColumns(postgres, brief, "t."));
    if (!machine.isEmpty())
        sql += " WHERE m.machine = ?";
    sql += " ORDER BY m.machine";
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    if (!machine.isEmpty())
        query.addBindValue(machine);
    if (!query.exec()) {
        *error = query.lastError().text();
        return {};
    }
    QList<TMachineStatus> machines;
    constexpr int kRecordAt = kStateRead;
    while (query.next()) {
        TMachineStatus status;
        status.state = ReadState(query, postgres);
        if (!query.isNull(kRecordAt)) {
            status.last.emplace();
            ReadRecord(query, kRecordAt, postgres, brief, *status.last);
        }
        machines << std::move(status);
    }
    if (query.lastError().isValid())
        *error = query.lastError().text();
    return machines;
}
