#include "cli/History.h"

#include "journal/Journal.h"
#include "transfer/SettingsLocation.h"

#include <QCommandLineParser>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

void say(const QString& text) {
    std::fprintf(stderr, "tarvelon: %s\n", qPrintable(text));
}

// A write to a closed pipe (--history | head) ends the listing, quietly.
bool print(const QByteArray& line) {
    return std::fwrite(line.constData(), 1, line.size(), stdout) == size_t(line.size()) &&
           std::fputc('\n', stdout) != EOF;
}

// Times as the operator reads them: local, to the second.
QString localTime(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") : QString("-");
}

// Times as scripts read them: ISO 8601, UTC.
QJsonValue isoTime(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

QString bytes(const TRecord& record) {
    return record.announced < 0 ? QString::number(record.done)
                                : QString("%1/%2").arg(record.done).arg(record.announced);
}

QJsonObject json(const TRecord& record) {
    return {
        {"machine", record.machine},
        {"direction", record.direction},
        {"file", record.file},
        {"program", record.program},
        // A reception announces nothing.
        {"announced", record.announced < 0 ? QJsonValue() : QJsonValue(qint64(record.announced))},
        {"done", qint64(record.done)},
        {"sha256", record.sha256},
        {"start", isoTime(record.start)},
        {"end", isoTime(record.end)},
        {"result", record.result},
        {"reason", record.reason},
        {"port", record.port},
        {"speed", record.speed},
        {"format", record.format},
        {"flow", record.flow},
        {"user", record.user},
        {"host", record.host},
    };
}

// Columns aligned on their widest cell; the last one is not padded.
void printTable(const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        if (!print(line.toLocal8Bit()))
            return;
    }
}

bool printJson(const QJsonObject& object) {
    return print(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

int history(const TJournal& journal, const QCommandLineParser& parser) {
    THistoryFilter filter;
    filter.machine = parser.value("machine");
    if (parser.isSet("since"))
        filter.since = *SinceOf(parser.value("since"));
    QString error;
    const QList<TRecord> records = journal.history(filter, &error);
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    if (parser.isSet("json")) {
        for (const TRecord& record : records)
            if (!printJson(json(record)))
                break;
        return kDone;
    }
    QList<QStringList> rows{{"END", "MACHINE", "DIRECTION", "FILE", "BYTES", "RESULT"}};
    for (const TRecord& record : records)
        rows.append({localTime(record.end), record.machine, record.direction, record.file,
                     bytes(record), record.result});
    printTable(rows);
    return kDone;
}

// Each machine the journal knows, by its state (the service's) or its
// transfers (the window's and the command line's have no state), with its
// last transfer.
int status(const TJournal& journal, const QCommandLineParser& parser) {
    QString error;
    const QList<TMachineState> states = journal.states(&error);
    QList<TRecord> records;
    if (error.isEmpty())
        records = journal.history({parser.value("machine"), {}, {}, 0}, &error);
    if (!error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    QStringList machines;
    QHash<QString, TMachineState> stateOf;
    for (const TMachineState& state : states) {
        if (parser.isSet("machine") && state.machine != parser.value("machine"))
            continue;
        machines << state.machine;
        stateOf.insert(state.machine, state);
    }
    // Newest first: a machine's first record is its last transfer.
    QHash<QString, TRecord> lastOf;
    for (const TRecord& record : records)
        if (!lastOf.contains(record.machine)) {
            lastOf.insert(record.machine, record);
            if (!stateOf.contains(record.machine))
                machines << record.machine;
        }
    machines.sort();

    if (parser.isSet("json")) {
        for (const QString& machine : machines) {
            const auto state = stateOf.constFind(machine);
            const auto last = lastOf.constFind(machine);
            const QJsonObject object{
                {"machine", machine},
                {"state", state != stateOf.cend() ? QJsonValue(state->state) : QJsonValue()},
                {"since", state != stateOf.cend() ? isoTime(state->since) : QJsonValue()},
                {"last", last != lastOf.cend() ? QJsonValue(json(*last)) : QJsonValue()},
            };
            if (!printJson(object))
                break;
        }
        return kDone;
    }
    QList<QStringList> rows{{"MACHINE", "STATE", "SINCE", "LAST TRANSFER"}};
    for (const QString& machine : machines) {
        const auto state = stateOf.constFind(machine);
        const auto last = lastOf.constFind(machine);
        rows.append({machine, state != stateOf.cend() ? state->state : QString("-"),
                     state != stateOf.cend() ? localTime(state->since) : QString("-"),
                     last != lastOf.cend()
                         ? QString("%1 %2 %3 %4")
                               .arg(localTime(last->end), last->direction, last->file, last->result)
                         : QString("-")});
    }
    printTable(rows);
    return kDone;
}

} // namespace

QList<QCommandLineOption> JournalOptions() {
    return {
        {"history",
         "Shows the journal of transfers, newest first: a table, or with --json one JSON object "
         "per line."},
        {"status", "Shows each machine's state, since when, and its last transfer."},
        {"machine",
         "With --history or --status: only this machine (the service's name, else "
         "the port).",
         "M"},
        {"since",
         "With --history: only transfers ended since DATE (YYYY-MM-DD or an ISO 8601 "
         "date-time).",
         "DATE"},
        {"json", "With --history or --status: one JSON object per line, times in UTC."},
        {"journal-url",
         "The journal: an SQLite file or postgresql://USER@HOST[:PORT]/DB (default: Journal= "
         "in the settings file's [Journal], else ~/.local/share/Tarvelon/journal.sqlite).",
         "URL"},
    };
}

bool WantsJournal(const QCommandLineParser& parser) {
    return parser.isSet("history") || parser.isSet("status");
}

QString JournalOptionsError(const QCommandLineParser& parser) {
    if (parser.isSet("history") && parser.isSet("status"))
        return QString("give one of --history or --status");
    if (WantsJournal(parser) && (parser.isSet("send") || parser.isSet("receive")))
        return QString("--%1 reads the journal; it makes no transfer")
            .arg(parser.isSet("history") ? "history" : "status");
    for (const char* option : {"machine", "json"})
        if (parser.isSet(option) && !WantsJournal(parser))
            return QString("--%1 goes with --history or --status").arg(option);
    if (parser.isSet("since") && !parser.isSet("history"))
        return QString("--since goes with --history");
    if (parser.isSet("since") && !SinceOf(parser.value("since")))
        return QString("--since must be a day (YYYY-MM-DD) or an ISO 8601 date-time "
                       "(2026-03-01T08:00, 2026-03-01T07:00:00Z), not %1")
            .arg(parser.value("since"));
    if (parser.isSet("journal-url")) {
        const QString where = parser.value("journal-url");
        if (where.isEmpty())
            return QString("--journal-url needs an SQLite file or a postgresql:// URL");
        if (const QString error = TJournal::WhereError(where); !error.isEmpty())
            return QString("--journal-url: %1").arg(error);
    }
    return QString();
}

QString JournalWhere(const QCommandLineParser& parser) {
    if (parser.isSet("journal-url"))
        return parser.value("journal-url");
    return ReadSettingsFile().ReadString("Journal", "Journal", QString()).trimmed();
}

std::optional<QDateTime> SinceOf(const QString& text) {
    static const QRegularExpression day("^\\d{4}-\\d{2}-\\d{2}$");
    const QString trimmed = text.trimmed();
    if (day.match(trimmed).hasMatch()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return date.startOfDay().toUTC();
    }
    // A date-time needs its time: "2026-03" or "2026" is no moment.
    static const QRegularExpression dateTime("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}");
    if (!dateTime.match(trimmed).hasMatch())
        return std::nullopt;
    QString iso = trimmed;
    iso[10] = 'T';
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

int RunJournal(const QCommandLineParser& parser) {
    const QString where = JournalWhere(parser);
    if (const QString error = TJournal::WhereError(where); !error.isEmpty()) {
        say(QString("cannot read the journal: %1").arg(error.simplified()));
        return kFailed;
    }
    const TJournal journal(where, false);
    return parser.isSet("history") ? history(journal, parser) : status(journal, parser);
}
